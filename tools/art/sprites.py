"""The playfield sprites: ship, bee, splats, laser bolt and bee shot."""
import math
import random

from svgkit import colour, lineargradient, radialgradient

EDGE = (28, 30, 58)  # the dark ink line around the ship's and the bee's parts


# --- Ship ---------------------------------------------------------------------
# The game draws the ship squashed to 0.9 x 0.7, so it is designed at the size
# it shows on screen (32.4 x 40.6) and stretched into its 36 x 58 frame.
SHIP_SHOWN = (32.4, 40.6)
FLAME_LENGTH = [11.0, 8.0, 4.6, 9.4]   # per frame: the exhaust flicker, longest first
NOZZLES = [12.9, 19.5]                 # x of the two engines
NOZZLE_Y = 29.6                        # where the flames leave them


def mirrored(points, cx=16.2):
    """A closed path of a left half and its mirror image."""
    right = [(2 * cx - x, y) for x, y in reversed(points)]
    return "M" + " L".join(f"{x:.2f},{y:.2f}" for x, y in points + right) + " Z"


def ship(k, w, h):
    sx, sy = w / SHIP_SHOWN[0], h / SHIP_SHOWN[1]
    defs, parts = [], []

    def paint(stops, x1, y1, x2, y2):
        d, url = lineargradient(stops, x1, y1, x2, y2)
        defs.append(d)
        return url

    ink = f'stroke="{colour(EDGE)}" stroke-width="0.55" stroke-linejoin="round"'
    # Exhaust first, so the nozzles sit on top of it.
    length = FLAME_LENGTH[k]
    for nx in NOZZLES:
        tip = NOZZLE_Y + length
        outer = paint([(0, (255, 236, 120)), (0.35, (255, 150, 20)), (1, (200, 40, 0))],
                      0, NOZZLE_Y, 0, tip)
        parts.append(f'<path d="M{nx - 1.8},{NOZZLE_Y - 0.5} C{nx - 2.1},{NOZZLE_Y + length * 0.45} '
                     f'{nx - 0.6},{tip - 1.5} {nx},{tip} C{nx + 0.6},{tip - 1.5} '
                     f'{nx + 2.1},{NOZZLE_Y + length * 0.45} {nx + 1.8},{NOZZLE_Y - 0.5} Z" '
                     f'fill="{outer}"/>')
        core = NOZZLE_Y + length * 0.55
        parts.append(f'<path d="M{nx - 0.9},{NOZZLE_Y} Q{nx - 0.8},{core - 1} {nx},{core} '
                     f'Q{nx + 0.8},{core - 1} {nx + 0.9},{NOZZLE_Y} Z" fill="#fffbe0"/>')
    # Nozzles.
    metal = paint([(0, (70, 74, 96)), (0.5, (170, 176, 196)), (1, (60, 62, 84))], 0, 0, 3.4, 0)
    for nx in NOZZLES:
        parts.append(f'<g transform="translate({nx - 1.7},0)"><path d="M0,25 L3.4,25 L3.1,{NOZZLE_Y} '
                     f'L0.3,{NOZZLE_Y} Z" fill="{metal}" {ink}/></g>')
    # Swept wings.
    wing = paint([(0, (255, 255, 255)), (0.55, (214, 222, 238)), (1, (128, 138, 168))],
                 16.2, 9, 31, 28)
    outline = [(16.2, 9.0), (13.6, 10.6), (1.4, 24.6), (0.9, 27.4), (7.0, 25.8), (12.0, 27.2)]
    parts.append(f'<path d="{mirrored(outline)}" fill="{wing}" {ink}/>')
    # Red stripes along the leading edges and the wing tips.
    red = paint([(0, (255, 80, 60)), (1, (180, 10, 20))], 0, 12, 0, 28)
    for side in (1, -1):
        t = f'transform="translate(32.4,0) scale(-1,1)"' if side < 0 else ""
        parts.append(f'<g {t}><path d="M13.6,12.6 L3.4,23.8 L5.2,24.0 L14.4,14.6 Z" fill="{red}"/>'
                     f'<path d="M0.9,27.4 L1.4,24.6 L3.2,23.9 L2.9,27.0 Z" fill="{red}" {ink}/></g>')
    # Hull: a rounded body, lit from the left.
    hull = paint([(0, (112, 120, 148)), (0.3, (238, 242, 252)), (0.45, (255, 255, 255)),
                  (1, (122, 130, 160))], 12.0, 0, 20.4, 0)
    parts.append(f'<path d="M16.2,0.6 C17.4,2.6 19.9,8.6 20.4,14.0 C20.8,19.0 20.6,24.0 '
                 f'19.8,28.0 L12.6,28.0 C11.8,24.0 11.6,19.0 12.0,14.0 C12.5,8.6 15.0,2.6 16.2,0.6 Z" '
                 f'fill="{hull}" {ink}/>')
    # Red chevron on the hull.
    parts.append(f'<path d="M12.1,20.2 L16.2,17.6 L20.3,20.2 L20.4,22.6 L16.2,20.0 L12.1,22.6 Z" '
                 f'fill="{red}"/>')
    # Purple cockpit dome with a glint.
    dome, durl = radialgradient([(0, (250, 200, 255)), (0.35, (190, 90, 240)), (1, (70, 10, 120))],
                                15.4, 9.6, 4.6)
    defs.append(dome)
    parts.append(f'<ellipse cx="16.2" cy="11.6" rx="2.7" ry="4.6" fill="{durl}" {ink}/>')
    parts.append('<ellipse cx="15.3" cy="9.8" rx="0.8" ry="1.6" fill="#ffffff" fill-opacity="0.85"/>')
    body = f"<defs>{''.join(defs)}</defs>" + "".join(parts)
    return f'<g transform="scale({sx:.5f},{sy:.5f})">{body}</g>'


