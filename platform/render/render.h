// The software renderer: a 640 x 480 back buffer, images, the drawing state and
// every drawing operation the game uses, plus the pixel-exact overlap tests.
//
// One rule places every pixel, for drawing and for overlap alike: a destination
// pixel (i, j) is covered by an image frame when the centre of that pixel,
// (i + 0.5, j + 0.5), mapped back through the drawing position, the rotation,
// the scale and the handle, lands inside the frame; the source pixel is the one
// that contains the mapped point (floor of each coordinate). So a frame whose
// handle sits at .5 and is drawn at a whole position lands exactly on whole
// pixels, with no gaps or doubled rows, and drawing and collision always agree.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace plat {

constexpr int screenwidth = 640;
constexpr int screenheight = 480;

// 0xAARRGGBB. In an image A is 0 for a transparent pixel and 0xff otherwise;
// the back buffer keeps A at 0xff.
using Pixel = std::uint32_t;

constexpr Pixel rgb(int r, int g, int b)
{
    return 0xff000000u | (Pixel(r) << 16) | (Pixel(g) << 8) | Pixel(b);
}

// Columns x0..x1-1 and rows y0..y1-1 of an image frame.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Columns x0..x1-1 of one row of an image frame.
struct Span {
    int x0 = 0, x1 = 0;
};

// One side of a convex polygon around a frame's opaque pixels: every point
// (x, y) of every opaque pixel, its corners included, has a x + b y <= c.
struct Edge {
    double a = 0, b = 0, c = 0;
};

// The sides of the smallest convex polygon around a frame's opaque pixels
// that run neither along a row nor along a column (the opaque rectangle has
// those), the longest eight at most: around a round shape they cut off the
// see-through corners of its rectangle. No sides: nothing more is cut off.
struct Outline {
    std::array<Edge, 8> sides{};
    int count = 0;
};

// An image: `frames` frames of width x height pixels, stacked one below the
// other in `pixels`. Every image is masked: a pixel of exactly (0, 0, 0)
// becomes transparent when it is stored, every other pixel is opaque.
struct Image {
    int width = 0;
    int height = 0;
    int frames = 0;
    float handlex = 0;
    float handley = 0;
    std::vector<Pixel> pixels;
    // For each frame, a rectangle outside which all its pixels are
    // transparent, so that drawing and the overlap test pass over a frame's
    // empty margins (a debris bit is a few pixels in the middle of its
    // frame). createimage() and grab() fit it, set() widens it as needed.
    // Empty stands for whole frames: code that writes `pixels` directly must
    // empty it.
    std::vector<Rect> shown = {};
    // The same for each row of each frame, frame after frame: the columns
    // outside which the row is transparent, so that drawing passes over the
    // see-through pixels at either end of a row (a bee is a third opaque).
    // Kept and emptied like `shown`.
    std::vector<Span> shownrows = {};
    // For each frame, its outline: a turned frame is drawn only inside it
    // (and inside `shown`). grab() fits it; set() leaves the image without
    // outlines once it makes a pixel opaque (a frame made pixel by pixel is
    // drawn straight, as the sprite sheet is), and code that writes `pixels`
    // directly must empty it too.
    std::vector<Outline> outlines = {};

    Pixel at(int frame, int x, int y) const { return pixels[(size_t(frame) * height + y) * width + x]; }
    bool opaque(int frame, int x, int y) const { return at(frame, x, y) >> 24 != 0; }
    // Stores an RGB value with the mask rule applied.
    void set(int frame, int x, int y, Pixel rgbvalue);
};

enum class Blend {
    mask,  // opaque pixels replace the screen, transparent ones are skipped
    solid, // every pixel replaces the screen, transparent ones as black; alpha ignored
    alpha, // opaque pixels: source x alpha + screen x (1 - alpha)
};

// Where and how a frame is placed: the handle lands on (x, y), then the frame
// is scaled and rotated (degrees, clockwise on screen) about the handle.
struct Placement {
    float x = 0;
    float y = 0;
    float rotation = 0;
    float scalex = 1;
    float scaley = 1;
};

class Renderer {
public:
    Renderer();

    // The back buffer, row by row, 640 x 480.
    const Pixel* buffer() const { return back.data(); }
    Pixel* buffer() { return back.data(); }
    Pixel pixel(int x, int y) const { return back[size_t(y) * screenwidth + x]; }

