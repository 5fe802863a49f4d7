"""The playfield sprites: ship, bee, splats, laser bolt and bee shot."""
import math
import random

from svgkit import Drawing, colour

EDGE = (28, 30, 58)  # the dark ink line around the parts of the ship and the bee


# --- Ship ---------------------------------------------------------------------
# The game draws the ship squashed to 0.9 x 0.7, so it is designed at the size
# it shows on screen (32.4 x 40.6, centre line x 16.2) and stretched into its
# 36 x 58 frame. Everything above the flames is the same in all four frames.
SHIP_SHOWN = (32.4, 40.6)
SHIP_MIDDLE = SHIP_SHOWN[0] / 2
NOZZLES = [12.9, 19.5]     # x of the two engines
NOZZLE_Y = 29.6            # where the flames leave them
# The exhaust flicker, frame by frame: flame length (longest in frame 0,
# shortest in frame 2) and the colour of its hot core.
FLAMES = [(11.0, (255, 252, 226)), (8.0, (255, 240, 170)), (4.6, (255, 214, 120)),
          (9.4, (255, 248, 200))]


def mirrored(points):
    """A closed path through a left half and its mirror image."""
    right = [(2 * SHIP_MIDDLE - x, y) for x, y in reversed(points)]
    return "M" + " L".join(f"{x:.2f},{y:.2f}" for x, y in points + right) + " Z"


def flame(d, nx, length, core):
    tip = NOZZLE_Y + length
    outer = d.linear([(0, (255, 236, 120)), (0.35, (255, 150, 20)), (1, (200, 40, 0))],
                     0, NOZZLE_Y, 0, tip)
    bulge = NOZZLE_Y + length * 0.45
    d.add(f'<path d="M{nx - 1.8},{NOZZLE_Y - 0.5} C{nx - 2.1},{bulge} {nx - 0.6},{tip - 1.5} '
          f'{nx},{tip} C{nx + 0.6},{tip - 1.5} {nx + 2.1},{bulge} {nx + 1.8},{NOZZLE_Y - 0.5} Z" '
          f'fill="{outer}"/>')
    hot = NOZZLE_Y + length * 0.55
    d.add(f'<path d="M{nx - 0.9},{NOZZLE_Y} Q{nx - 0.8},{hot - 1} {nx},{hot} '
          f'Q{nx + 0.8},{hot - 1} {nx + 0.9},{NOZZLE_Y} Z" fill="{colour(core)}"/>')