# --- Bee ------------------------------------------------------------------------
# Seen from above, head up, centred in its 61 x 43 frame. The wings are light
# grey laid over what is under them at part strength, so the body shows through.
# Per frame (forewing, hindwing): length along the wing, width, and the angle
# of the left wing below the horizontal, in degrees: spread wide, half raised
# (so shorter seen from above), folded back along the body.
WINGBEAT = [((27.5, 11.0, 6), (19.0, 8.5, 26)),
            ((18.0, 10.0, -22), (13.0, 8.0, 4)),
            ((21.0, 7.0, 70), (16.0, 5.6, 80))]
WING_ROOT = (30.5, 16.5)
WING_SPREAD = 2.6  # each wing's root lies this far to its side of the middle
WING_OVER_BLACK = (96, 100, 110)  # how a wing looks with nothing under it


def wing(length, width, angle, side, fill):
    """One translucent wing from the root out to one side (-1 left, 1 right)."""
    rx, ry = WING_ROOT[0] + side * WING_SPREAD, WING_ROOT[1]
    turn = angle if side > 0 else 180 - angle
    return (f'<g transform="translate({rx},{ry}) rotate({turn})">'
            f'<ellipse cx="{length / 2 + 0.5:.2f}" cy="0" rx="{length / 2:.2f}" ry="{width / 2:.2f}" '
            f'fill="{fill}" fill-opacity="0.42" stroke="#eef2fa" stroke-opacity="0.9" '
            f'stroke-width="0.9"/>'
            f'<path d="M1.5,0 Q{length * 0.5:.2f},{-width * 0.12 * side:.2f} {length * 0.92:.2f},0" '
            f'fill="none" stroke="#ffffff" stroke-opacity="0.45" stroke-width="0.7"/></g>')


