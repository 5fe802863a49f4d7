"""Rendering SVG with rsvg-convert, the drawing and lettering helpers, and the
rules that lay a rendered picture on the black of the sheet.

Every picture is written as SVG and rendered with a transparent background.
`flatten` then lays it on black for the sheet: black is the game's only
transparent colour, so nothing that belongs to a shape may come out as exact
(0, 0, 0).
"""
import functools
import itertools
import os
import subprocess
import tempfile

from PIL import Image

# Fonts, all from Debian packages:
#   Cherry Bomb     fonts-cherrybomb       title, banners, panel numbers, digits, logo
#   League Spartan  fonts-league-spartan   tagline, start prompt, display captions
#   DejaVu Sans     fonts-dejavu-core      labels of the contact sheet
ROUND = "Cherry Bomb"
SPARTAN = "League Spartan"
LABEL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# Edge pixels covered less than this are left transparent: they would only be
# a dim fringe, and they would widen the pixel-exact collision shapes.
COVERAGE = 0.2

_workdir = tempfile.TemporaryDirectory(prefix="quillorb-art-")  # removed at exit
WORKDIR = _workdir.name
KEEP_SVG = os.environ.get("QUILLORB_ART_SVG")  # a folder to keep every SVG in
_serial = itertools.count()


def render(svg, name="picture"):
    """Renders an SVG document; returns an RGBA image."""
    n = next(_serial)
    src = os.path.join(KEEP_SVG or WORKDIR, f"{name}-{n:03}.svg")
    out = os.path.join(WORKDIR, f"{n:03}.png")
    with open(src, "w") as f:
        f.write(svg)
    subprocess.run(["rsvg-convert", "-b", "none", "-o", out, src], check=True)
    return Image.open(out).convert("RGBA")


