"""The logo of the intro: a winged honey orb with a ring, over the lettering."""
import math

from svgkit import ROUND, Drawing, Lettering

ORB = (210, 84, 50)            # centre x, y and radius
RING = (84, 17, -14)           # half-width, half-height, tilt in degrees
SPARKLES = [(64, 30, 7), (352, 22, 9), (300, 128, 5), (112, 126, 5), (392, 88, 5)]
LOGO_FACE = [(0, (255, 252, 170)), (0.4, (255, 196, 40)), (0.75, (255, 110, 20)), (1, (220, 30, 20))]


def hexgrid(cx, cy, r, size):
    """Honeycomb cells over a circle, as one path."""
    cells = []
    dx, dy = size * math.sqrt(3), size * 1.5
    for row in range(-int(r / dy) - 1, int(r / dy) + 2):
        for col in range(-int(r / dx) - 1, int(r / dx) + 2):
            x = cx + col * dx + (dx / 2 if row % 2 else 0)
            y = cy + row * dy
            pts = [(x + size * math.sin(math.radians(a)), y - size * math.cos(math.radians(a)))
                   for a in range(0, 360, 60)]
            cells.append("M" + " L".join(f"{px:.1f},{py:.1f}" for px, py in pts) + " Z")
    return " ".join(cells)


def wingpair(side):
    """Fore and hind wing on one side (-1 left, 1 right), spreading from the orb."""
    cx, cy, r = ORB
    fore = (f"M{cx + side * 30},{cy - 18} C{cx + side * 70},{cy - 78} {cx + side * 170},{cy - 70} "
            f"{cx + side * 182},{cy - 34} C{cx + side * 190},{cy - 8} {cx + side * 120},{cy + 4} "
            f"{cx + side * 40},{cy + 4} Z")
    hind = (f"M{cx + side * 34},{cy + 6} C{cx + side * 90},{cy - 4} {cx + side * 150},{cy + 6} "
            f"{cx + side * 146},{cy + 30} C{cx + side * 140},{cy + 50} {cx + side * 80},{cy + 44} "
            f"{cx + side * 34},{cy + 26} Z")
    veins = (f"M{cx + side * 36},{cy - 8} Q{cx + side * 110},{cy - 50} {cx + side * 176},{cy - 38} "
             f"M{cx + side * 40},{cy - 2} Q{cx + side * 110},{cy - 18} {cx + side * 160},{cy - 14} "
             f"M{cx + side * 40},{cy + 16} Q{cx + side * 100},{cy + 14} {cx + side * 140},{cy + 28}")
    return hind, fore, veins


def sparkle(x, y, r):
    return (f'<path d="M{x},{y - r} L{x + r * 0.22},{y - r * 0.22} L{x + r},{y} '
            f'L{x + r * 0.22},{y + r * 0.22} L{x},{y + r} L{x - r * 0.22},{y + r * 0.22} '
            f'L{x - r},{y} L{x - r * 0.22},{y - r * 0.22} Z" fill="#fff6d0"/>')


def logo(w, h):
    cx, cy, r = ORB
    rx, ry, tilt = RING
    d = Drawing()
    glass = d.linear([(0, (255, 255, 255)), (0.5, (180, 220, 255)), (1, (80, 140, 230))], 0, cy - 80, 0, cy + 50)
    honey = d.radial([(0, (255, 252, 214)), (0.3, (255, 214, 70)), (0.75, (232, 128, 10)), (1, (120, 40, 0))],
                     cx, cy, r, cx - 18, cy - 20)
    steel = d.linear([(0, (120, 220, 255)), (0.5, (255, 255, 255)), (1, (90, 120, 255))], cx - rx, 0, cx + rx, 0)
    inorb = d.clip(f'<circle cx="{cx}" cy="{cy}" r="{r - 1}"/>')
    front = d.clip(f'<rect x="{cx - rx - 10}" y="{cy}" width="{2 * rx + 20}" height="{ry + 10}"/>')
    for side in (-1, 1):
        hind, fore, veins = wingpair(side)
        d.add(*(f'<path d="{p}" fill="{glass}" fill-opacity="0.55" stroke="#eef6ff" stroke-width="2" '
                f'stroke-linejoin="round"/>' for p in (hind, fore)),
              f'<path d="{veins}" fill="none" stroke="#ffffff" stroke-opacity="0.6" stroke-width="1.4"/>')
    # The ring passes behind the orb and, clipped to its near half, in front of it.
    ring = f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="none" stroke="{steel}" stroke-width="5"/>'
    d.add(f'<g transform="rotate({tilt} {cx} {cy})">{ring}</g>',
          f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{honey}" stroke="#3c1800" stroke-width="2"/>',
          f'<path d="{hexgrid(cx, cy, r, 9)}" {inorb} fill="none" stroke="#7a3600" stroke-opacity="0.35" '
          f'stroke-width="1.4"/>',
          f'<ellipse cx="{cx - 17}" cy="{cy - 22}" rx="15" ry="9" fill="#ffffff" fill-opacity="0.55" '
          f'transform="rotate(-30 {cx - 17} {cy - 22})"/>',
          f'<g transform="rotate({tilt} {cx} {cy})"><g {front}>{ring}</g></g>',
          *(sparkle(x, y, s) for x, y, s in SPARKLES))
    word = Lettering("Quillorb", ROUND, (28, 132, w - 56, h - 134), margin=4, spacing=3)
    d.add(word.draw(LOGO_FACE, outline=(36, 10, 2), outlinepx=3.5, drop=(110, 24, 6), droppx=4, gloss=0.35))
    return d.svg()
