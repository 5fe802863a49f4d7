// Images and where a frame of one is placed: what the renderer draws and the
// overlap test compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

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

// Where and how a frame is placed: the handle lands on (x, y), then the frame
// is scaled and rotated (degrees, clockwise on screen) about the handle.
//
// One rule places every pixel, for drawing and for overlap alike: a destination
// pixel (i, j) is covered by an image frame when the centre of that pixel,
// (i + 0.5, j + 0.5), mapped back through the drawing position, the rotation,
// the scale and the handle, lands inside the frame; the source pixel is the one
// that contains the mapped point (floor of each coordinate). So a frame whose
// handle sits at .5 and is drawn at a whole position lands exactly on whole
// pixels, with no gaps or doubled rows, and drawing and collision always agree.
struct Placement {
    float x = 0;
    float y = 0;
    float rotation = 0;
    float scalex = 1;
    float scaley = 1;
};

} // namespace plat
