// The Renderer: its back buffer and drawing state, the rows it draws and
// those it leaves out of date, and each drawing operation, which places a
// frame by its cover (cover.h) and paints it with the painters (paint.h).
#include "platform/render/render.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/render/cover.h"
#include "platform/render/font.h"
#include "platform/render/frame.h"
#include "platform/render/outline.h"
#include "platform/render/paint.h"

namespace plat {

using namespace raster;

// Three pixels more than the screen, never shown: a row painted four pixels
// at a time may reach three past its end, and leaves them as they were.
Renderer::Renderer() : back(size_t(screenwidth) * screenheight + 3, rgb(0, 0, 0)) {}

const Pixel* Renderer::rows(int top, int count) const
{
    noteread(top, top + count);
    return back.data() + size_t(top) * screenwidth;
}

void Renderer::noteread(int top, int bottom) const
{
    outofdateread = outofdateread || std::any_of(outofdate.begin() + top, outofdate.begin() + bottom, std::identity{});
}

void Renderer::drawing(int& y0, int& y1)
{
    if (!restoutofdate)
        markoutofdate(y0, y1);
    y0 = std::max(y0, drawtop);
    y1 = std::min(y1, drawbottom);
}

void Renderer::markoutofdate(int y0, int y1)
{
    if (y0 >= y1)
        return;
    if (y0 < drawtop)
        std::fill(outofdate.begin() + y0, outofdate.begin() + std::min(y1, drawtop), true);
    if (y1 > drawbottom)
        std::fill(outofdate.begin() + std::max(y0, drawbottom), outofdate.begin() + y1, true);
}

void Renderer::cls()
{
    int top = 0, bottom = screenheight;
    drawing(top, bottom);
    std::fill(back.begin() + std::ptrdiff_t(top) * screenwidth, back.begin() + std::ptrdiff_t(bottom) * screenwidth,
              clscolor);
    std::fill(outofdate.begin() + top, outofdate.begin() + bottom, false);
    restoutofdate = true;
}

void Renderer::rect(int x, int y, int w, int h)
{
    Box area = onscreen(x, y, w, h);
    if (isempty(area))
        return;
    drawing(area.y0, area.y1);
    Pixel colour = rgb(state.r, state.g, state.b);
    paintwith(state.blend, state.alpha, Tint{}, [&](auto paint) {
        for (int j = area.y0; j < area.y1; ++j)
            for (int i = area.x0; i < area.x1; ++i)
                paint(back[size_t(j) * screenwidth + i], colour);
    });
}

void Renderer::drawimage(const Image& image, float x, float y, int frame)
{
    Placement at{x, y, state.rotation, state.scalex, state.scaley};
    // Drawing a few rows only (a replay being verified), with the others out
    // of date already, most frames lie far from the rows drawn: the whole
    // frame's reach tells so before anything else is looked at.
    if (restoutofdate && (drawtop > 0 || drawbottom < screenheight)) {
        Reach far = reach(image, wholeframe(image), at);
        if (far.y1 < drawtop || far.y0 > drawbottom)
            return;
    }
    if (!hasframe(image, frame))
        return;
    // Drawn solid, a transparent pixel shows as black.
    Rect window = state.blend == Blend::solid ? wholeframe(image) : opaquepart(image, frame);
    if (isempty(window))
        return;
    Box reached = onscreen(reach(image, window, at));
    if (isempty(reached))
        return;
    drawing(reached.y0, reached.y1);
    if (reached.y0 >= reached.y1)
        return;
    // Drawn solid, every pixel of a row paints; else only its shown columns,
    // inside its outline.
    const bool solid = state.blend == Blend::solid;
    Cover cover(image, window, at, solid ? nullptr : frameoutline(image, frame));
    Box area = intersect(cover.box(), reached);
    const Pixel* pixels = framepixels(image, frame);
    const Span* shown = solid ? nullptr : shownrows(image, frame);
    Tint tint{unsigned(state.r), unsigned(state.g), unsigned(state.b)};
    if (isempty(area))
        return;
    paintwith(state.blend, state.alpha, tint, [&](auto paint) {
        if (paintturned(back.data(), cover, area, pixels, paint))
            return;
        cover.eachrun(back.data(), area, [&](int j, const Run& r) {
            paintrun(&back[size_t(j) * screenwidth], cover, r, pixels, shown, paint);
            // Drawn solid across the whole row (the still under the pause
            // screen), a row is wholly replaced: up to date again.
            if (solid && r.x0 == 0 && r.x1 == screenwidth)
                outofdate[size_t(j)] = false;
        });
    });
}

void Renderer::text(int x, int y, std::string_view s)
{
    Box area = onscreen(x, y, glyphwidth * std::int64_t(s.size()), glyphheight);
    if (isempty(area))
        return;
    drawing(area.y0, area.y1);
    Pixel colour = rgb(state.r, state.g, state.b);
    // Only the glyphs' ink is drawn, in every mode, so drawn solid it is
    // drawn as masked.
    Blend blend = state.blend == Blend::solid ? Blend::mask : state.blend;
    paintwith(blend, state.alpha, Tint{}, [&](auto paint) {
        // A glyph at a time, from the first column shown, down its rows: each
        // row of bits becomes a row of ink and see-through pixels.
        for (int i = area.x0; i < area.x1;) {
            std::int64_t column = i - std::int64_t(x);
            const Glyph& shape = glyph(static_cast<unsigned char>(s[size_t(column / glyphwidth)]));
            int first = int(column % glyphwidth);
            int end = std::min(area.x1, i + glyphwidth - first);
            for (int j = area.y0; j < area.y1; ++j) {
                unsigned bits = shape[size_t(j - y)];
                if (bits == 0)
                    continue;
                Pixel ink[glyphwidth];
                for (int k = 0; k < glyphwidth; ++k)
                    ink[k] = colour & (Pixel(0) - (bits >> (glyphwidth - 1 - k) & 1));
                paintrow(&back[size_t(j) * screenwidth + i], Along{ink + first}, end - i, paint);
            }
            i = end;
        }
    });
}

Image Renderer::createimage(int width, int height, int frames) const
{
    Image image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.frames = std::max(frames, 0);
    image.pixels.assign(size_t(image.width) * image.height * image.frames, 0);
    image.shown.assign(size_t(image.frames), Rect{});
    image.shownrows.assign(size_t(image.frames) * image.height, Span{});
    image.outlines.assign(size_t(image.frames), Outline{});
    if (automidhandle) {
        image.handlex = image.width * 0.5f;
        image.handley = image.height * 0.5f;
    }
    return image;
}

// A row at a time, as set() would store each pixel: the mask rule applied,
// and the frame's opaque rectangle and each row's shown columns fitted anew.
void Renderer::grab(Image& image, int x, int y, int frame) const
{
    if (!hasframe(image, frame))
        return;
    noteread(std::clamp(y, 0, screenheight), int(std::clamp<std::int64_t>(std::int64_t(y) + image.height, 0, screenheight)));
    const bool keepsrows = image.shownrows.size() == size_t(image.frames) * image.height;
    std::vector<Span> rows(size_t(image.height));
    Rect fitted{};
    for (int j = 0; j < image.height; ++j) {
        Pixel* row = image.pixels.data() + (size_t(frame) * image.height + j) * image.width;
        const std::int64_t sy = std::int64_t(y) + j;
        Span shown{};
        for (int i = 0; i < image.width; ++i) {
            const std::int64_t sx = std::int64_t(x) + i;
            const bool inside = sx >= 0 && sx < screenwidth && sy >= 0 && sy < screenheight;
            const Pixel colour = inside ? pixel(int(sx), int(sy)) & 0xffffff : 0;
            row[i] = colour == 0 ? 0 : opaquebit | colour;
            if (colour != 0)
                shown = shown.x0 < shown.x1 ? Span{shown.x0, i + 1} : Span{i, i + 1};
        }
        rows[size_t(j)] = shown;
        if (keepsrows)
            image.shownrows[size_t(frame) * image.height + j] = shown;
        if (shown.x0 < shown.x1)
            fitted = isempty(fitted) ? Rect{shown.x0, j, shown.x1, j + 1}
                                     : Rect{std::min(fitted.x0, shown.x0), fitted.y0, std::max(fitted.x1, shown.x1), j + 1};
    }
    if (image.shown.size() == size_t(image.frames))
        image.shown[size_t(frame)] = fitted;
    if (image.outlines.size() == size_t(image.frames))
        image.outlines[size_t(frame)] = outlineof(rows);
}

} // namespace plat