def bee(k, w, h):
    defs, parts = [], []
    ink = f'stroke="{colour(EDGE)}" stroke-width="0.8"'
    cx = w / 2
    # Abdomen: yellow and red bands under a rounded light.
    clip = "bodyclip"
    defs.append(f'<clipPath id="{clip}"><ellipse cx="{cx}" cy="29.4" rx="8.4" ry="11.6"/></clipPath>')
    bands = "".join(f'<rect x="{cx - 9}" y="{y}" width="18" height="3.4" fill="#d0200f"/>'
                    for y in (21.4, 28.2, 35.0))
    shade, surl = radialgradient([(0, (255, 255, 255), 0.35), (0.5, (255, 255, 255), 0),
                                  (1, (40, 0, 0), 0.45)], cx - 2.5, 24, 12)
    defs.append(shade)
    parts.append(f'<path d="M{cx - 1.6},39.5 L{cx},42.6 L{cx + 1.6},39.5 Z" fill="#3a1c10"/>')
    parts.append(f'<g clip-path="url(#{clip})"><rect x="{cx - 9}" y="17" width="18" height="25" '
                 f'fill="#ffd21e"/>{bands}<rect x="{cx - 9}" y="17" width="18" height="25" '
                 f'fill="{surl}"/></g>')
    parts.append(f'<ellipse cx="{cx}" cy="29.4" rx="8.4" ry="11.6" fill="none" {ink}/>')
    # Wings: hind pair first, then the fore pair over it.
    (fl, fw, fa), (hl, hw, ha) = WINGBEAT[k]
    for side in (-1, 1):
        parts.append(wing(hl, hw, ha, side, "#d2dae8"))
    for side in (-1, 1):
        parts.append(wing(fl, fw, fa, side, "#e4eaf4"))
    # Thorax.
    thorax, turl = radialgradient([(0, (255, 120, 60)), (1, (140, 20, 10))], cx - 1.5, 15, 6)
    defs.append(thorax)
    parts.append(f'<ellipse cx="{cx}" cy="16.8" rx="5.4" ry="4.6" fill="{turl}" {ink}/>')
    # Head with antennae and large green eyes.
    parts.append(f'<path d="M{cx - 2},5 Q{cx - 4},1 {cx - 7.5},1.2 M{cx + 2},5 Q{cx + 4},1 {cx + 7.5},1.2" '
                 f'fill="none" stroke="#3a1c10" stroke-width="1"/>')
    parts.append(f'<circle cx="{cx - 7.5}" cy="1.4" r="1.1" fill="#ff5040"/>'
                 f'<circle cx="{cx + 7.5}" cy="1.4" r="1.1" fill="#ff5040"/>')
    head, hurl = radialgradient([(0, (255, 110, 90)), (0.6, (220, 30, 30)), (1, (120, 0, 10))],
                                cx - 1.5, 7, 7)
    defs.append(head)
    parts.append(f'<ellipse cx="{cx}" cy="8.8" rx="5.6" ry="5.2" fill="{hurl}" {ink}/>')
    eye, eurl = radialgradient([(0, (200, 255, 160)), (0.45, (60, 220, 60)), (1, (10, 90, 20))],
                               0, -1, 3.6)
    defs.append(eye)
    for side in (-1, 1):
        parts.append(f'<g transform="translate({cx + side * 4.2},8.2) rotate({side * 18})">'
                     f'<ellipse cx="0" cy="0" rx="2.6" ry="3.7" fill="{eurl}" {ink}/>'
                     f'<circle cx="{-0.8 * side}" cy="-1.3" r="0.8" fill="#ffffff"/></g>')
    return f"<defs>{''.join(defs)}</defs>" + "".join(parts)


# --- Splats ---------------------------------------------------------------------
# A burst that grows into a ring and breaks up; the game spins and enlarges
# these, so each frame is centred in its 61 x 45 cell.

def star(cx, cy, points, outer, inner, jitter=0.0, seed=0):
    rnd = random.Random(seed)
    pts = []
    for i in range(2 * points):
        r = outer if i % 2 == 0 else inner
        r *= 1 + rnd.uniform(-jitter, jitter)
        a = math.pi * i / points - math.pi / 2
        pts.append(f"{cx + r * math.cos(a):.2f},{cy + r * math.sin(a):.2f}")
    return "M" + " L".join(pts) + " Z"


def arc(cx, cy, r, a0, a1):
    """An arc path from angle a0 to a1 (degrees, clockwise from up)."""
    p0 = (cx + r * math.sin(math.radians(a0)), cy - r * math.cos(math.radians(a0)))
    p1 = (cx + r * math.sin(math.radians(a1)), cy - r * math.cos(math.radians(a1)))
    large = 1 if (a1 - a0) % 360 > 180 else 0
    return f"M{p0[0]:.2f},{p0[1]:.2f} A{r},{r} 0 {large} 1 {p1[0]:.2f},{p1[1]:.2f}"