def document(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n{body}\n</svg>\n')


def flatten(rgba, holefill=None):
    """Lays a rendered RGBA picture on black as RGB.

    Covered pixels that would come out exact black are lifted to (1, 1, 1).
    With `holefill`, black areas that the outside cannot reach (the counter of
    a 0, a gap between two parts) are filled with that colour, so that a solid
    sprite has no see-through holes.
    """
    w, h = rgba.size
    src = rgba.load()
    out = Image.new("RGB", (w, h))
    dst = out.load()
    for y in range(h):
        for x in range(w):
            r, g, b, a = src[x, y]
            if a < COVERAGE * 255:
                continue
            c = tuple(round(v * a / 255) for v in (r, g, b))
            dst[x, y] = c if c != (0, 0, 0) else (1, 1, 1)
    if holefill:
        for x, y in enclosedblack(out):
            dst[x, y] = holefill
    return out


def enclosedblack(rgb):
    """Exact-black pixels that are not 4-connected to the picture's border."""
    w, h = rgb.size
    px = rgb.load()
    black = {(x, y) for y in range(h) for x in range(w) if px[x, y] == (0, 0, 0)}
    todo = [p for p in black if p[0] in (0, w - 1) or p[1] in (0, h - 1)]
    reached = set(todo)
    while todo:
        x, y = todo.pop()
        for q in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if q in black and q not in reached:
                reached.add(q)
                todo.append(q)
    return sorted(black - reached)


def colour(c):
    return "#%02x%02x%02x" % c


_ids = itertools.count()


def newid(prefix):
    return f"{prefix}{next(_ids)}"


def _stops(stops):
    """<stop> elements from (offset, (r, g, b)) or (offset, (r, g, b), opacity)."""
    return "".join(f'<stop offset="{s[0]}" stop-color="{colour(s[1])}" '
                   f'stop-opacity="{s[2] if len(s) > 2 else 1}"/>' for s in stops)


class Drawing:
    """An SVG fragment under construction: its elements and the gradients and
    clip paths they use. Gradients are in user space: the coordinates of the
    element painted with them."""

    def __init__(self):
        self.defs, self.parts = [], []

    def linear(self, stops, x1, y1, x2, y2):
        """A linear gradient from (x1, y1) to (x2, y2); returns its paint."""
        gid = newid("g")
        self.defs.append(f'<linearGradient id="{gid}" gradientUnits="userSpaceOnUse" x1="{x1}" '
                         f'y1="{y1}" x2="{x2}" y2="{y2}">{_stops(stops)}</linearGradient>')
        return f"url(#{gid})"

    def radial(self, stops, cx, cy, r, fx=None, fy=None):
        """A radial gradient about (cx, cy), its focus at (fx, fy); returns its paint."""
        gid = newid("r")
        fx = cx if fx is None else fx
        fy = cy if fy is None else fy
        self.defs.append(f'<radialGradient id="{gid}" gradientUnits="userSpaceOnUse" cx="{cx}" '
                         f'cy="{cy}" r="{r}" fx="{fx}" fy="{fy}">{_stops(stops)}</radialGradient>')
        return f"url(#{gid})"

    def clip(self, shape):
        """A clip path of one shape element; returns the clip-path attribute."""
        cid = newid("c")
        self.defs.append(f'<clipPath id="{cid}">{shape}</clipPath>')
        return f'clip-path="url(#{cid})"'

    def add(self, *elements):
        self.parts.extend(elements)

    def svg(self):
        return f"<defs>{''.join(self.defs)}</defs>" + "".join(self.parts)


# --- Lettering ---------------------------------------------------------------

MEASURE_SIZE = 100  # font size at which text is measured and then scaled


def textelement(text, family, weight="normal", spacing=0, attrs=""):
    """A <text> at the origin (baseline left) in the measuring size."""
    esc = text.replace("&", "&amp;").replace("<", "&lt;")
    return (f'<text x="0" y="0" font-family="{family}" font-weight="{weight}" '
            f'font-size="{MEASURE_SIZE}" letter-spacing="{spacing}" {attrs}>{esc}</text>')


@functools.lru_cache(maxsize=None)
def inkbox(text, family, weight="normal", spacing=0):
    """The inked bounding box (x0, y0, x1, y1) of a text about its origin."""
    w, h = 40 * MEASURE_SIZE, 3 * MEASURE_SIZE
    body = (f'<g transform="translate({MEASURE_SIZE}, {2 * MEASURE_SIZE})">'
            + textelement(text, family, weight, spacing, 'fill="#fff"') + "</g>")
    box = render(document(w, h, body), "measure").getchannel("A").getbbox()
    return (box[0] - MEASURE_SIZE, box[1] - 2 * MEASURE_SIZE,
            box[2] - MEASURE_SIZE, box[3] - 2 * MEASURE_SIZE)


class Lettering:
    """A line of text fitted into a box, drawn in layers: an outline, an
    optional drop (a darker copy below for depth) and a gradient face.

    The face gradient runs from the top to the bottom of the glyphs' ink.
    `margin` is kept free around the ink inside the box, in pixels; `aspect`
    widens (above 1) or narrows the glyphs; `stretch` fills the box in both
    directions.
    """

    def __init__(self, text, family, box, weight="normal", spacing=0, aspect=1.0,
                 margin=0.0, align="center", stretch=False):
        x0, y0, x1, y1 = inkbox(text, family, weight, spacing)
        bx, by, bw, bh = box
        bx, by, bw, bh = bx + margin, by + margin, bw - 2 * margin, bh - 2 * margin
        s = min(bh / (y1 - y0), bw / ((x1 - x0) * aspect))
        self.sx, self.sy = s * aspect, s
        if stretch:  # fill the box exactly, whatever the glyphs' proportions
            self.sx, self.sy = bw / (x1 - x0), bh / (y1 - y0)
        inkw, inkh = (x1 - x0) * self.sx, (y1 - y0) * self.sy
        left = {"center": bx + (bw - inkw) / 2, "left": bx, "right": bx + bw - inkw}[align]
        self.tx = left - x0 * self.sx
        self.ty = by + (bh - inkh) / 2 - y0 * self.sy
        self.ink = (x0, y0, x1, y1)
        self.text, self.family, self.weight, self.spacing = text, family, weight, spacing

    def screenink(self):
        """The ink box in picture pixels (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = self.ink
        return (self.tx + x0 * self.sx, self.ty + y0 * self.sy,
                self.tx + x1 * self.sx, self.ty + y1 * self.sy)

    def _layer(self, attrs, dx=0.0, dy=0.0):
        return (f'<g transform="translate({self.tx + dx:.3f},{self.ty + dy:.3f}) '
                f'scale({self.sx:.5f},{self.sy:.5f})">'
                + textelement(self.text, self.family, self.weight, self.spacing, attrs)
                + "</g>")

    def rows(self, y0, y1):
        """Gradient offsets of picture rows y0 and y1 within the ink."""
        _, top, _, bottom = self.screenink()
        return (y0 - top) / (bottom - top), (y1 - top) / (bottom - top)

    def draw(self, face, outline=None, outlinepx=0.0, drop=None, droppx=0.0, gloss=0.0):
        """`face`: an (r, g, b) colour or a list of vertical gradient stops.
        The outline is `outlinepx` wide outside the glyphs; the drop is a copy
        of the outlined text `droppx` lower (and half that to the right);
        `gloss` lays a white sheen of that strength over the top of the face."""
        d = Drawing()
        if outline:
            def outlined(c):
                return (f'stroke="{colour(c)}" fill="{colour(c)}" '
                        f'stroke-width="{2 * outlinepx / self.sy:.3f}" stroke-linejoin="round"')
            if drop:
                d.add(self._layer(outlined(drop), droppx * 0.5, droppx))
            d.add(self._layer(outlined(outline)))
        _, y0, _, y1 = self.ink
        paint = colour(face) if isinstance(face, tuple) else d.linear(face, 0, y0, 0, y1)
        d.add(self._layer(f'fill="{paint}"'))
        if gloss:
            sheen = d.linear([(0, (255, 255, 255), gloss), (0.45, (255, 255, 255), gloss * 0.4),
                              (0.5, (255, 255, 255), 0)], 0, y0, 0, y1)
            d.add(self._layer(f'fill="{sheen}"'))
        return d.svg()