    // Drawing state; each setting stays until it is changed.
    void setblend(Blend b) { state.blend = b; }
    void setcolor(int r, int g, int b)
    {
        state.r = clampchannel(r);
        state.g = clampchannel(g);
        state.b = clampchannel(b);
    }
    void setalpha(float a) { state.alpha = a; }
    void setscale(float x, float y) { state.scalex = x; state.scaley = y; }
    void setrotation(float degrees) { state.rotation = degrees; }
    void setclscolor(int r, int g, int b) { clscolor = rgb(r, g, b); }
    Blend blend() const { return state.blend; }
    float alpha() const { return state.alpha; }

    // Drawing into some rows only. A game that nobody sees (a replay being
    // verified) needs only the rows its frame hash reads. Every drawing
    // operation, cls() included, then leaves the other rows as they are, and
    // a row it would have changed is out of date until a cls() or a solid
    // drawing across the whole row reaches it; a read of an out-of-date row
    // (grab(), rows()) is noted. Rows top..bottom-1, 0 <= top <= bottom <=
    // screenheight; all rows, as at the start, draw everything.
    void drawonly(int top, int bottom)
    {
        drawtop = top;
        drawbottom = bottom;
        restoutofdate = false;
    }
    // The rows top..top+count-1 of the back buffer (all on the screen), to
    // be read.
    const Pixel* rows(int top, int count) const;
    // Whether a read met a row that was out of date.
    bool readoutofdate() const { return outofdateread; }
    // Whether drawing into rows top..bottom-1 could change anything now:
    // not when they all lie outside the drawn rows while those are out of
    // date already, where every drawing leaves them as they are.
    bool reaches(int top, int bottom) const { return !restoutofdate || (top < drawbottom && bottom > drawtop); }

    // Drawing. Everything is clipped to the buffer.
    void cls();
    // The star field plots a thousand pixels a frame: an opaque colour drawn
    // at full strength is simply stored, without a call.
    void plot(int x, int y)
    {
        // Unsigned, a row above the drawn ones wraps round to far below.
        if (unsigned(y) - unsigned(drawtop) >= unsigned(drawbottom - drawtop)) {
            if (!restoutofdate && unsigned(y) < unsigned(screenheight))
                outofdate[size_t(y)] = true;
            return;
        }
        if (unsigned(x) >= unsigned(screenwidth))
            return;
        if (state.blend == Blend::alpha && !(state.alpha >= 1)) {
            rect(x, y, 1, 1);
            return;
        }
        back[size_t(y) * screenwidth + x] = rgb(state.r, state.g, state.b);
    }
    void rect(int x, int y, int w, int h);
    // Draws a frame with the current colour (a multiplicative tint), alpha,
    // blend mode, scale and rotation.
    void drawimage(const Image& image, float x, float y, int frame = 0);
    // Built-in font: 8 x 16 glyphs, codes 32..127, (x, y) is the top-left corner.
    void text(int x, int y, std::string_view s);
    static int textwidth(std::string_view s) { return 8 * int(s.size()); }

    // Images. A new image gets the handle at its centre while automatic
    // centring is on, at its top-left corner otherwise.
    void setautomidhandle(bool on) { automidhandle = on; }
    Image createimage(int width, int height, int frames = 1) const;
    // Decodes a PNG held in memory into a one-frame image; throws
    // std::runtime_error with a clear message when the bytes are no PNG.
    Image loadpng(std::span<const unsigned char> bytes) const;
    // Copies the back-buffer rectangle at (x, y) of the image's frame size into
    // one frame; pure black becomes transparent.
    void grab(Image& image, int x, int y, int frame = 0) const;

private:
    static int clampchannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
    void noteread(int top, int bottom) const;
    // Rows y0..y1-1 of the screen, about to be drawn: those outside the
    // drawn rows become out of date, and the rest are the ones to draw.
    void drawing(int& y0, int& y1);
    void markoutofdate(int y0, int y1);

    struct State {
        Blend blend = Blend::mask;
        int r = 255, g = 255, b = 255;
        float alpha = 1;
        float scalex = 1, scaley = 1;
        float rotation = 0;
    } state;
    Pixel clscolor = rgb(0, 0, 0);
    bool automidhandle = false;
    std::vector<Pixel> back;
    int drawtop = 0, drawbottom = screenheight;
    std::array<bool, screenheight> outofdate{};
    // Every row outside the drawn ones is out of date already (a cls() that
    // reached only the drawn ones came since they were chosen), so drawing
    // has no row to mark.
    bool restoutofdate = false;
    mutable bool outofdateread = false;
};

// Pixel-exact overlap: true when an opaque pixel of one placed frame covers the
// same destination pixel as an opaque pixel of the other, by the rule above.
bool imagesoverlap(const Image& a, int aframe, Placement pa, const Image& b, int bframe, Placement pb);

// Writes the back buffer to a PNG file so that a person can look at a frame.
bool savepng(const Renderer& renderer, const char* path);

} // namespace plat
