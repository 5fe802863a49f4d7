"""The lettered pictures: title, prompt, banners, display captions and digits,
score pop-ups and the bonus-round value panels."""
from svgkit import ROUND, SPARTAN, Drawing, Lettering, colour, inkbox

GREEN_TO_RED = [(0, (90, 240, 70)), (0.5, (255, 226, 40)), (1, (235, 36, 20))]
WHITE_TO_BLUE = [(0, (255, 255, 255)), (0.45, (200, 226, 255)), (1, (40, 110, 255))]
DARK_BLUE = (14, 22, 92)


# --- Bonus-round value panels ---------------------------------------------------
PANEL_VALUES = ["125", "250", "500"]
BEVEL = 9        # width of the frame around the black panel
CORNER = 7       # radius of its outer corners


def roundedring(x, y, w, h, r, width):
    """A rounded-rectangle ring `width` wide, as one even-odd path."""
    def rr(x, y, w, h, r):
        return (f"M{x + r},{y} H{x + w - r} A{r},{r} 0 0 1 {x + w},{y + r} V{y + h - r} "
                f"A{r},{r} 0 0 1 {x + w - r},{y + h} H{x + r} A{r},{r} 0 0 1 {x},{y + h - r} "
                f"V{y + r} A{r},{r} 0 0 1 {x + r},{y} Z")
    ri = max(r - width, 1)
    return rr(x, y, w, h, r) + " " + rr(x + width, y + width, w - 2 * width, h - 2 * width, ri)


def panel(k, w, h):
    d = Drawing()
    metal = d.linear([(0, (16, 30, 120)), (0.22, (70, 110, 220)), (0.5, (255, 255, 255)),
                      (0.75, (255, 214, 90)), (1, (170, 110, 10))], 0, 0, w, h)
    sheen = d.linear([(0, (255, 255, 255), 0.35), (0.5, (255, 255, 255), 0),
                      (0.5, (0, 0, 0), 0), (1, (0, 0, 0), 0.35)], 0, 0, w, h)
    half = BEVEL / 2
    inner = roundedring(half, half, w - 2 * half, h - 2 * half, CORNER - half, half)
    # The outer slope is lit from the top left, the inner slope from the bottom
    # right, with a bright ridge between them and dark lines at both edges.
    d.add(f'<path d="{roundedring(0, 0, w, h, CORNER, BEVEL)}" fill-rule="evenodd" fill="{metal}"/>',
          f'<path d="{roundedring(0, 0, w, h, CORNER, half)}" fill-rule="evenodd" fill="{sheen}"/>',
          f'<path transform="rotate(180 {w / 2} {h / 2})" d="{inner}" fill-rule="evenodd" fill="{sheen}"/>',
          f'<rect x="{half}" y="{half}" width="{w - 2 * half}" height="{h - 2 * half}" rx="{CORNER - half}" '
          f'fill="none" stroke="#ffffff" stroke-opacity="0.55" stroke-width="0.8"/>',
          f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="{CORNER}" fill="none" '
          f'stroke="{colour(DARK_BLUE)}" stroke-width="1"/>',
          f'<rect x="{BEVEL - 0.5}" y="{BEVEL - 0.5}" width="{w - 2 * BEVEL + 1}" height="{h - 2 * BEVEL + 1}" '
          f'rx="2" fill="none" stroke="{colour(DARK_BLUE)}" stroke-width="1"/>')
    number = Lettering(PANEL_VALUES[k], ROUND, (BEVEL, BEVEL, w - 2 * BEVEL, h - 2 * BEVEL),
                       margin=9, spacing=4)
    d.add(number.draw(GREEN_TO_RED, outline=(40, 14, 4), outlinepx=2.2, drop=(90, 10, 6), droppx=2.5))
    return d.svg()


# --- Title, prompt and banners --------------------------------------------------
TAGLINE = "THE SWARM RETURNS"
TITLE_OUTLINE = (30, 12, 4)
TITLE_DROP = (96, 20, 8)


def title(k, w, h):
    tag = Lettering(TAGLINE, SPARTAN, (40, 1, w - 80, 20), weight="900", spacing=14, margin=2)
    name = Lettering("Quillorb", ROUND, (0, 22, w, h - 22), margin=3.5, spacing=2)
    return (tag.draw(GREEN_TO_RED, outline=TITLE_OUTLINE, outlinepx=1.5)
            + name.draw(GREEN_TO_RED, outline=TITLE_OUTLINE, outlinepx=3, drop=TITLE_DROP,
                        droppx=3, gloss=0.3))


# The start prompt: wide letters striped across in red, white and green,
# spaced to run four fifths of the picture at its full height.
PROMPT = "Left Click To Start"
PROMPT_STRIPES = [(235, 30, 30), (255, 255, 255), (40, 200, 60)]
STRIPE = 3  # pixel rows per stripe


def prompt(k, w, h):
    margin, aspect, run = 1.5, 1.6, 0.8 * w
    x0, y0, x1, y1 = inkbox(PROMPT, ROUND)
    scale = (h - 2 * margin) / (y1 - y0)
    spacing = (run / (scale * aspect) - (x1 - x0)) / (len(PROMPT) - 1)
    words = Lettering(PROMPT, ROUND, (0, 0, w, h), spacing=round(spacing, 2), margin=margin,
                      aspect=aspect)
    _, top, _, bottom = words.screenink()
    stops, row, i = [], int(top), 0
    while row < bottom:
        a, b = words.rows(row, row + STRIPE)
        c = PROMPT_STRIPES[i % 3]
        stops += [(a, c), (b, c)]
        row, i = row + STRIPE, i + 1
    return words.draw(stops, outline=(24, 10, 30), outlinepx=1)