def ship(k, w, h):
    d = Drawing()
    ink = f'stroke="{colour(EDGE)}" stroke-width="0.55" stroke-linejoin="round"'
    # Exhaust first, so that the nozzles sit on top of it.
    length, core = FLAMES[k]
    for nx in NOZZLES:
        flame(d, nx, length, core)
    metal = d.linear([(0, (70, 74, 96)), (0.5, (170, 176, 196)), (1, (60, 62, 84))], -1.7, 0, 1.7, 0)
    for nx in NOZZLES:
        d.add(f'<path transform="translate({nx},0)" d="M-1.7,25 L1.7,25 L1.4,{NOZZLE_Y} '
              f'L-1.4,{NOZZLE_Y} Z" fill="{metal}" {ink}/>')
    # Silver-white swept wings.
    wing = d.linear([(0, (255, 255, 255)), (0.55, (214, 222, 238)), (1, (128, 138, 168))],
                    16.2, 9, 31, 28)
    d.add(f'<path d="{mirrored([(16.2, 9.0), (13.6, 10.6), (1.4, 24.6), (0.9, 27.4), (7.0, 25.8), (12.0, 27.2)])}" '
          f'fill="{wing}" {ink}/>')
    # Red stripes along the leading edges and on the wing tips.
    red = d.linear([(0, (255, 80, 60)), (1, (180, 10, 20))], 0, 12, 0, 28)
    stripes = (f'<path d="M13.6,12.6 L3.4,23.8 L5.2,24.0 L14.4,14.6 Z" fill="{red}"/>'
               f'<path d="M0.9,27.4 L1.4,24.6 L3.2,23.9 L2.9,27.0 Z" fill="{red}" {ink}/>')
    d.add(stripes, f'<g transform="translate({SHIP_SHOWN[0]},0) scale(-1,1)">{stripes}</g>')
    # The hull, rounded and lit from the left, with a red chevron.
    hull = d.linear([(0, (112, 120, 148)), (0.3, (238, 242, 252)), (0.45, (255, 255, 255)),
                     (1, (122, 130, 160))], 12.0, 0, 20.4, 0)
    d.add(f'<path d="M16.2,0.6 C17.4,2.6 19.9,8.6 20.4,14.0 C20.8,19.0 20.6,24.0 19.8,28.0 '
          f'L12.6,28.0 C11.8,24.0 11.6,19.0 12.0,14.0 C12.5,8.6 15.0,2.6 16.2,0.6 Z" fill="{hull}" {ink}/>',
          f'<path d="M12.1,20.2 L16.2,17.6 L20.3,20.2 L20.4,22.6 L16.2,20.0 L12.1,22.6 Z" fill="{red}"/>')
    # Purple cockpit dome with a glint.
    dome = d.radial([(0, (250, 200, 255)), (0.35, (190, 90, 240)), (1, (70, 10, 120))], 15.4, 9.6, 4.6)
    d.add(f'<ellipse cx="16.2" cy="11.6" rx="2.7" ry="4.6" fill="{dome}" {ink}/>',
          '<ellipse cx="15.3" cy="9.8" rx="0.8" ry="1.6" fill="#ffffff" fill-opacity="0.85"/>')
    return f'<g transform="scale({w / SHIP_SHOWN[0]:.5f},{h / SHIP_SHOWN[1]:.5f})">{d.svg()}</g>'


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
WING_SPREAD = 2.6                 # each wing's root lies this far to its side of the middle
WING_OVER_BLACK = (96, 100, 110)  # how a wing looks with nothing under it
BEE_YELLOW, BEE_RED = (255, 210, 30), (208, 32, 15)


def wing(length, width, angle, side, fill):
    """One translucent wing from its root out to one side (-1 left, 1 right)."""
    rx, ry = WING_ROOT[0] + side * WING_SPREAD, WING_ROOT[1]
    turn = angle if side > 0 else 180 - angle
    return (f'<g transform="translate({rx},{ry}) rotate({turn})">'
            f'<ellipse cx="{length / 2 + 0.5:.2f}" cy="0" rx="{length / 2:.2f}" ry="{width / 2:.2f}" '
            f'fill="{fill}" fill-opacity="0.42" stroke="#eef2fa" stroke-opacity="0.9" '
            f'stroke-width="0.9"/>'
            f'<path d="M1.5,0 Q{length * 0.5:.2f},{-width * 0.12 * side:.2f} {length * 0.92:.2f},0" '
            f'fill="none" stroke="#ffffff" stroke-opacity="0.45" stroke-width="0.7"/></g>')