def splat(k, w, h):
    cx, cy = w / 2, h / 2
    rnd = random.Random(100 + k)
    defs, parts = [], []

    def glow(stops, r):
        d, url = radialgradient(stops, cx, cy, r)
        defs.append(d)
        return url

    if k == 0:  # small green star
        paint = glow([(0, (235, 255, 220)), (0.35, (110, 240, 80)), (1, (20, 130, 30))], 9)
        parts.append(f'<path d="{star(cx, cy, 7, 9, 3.6, 0.12, 1)}" fill="{paint}" '
                     f'stroke="#0e5a16" stroke-width="0.6" stroke-linejoin="round"/>')
    elif k == 1:  # small pale-yellow star
        paint = glow([(0, (255, 255, 255)), (0.4, (255, 250, 190)), (1, (230, 200, 90))], 10)
        parts.append(f'<path d="{star(cx, cy, 8, 10, 4.0, 0.1, 2)}" fill="{paint}" '
                     f'stroke="#a88a28" stroke-width="0.5" stroke-linejoin="round"/>')
    elif k == 2:  # larger orange burst with flying bits
        paint = glow([(0, (255, 250, 200)), (0.3, (255, 210, 60)), (0.7, (255, 130, 20)),
                      (1, (210, 70, 0))], 16)
        parts.append(f'<path d="{star(cx, cy, 11, 15.5, 7.5, 0.22, 3)}" fill="{paint}" '
                     f'stroke-linejoin="round"/>')
        for i in range(12):
            a = math.radians(i * 30 + rnd.uniform(-10, 10))
            r = rnd.uniform(17.5, 21)
            parts.append(f'<circle cx="{cx + r * math.sin(a):.2f}" cy="{cy - r * math.cos(a):.2f}" '
                         f'r="{rnd.uniform(1.0, 1.7):.2f}" fill="#ffb030"/>')
    elif k == 3:  # broken orange-red ring
        for a0 in range(0, 360, 45):
            a = a0 + rnd.uniform(-6, 6)
            span = rnd.uniform(26, 36)
            parts.append(f'<path d="{arc(cx, cy, 15.5, a, a + span)}" fill="none" stroke="#ff5a14" '
                         f'stroke-width="4.2" stroke-linecap="round"/>'
                         f'<path d="{arc(cx, cy, 14.6, a + 3, a + span - 3)}" fill="none" '
                         f'stroke="#ffb050" stroke-width="1.2" stroke-linecap="round"/>')
    elif k == 4:  # large red ring filling the frame
        parts.append(f'<circle cx="{cx}" cy="{cy}" r="20.2" fill="none" stroke="#e4160e" '
                     f'stroke-width="3.6"/><circle cx="{cx}" cy="{cy}" r="19.0" fill="none" '
                     f'stroke="#ff7a50" stroke-width="1.1"/>'
                     f'<circle cx="{cx}" cy="{cy}" r="21.6" fill="none" stroke="#8a0606" '
                     f'stroke-width="0.9"/>')
    elif k == 5:  # the ring scattered into grey and red fragments
        for i in range(14):
            a = i * 360 / 14 + rnd.uniform(-8, 8)
            r = 20.2 + rnd.uniform(-2, 1.2)
            fill = "#c81a14" if i % 2 else "#9a9aa6"
            parts.append(f'<path d="{arc(cx, cy, r, a, a + rnd.uniform(6, 12))}" fill="none" '
                         f'stroke="{fill}" stroke-width="{rnd.uniform(1.6, 2.6):.2f}" '
                         f'stroke-linecap="round"/>')
    else:  # faint grey specks at the rim
        for i in range(16):
            a = math.radians(i * 22.5 + rnd.uniform(-8, 8))
            r = rnd.uniform(19.5, 21.8)
            grey = rnd.randint(70, 105)
            parts.append(f'<circle cx="{cx + r * math.sin(a):.2f}" cy="{cy - r * math.cos(a):.2f}" '
                         f'r="{rnd.uniform(0.7, 1.1):.2f}" fill="{colour((grey, grey, grey + 8))}"/>')
    return f"<defs>{''.join(defs)}</defs>" + "".join(parts)


# --- Laser bolt and bee shot ------------------------------------------------------

LASER_EDGE = (150, 0, 0)
DOT_EDGE = (60, 140, 0)


def laser(k, w, h):
    cx = w / 2
    tail, turl = lineargradient([(0, (255, 70, 50)), (1, LASER_EDGE)], 0, 6, 0, h)
    head, hurl = radialgradient([(0, (255, 255, 255)), (0.35, (255, 240, 150)),
                                 (0.7, (255, 90, 40)), (1, (220, 20, 10))], cx, 5.2, 4.2)
    return (f"<defs>{tail}{head}</defs>"
            f'<path d="M{cx - 2.6},7 L{cx + 2.6},7 L{cx + 0.6},{h - 0.2} L{cx - 0.6},{h - 0.2} Z" '
            f'fill="{turl}"/>'
            f'<ellipse cx="{cx}" cy="5.6" rx="3.4" ry="5.3" fill="{hurl}"/>')


def dot(k, w, h):
    glow, url = radialgradient([(0, (255, 255, 230)), (0.3, (225, 255, 90)), (0.7, (140, 220, 20)),
                                (1, DOT_EDGE)], w / 2 - 0.8, h / 2 - 0.8, 5.2)
    return f'<defs>{glow}</defs><circle cx="{w / 2}" cy="{h / 2}" r="4.9" fill="{url}"/>'
