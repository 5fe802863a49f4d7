// The software renderer: a 640 x 480 back buffer, the drawing state and every
// drawing operation the game uses, into all rows or some only. Frames are
// placed by the rule of platform/render/image.h.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "platform/render/image.h"

namespace plat {

constexpr int screenwidth = 640;
constexpr int screenheight = 480;

enum class Blend {
    mask,  // opaque pixels replace the screen, transparent ones are skipped
    solid, // every pixel replaces the screen, transparent ones as black; alpha ignored
    alpha, // opaque pixels: source x alpha + screen x (1 - alpha)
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

// Writes the back buffer to a PNG file so that a person can look at a frame.
bool savepng(const Renderer& renderer, const char* path);

} // namespace plat