def banner(text, box, face, outline, drop, outlinepx=2.4):
    return Lettering(text, ROUND, box, margin=outlinepx + 0.6, spacing=3).draw(
        face, outline=outline, outlinepx=outlinepx, drop=drop, droppx=2, gloss=0.35)


BLUE_DROP = (8, 10, 40)


def getready(k, w, h):
    return banner("Get Ready!", (0, 0, w, h - 2), WHITE_TO_BLUE, DARK_BLUE, BLUE_DROP)


def bonusround(k, w, h):
    return banner("Bonus Round", (0, 0, w, h - 2), WHITE_TO_BLUE, DARK_BLUE, BLUE_DROP)


ORANGE_YELLOW = [(0, (255, 246, 120)), (0.5, (255, 200, 40)), (1, (255, 120, 10))]


def wavecomplete(k, w, h):
    return (banner("Wave Complete", (0, 0, w, 29), ORANGE_YELLOW, (70, 24, 0), (30, 8, 0))
            + banner("Bonus: 2000 pts", (14, 29, w - 28, 22), WHITE_TO_BLUE, DARK_BLUE, BLUE_DROP,
                     outlinepx=2))


RED_TO_YELLOW = [(0, (230, 20, 20)), (0.5, (255, 130, 20)), (1, (255, 236, 60))]


def gameover(k, w, h):
    return banner("Game Over", (0, 0, w, h - 2), RED_TO_YELLOW, (60, 0, 0), (24, 0, 0))


# --- Display captions and digits ------------------------------------------------
# Score lines up with the score's digits at the left, Best is centred over the
# high score and Wave stands right over the wave number.
YELLOW_TO_ORANGE = [(0, (255, 250, 120)), (1, (255, 130, 20))]
CAPTIONS = [("Score", WHITE_TO_BLUE, DARK_BLUE, "left"),
            ("Best", YELLOW_TO_ORANGE, (90, 24, 0), "center"),
            ("Wave", WHITE_TO_BLUE, DARK_BLUE, "right")]


def caption(k, w, h):
    text, face, outline, align = CAPTIONS[k]
    return Lettering(text, SPARTAN, (0, 0, w, h), weight="900", margin=2, spacing=4, align=align).draw(
        face, outline=outline, outlinepx=1.5)


DIGIT_RIM = (96, 6, 0)
DIGIT_FACE = [(0, (255, 250, 110)), (0.45, (255, 190, 30)), (1, (240, 60, 10))]


def digit(k, w, h):
    return Lettering(str(k), ROUND, (0, 0, w, h), margin=1.2).draw(
        DIGIT_FACE, outline=DIGIT_RIM, outlinepx=1.2)


# --- Score pop-ups ----------------------------------------------------------------
# Small blocky numbers drawn pixel by pixel: 6 x 8 glyphs ("1" is 4 wide) with
# 2-pixel strokes, one pixel apart, each with a darker shadow to the lower right.
GLYPHS = {
    "0": ["######", "######", "##..##", "##..##", "##..##", "##..##", "######", "######"],
    "1": [".##.", "###.", ".##.", ".##.", ".##.", ".##.", "####", "####"],
    "2": ["######", "######", "....##", "######", "######", "##....", "######", "######"],
    "3": ["######", "######", "....##", ".#####", ".#####", "....##", "######", "######"],
    "4": ["##..##", "##..##", "##..##", "######", "######", "....##", "....##", "....##"],
    "5": ["######", "######", "##....", "######", "######", "....##", "######", "######"],
    "6": ["######", "######", "##....", "######", "######", "##..##", "######", "######"],
    "7": ["######", "######", "....##", "...##.", "..##..", "..##..", "..##..", "..##.."],
    "8": ["######", "######", "##..##", "######", "######", "##..##", "######", "######"],
    "9": ["######", "######", "##..##", "######", "######", "....##", "######", "######"],
}
POINT_VALUES = [25, 50, 100, 200, 400, 800, 1600, 3200]
POINT_COLOURS = [(120, 206, 255), (255, 136, 206), (255, 150, 30), (176, 104, 255),
                 (80, 226, 80), (255, 238, 60), (56, 104, 255), (255, 44, 40)]


def shade(c, f):
    return tuple(min(255, round(v * f)) for v in c)


def points(k, w, h):
    text = str(POINT_VALUES[k])
    c = POINT_COLOURS[k]
    width = sum(len(GLYPHS[g][0]) + 1 for g in text)  # the last gap is the shadow's column
    x0, y0 = (w - width) // 2, (h - 9) // 2
    d = Drawing()
    face = d.linear([(0, c), (0.99, shade(c, 0.78))], 0, y0, 0, y0 + 8)
    for paint, off in ((colour(shade(c, 0.42)), 1), (face, 0)):  # shadow first
        x = x0
        for g in text:
            for row, line in enumerate(GLYPHS[g]):
                for col, bit in enumerate(line):
                    if bit == "#":
                        d.add(f'<rect x="{x + col + off}" y="{y0 + row + off}" width="1" height="1" '
                              f'fill="{paint}"/>')
            x += len(GLYPHS[g][0]) + 1
    return f'<g shape-rendering="crispEdges">{d.svg()}</g>'