def bee(k, w, h):
    d = Drawing()
    ink = f'stroke="{colour(EDGE)}" stroke-width="0.8"'
    cx = w / 2
    # Stinger, then the abdomen: yellow and red bands under a rounded light.
    d.add(f'<path d="M{cx - 1.6},39.5 L{cx},42.6 L{cx + 1.6},39.5 Z" fill="#3a1c10"/>')
    abdomen = f'<ellipse cx="{cx}" cy="29.4" rx="8.4" ry="11.6"/>'
    clip = d.clip(abdomen)
    light = d.radial([(0, (255, 255, 255), 0.35), (0.5, (255, 255, 255), 0), (1, (40, 0, 0), 0.45)],
                     cx - 2.5, 24, 12)
    bands = "".join(f'<rect x="{cx - 9}" y="{y}" width="18" height="3.4" fill="{colour(BEE_RED)}"/>'
                    for y in (21.4, 28.2, 35.0))
    d.add(f'<g {clip}><rect x="{cx - 9}" y="17" width="18" height="25" fill="{colour(BEE_YELLOW)}"/>'
          f'{bands}<rect x="{cx - 9}" y="17" width="18" height="25" fill="{light}"/></g>',
          abdomen.replace("/>", f' fill="none" {ink}/>'))
    # Wings: the hind pair, then the fore pair over it.
    (fl, fw, fa), (hl, hw, ha) = WINGBEAT[k]
    d.add(*(wing(hl, hw, ha, side, "#d2dae8") for side in (-1, 1)))
    d.add(*(wing(fl, fw, fa, side, "#e4eaf4") for side in (-1, 1)))
    # Thorax.
    thorax = d.radial([(0, (255, 120, 60)), (1, (140, 20, 10))], cx - 1.5, 15, 6)
    d.add(f'<ellipse cx="{cx}" cy="16.8" rx="5.4" ry="4.6" fill="{thorax}" {ink}/>')
    # Red head with antennae and large green eyes.
    d.add(f'<path d="M{cx - 2},5 Q{cx - 4},1 {cx - 7.5},1.2 M{cx + 2},5 Q{cx + 4},1 {cx + 7.5},1.2" '
          f'fill="none" stroke="#3a1c10" stroke-width="1"/>',
          f'<circle cx="{cx - 7.5}" cy="1.4" r="1.1" fill="#ff5040"/>'
          f'<circle cx="{cx + 7.5}" cy="1.4" r="1.1" fill="#ff5040"/>')
    head = d.radial([(0, (255, 110, 90)), (0.6, (220, 30, 30)), (1, (120, 0, 10))], cx - 1.5, 7, 7)
    d.add(f'<ellipse cx="{cx}" cy="8.8" rx="5.6" ry="5.2" fill="{head}" {ink}/>')
    eye = d.radial([(0, (200, 255, 160)), (0.45, (60, 220, 60)), (1, (10, 90, 20))], 0, -1, 3.6)
    for side in (-1, 1):
        d.add(f'<g transform="translate({cx + side * 4.2},8.2) rotate({side * 18})">'
              f'<ellipse cx="0" cy="0" rx="2.6" ry="3.7" fill="{eye}" {ink}/>'
              f'<circle cx="{-0.8 * side}" cy="-1.3" r="0.8" fill="#ffffff"/></g>')
    return d.svg()


# --- Splats ---------------------------------------------------------------------
# A burst that grows into a ring and breaks up. The game spins and enlarges
# these up to almost three times, so each frame is centred in its cell.

def star(cx, cy, points, outer, inner, jitter, seed):
    rnd = random.Random(seed)
    pts = []
    for i in range(2 * points):
        r = (outer if i % 2 == 0 else inner) * (1 + rnd.uniform(-jitter, jitter))
        a = math.pi * i / points - math.pi / 2
        pts.append(f"{cx + r * math.cos(a):.2f},{cy + r * math.sin(a):.2f}")
    return "M" + " L".join(pts) + " Z"


def polar(cx, cy, r, degrees):
    """The point at distance r and angle degrees (clockwise from up)."""
    a = math.radians(degrees)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def arc(cx, cy, r, a0, a1):
    """An arc path from angle a0 to a1, in degrees clockwise from up."""
    (x0, y0), (x1, y1) = polar(cx, cy, r, a0), polar(cx, cy, r, a1)
    large = 1 if (a1 - a0) % 360 > 180 else 0
    return f"M{x0:.2f},{y0:.2f} A{r},{r} 0 {large} 1 {x1:.2f},{y1:.2f}"


def dots(cx, cy, count, radii, sizes, fills, rnd):
    """Round bits strewn around the centre, one per slice of the circle."""
    out = []
    for i in range(count):
        x, y = polar(cx, cy, rnd.uniform(*radii), i * 360 / count + rnd.uniform(-8, 8))
        out.append(f'<circle cx="{x:.2f}" cy="{y:.2f}" r="{rnd.uniform(*sizes):.2f}" '
                   f'fill="{colour(fills(rnd))}"/>')
    return "".join(out)


