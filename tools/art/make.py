"""Builds the sprite sheet, the logo and the contact sheet from the SVG art.

Run through tools/art/build. Every frame is rendered from its own SVG at its
frame size, laid on black (see svgkit.flatten), pasted at its rectangle of the
layout table, and the cell outlines are drawn from that same table.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

import art
import layout
import svgkit

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BACKGROUND = (2, 2, 10)  # the game's clear colour


def framepicture(picture, k):
    body, holefill = art.frame(picture.name, k, picture.w, picture.h)
    rgba = svgkit.render(svgkit.document(picture.w, picture.h, body), f"{picture.name}{k}")
    return svgkit.flatten(rgba, holefill)


def outlinepixels(picture):
    """Every pixel of the 1-pixel rings just outside the frames of a picture."""
    pixels = set()
    for k in range(picture.frames):
        x, y, w, h = picture.frame(k)
        for i in range(x - 1, x + w + 1):
            pixels.update({(i, y - 1), (i, y + h)})
        for j in range(y - 1, y + h + 1):
            pixels.update({(x - 1, j), (x + w, j)})
    return pixels


def insideframe(p):
    return any(x <= p[0] < x + w and y <= p[1] < y + h
               for pic in layout.PICTURES for x, y, w, h in map(pic.frame, range(pic.frames)))


def buildsheet():
    sheet = Image.new("RGB", layout.SHEET_SIZE)
    for picture in layout.PICTURES:
        for k in range(picture.frames):
            x, y, _, _ = picture.frame(k)
            sheet.paste(framepicture(picture, k), (x, y))
    px = sheet.load()
    for picture in layout.PICTURES:
        if picture.outline:
            for p in outlinepixels(picture):
                assert not insideframe(p), f"outline of {picture.name} runs into a frame at {p}"
                px[p] = picture.outline
    return sheet


def buildlogo():
    w, h = layout.LOGO_SIZE
    return svgkit.flatten(svgkit.render(svgkit.document(w, h, art.logo(w, h)), "logo"))


def masked(rgb):
    """A frame as the game shows it: exact black lets the background through."""
    out = rgb.copy()
    px = out.load()
    for y in range(out.height):
        for x in range(out.width):
            if px[x, y] == (0, 0, 0):
                px[x, y] = BACKGROUND
    return out


def contactsheet(sheet, logo, width=1400):
    """Every frame of every picture at 2x on the game's background, labelled."""
    font = ImageFont.truetype(svgkit.LABEL_FONT, 14)
    blocks = []
    for picture in layout.PICTURES:
        frames = [sheet.crop((x, y, x + w, y + h)) for x, y, w, h in
                  map(picture.frame, range(picture.frames))]
        blocks.append((f"{picture.name} ({picture.w} x {picture.h}, {picture.frames})", frames))
    blocks.append((f"logo ({logo.width} x {logo.height})", [logo]))

    gap, labelh = 12, 20
    placed, x, y, rowh = [], gap, gap, 0
    for label, frames in blocks:
        bw = max(sum(2 * f.width + gap for f in frames) - gap, round(font.getlength(label)))
        bh = labelh + 2 * max(f.height for f in frames)
        if x + bw > width - gap and x > gap:
            x, y, rowh = gap, y + rowh + 2 * gap, 0
        placed.append((x, y, label, frames))
        x += bw + 3 * gap
        rowh = max(rowh, bh)
    out = Image.new("RGB", (width, y + rowh + gap), BACKGROUND)
    draw = ImageDraw.Draw(out)
    for x, y, label, frames in placed:
        draw.text((x, y), label, font=font, fill=(170, 180, 210))
        fx = x
        for f in frames:
            out.paste(masked(f).resize((2 * f.width, 2 * f.height), Image.NEAREST), (fx, y + labelh))
            fx += 2 * f.width + gap
    return out


def save(image, relpath):
    path = os.path.join(ROOT, relpath)
    image.convert("RGB").save(path, optimize=True)
    print(f"wrote {relpath} ({image.width} x {image.height})")


def main():
    sheet = buildsheet()
    logo = buildlogo()
    save(sheet, "assets/sheet.png")
    save(logo, "assets/logo.png")
    save(contactsheet(sheet, logo), "docs/contact-sheet.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