def splat(k, w, h):
    cx, cy = w / 2, h / 2
    rnd = random.Random(100 + k)
    d = Drawing()
    if k == 0:  # small green star
        glow = d.radial([(0, (235, 255, 220)), (0.35, (110, 240, 80)), (1, (20, 130, 30))], cx, cy, 9)
        d.add(f'<path d="{star(cx, cy, 7, 9, 3.6, 0.12, 1)}" fill="{glow}" stroke="#0e5a16" '
              f'stroke-width="0.6" stroke-linejoin="round"/>')
    elif k == 1:  # small pale-yellow star
        glow = d.radial([(0, (255, 255, 255)), (0.4, (255, 250, 190)), (1, (230, 200, 90))], cx, cy, 10)
        d.add(f'<path d="{star(cx, cy, 8, 10, 4.0, 0.1, 2)}" fill="{glow}" stroke="#a88a28" '
              f'stroke-width="0.5" stroke-linejoin="round"/>')
    elif k == 2:  # larger orange burst with flying bits
        glow = d.radial([(0, (255, 250, 200)), (0.3, (255, 210, 60)), (0.7, (255, 130, 20)),
                         (1, (210, 70, 0))], cx, cy, 16)
        d.add(f'<path d="{star(cx, cy, 11, 15.5, 7.5, 0.22, 3)}" fill="{glow}"/>',
              dots(cx, cy, 12, (17.5, 21), (1.0, 1.7), lambda r: (255, 176, 48), rnd))
    elif k == 3:  # broken orange-red ring
        for a0 in range(0, 360, 45):
            a = a0 + rnd.uniform(-6, 6)
            span = rnd.uniform(26, 36)
            d.add(f'<path d="{arc(cx, cy, 15.5, a, a + span)}" fill="none" stroke="#ff5a14" '
                  f'stroke-width="4.2" stroke-linecap="round"/>'
                  f'<path d="{arc(cx, cy, 14.6, a + 3, a + span - 3)}" fill="none" stroke="#ffb050" '
                  f'stroke-width="1.2" stroke-linecap="round"/>')
    elif k == 4:  # large red ring filling the frame
        d.add(f'<circle cx="{cx}" cy="{cy}" r="20.2" fill="none" stroke="#e4160e" stroke-width="3.6"/>'
              f'<circle cx="{cx}" cy="{cy}" r="19.0" fill="none" stroke="#ff7a50" stroke-width="1.1"/>'
              f'<circle cx="{cx}" cy="{cy}" r="21.6" fill="none" stroke="#8a0606" stroke-width="0.9"/>')
    elif k == 5:  # the ring scattered into grey and red fragments
        for i in range(14):
            a = i * 360 / 14 + rnd.uniform(-8, 8)
            d.add(f'<path d="{arc(cx, cy, 20.2 + rnd.uniform(-2, 1.2), a, a + rnd.uniform(6, 12))}" '
                  f'fill="none" stroke="{"#c81a14" if i % 2 else "#9a9aa6"}" '
                  f'stroke-width="{rnd.uniform(1.6, 2.6):.2f}" stroke-linecap="round"/>')
    else:  # faint grey specks at the rim
        def grey(r):
            g = r.randint(70, 105)
            return (g, g, g + 8)
        d.add(dots(cx, cy, 16, (19.5, 21.8), (0.7, 1.1), grey, rnd))
    return d.svg()


# --- Laser bolt and bee shot ------------------------------------------------------
LASER_EDGE = (150, 0, 0)
DOT_EDGE = (60, 140, 0)


def laser(k, w, h):
    """A red bolt: a white-hot head at the top over a tail tapering to a thread."""
    cx = w / 2
    d = Drawing()
    tail = d.linear([(0, (255, 70, 50)), (1, LASER_EDGE)], 0, 6, 0, h)
    head = d.radial([(0, (255, 255, 255)), (0.35, (255, 240, 150)), (0.7, (255, 90, 40)),
                     (1, (220, 20, 10))], cx, 5.2, 4.2)
    d.add(f'<path d="M{cx - 2.6},7 L{cx + 2.6},7 L{cx + 0.6},{h - 0.2} L{cx - 0.6},{h - 0.2} Z" '
          f'fill="{tail}"/>',
          f'<ellipse cx="{cx}" cy="5.6" rx="3.4" ry="5.3" fill="{head}"/>')
    return d.svg()


def dot(k, w, h):
    """A small round yellow-green glow."""
    d = Drawing()
    glow = d.radial([(0, (255, 255, 230)), (0.3, (225, 255, 90)), (0.7, (140, 220, 20)), (1, DOT_EDGE)],
                    w / 2, h / 2, 5.2, w / 2 - 0.8, h / 2 - 0.8)
    d.add(f'<circle cx="{w / 2}" cy="{h / 2}" r="4.9" fill="{glow}"/>')
    return d.svg()
