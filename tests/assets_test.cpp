// The two pictures compiled into the program: their PNG form, and that the
// sprite sheet holds every frame the game cuts from it where the game cuts it,
// ringed by its outline, visible, animated where it should be, and without
// see-through holes in the solid sprites.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/assets.h"
#include "platform/render/render.h"

namespace {

using plat::Image;
using plat::Pixel;
using plat::rgb;

// The ring test wants a frame's own outline colour around it, while the inside-edge test takes
// this colour and digitoutline alike as outline, whichever cell it looks at.
constexpr Pixel celloutline = rgb(190, 27, 1);
constexpr Pixel digitoutline = rgb(126, 0, 0);
// A marker for a cell without a ring: the ring test passes such a cell by and never looks for this
// value in the sheet.
constexpr Pixel nooutline = 0;

// Frame k of a picture is the sheet rectangle at (x + k * (w + 1), y).
// `animated`: every frame differs from the others. `solid`: no black pocket
// may be enclosed by the picture (it would be a hole in the sprite).
struct Cell {
    const char* name;
    // x and y are the first pixel of the picture itself, so the outline lies at x - 1 and y - 1.
    // Both must be at least 1 in an outlined cell, or the ring test would read outside the sheet.
    int w, h, frames, x, y;
    Pixel outline;
    bool animated;
    bool solid;
};
// The count must match the rows: a spare entry would be zeroed, with no frames, and every loop
// would pass over it unseen. The ship must stay first, as its exhaust test takes cells[0].
constexpr std::array<Cell, 15> cells{{
    {"shipimage", 36, 58, 4, 1, 1, celloutline, true, true},
    {"beeimage", 61, 43, 3, 1, 62, celloutline, true, true},
    {"splatimage", 61, 45, 7, 1, 261, celloutline, true, false},
    {"pointsimage", 35, 10, 8, 1, 309, celloutline, true, false},
    {"zoneimage", 158, 99, 3, 1, 322, nooutline, true, false},
    {"laserimage", 7, 26, 1, 151, 1, celloutline, false, true},
    {"dotimage", 10, 10, 1, 177, 1, celloutline, false, true},
    {"titleimage", 352, 110, 1, 1, 109, celloutline, false, false},
    {"promptimage", 404, 18, 1, 230, 222, celloutline, false, false},
    {"getreadyimage", 160, 47, 1, 191, 56, celloutline, false, false},
    {"bonusroundimage", 178, 41, 1, 408, 1, celloutline, false, false},
    {"wavecompleteimage", 213, 52, 1, 408, 45, celloutline, false, false},
    {"gameoverimage", 164, 47, 1, 399, 100, celloutline, false, false},
    {"captionimage", 84, 21, 3, 151, 30, celloutline, true, false},
    {"digitimage", 16, 16, 10, 223, 1, digitoutline, true, true},
}};

// Rows of the ship above this are the same in every exhaust frame.
constexpr int shipsteadyrows = 16;

std::uint32_t bigendian(std::span<const unsigned char> b, size_t at)
{
    // The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit. Bytes 0, 0, 2, 125 give 2 * 256 + 125 = 637. The caller makes sure
    // that at + 3 is inside the span, which does not check.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Embedded {
    const char* name;
    std::span<const unsigned char> bytes;
    // The size the header must state, written out here rather than taken from the picture.
    std::uint32_t width, height;
};

TEST(Assets, BothPicturesAreEightBitRgbWithoutAlphaOrInterlace)
{
    const Embedded pictures[] = {{"spritesheet", assets::spritesheetpng, 637, 423},
                                 {"logo", assets::logopng, 420, 236}};
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Embedded& p : pictures) {
        SCOPED_TRACE(p.name);
        // 33 bytes are the signature (8) and the whole header chunk: length 4, type 4, data 13,
        // checksum 4. The fixed offsets below rely on it, so a shorter picture ends the test here.
        ASSERT_GE(p.bytes.size(), 33u);
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), p.bytes.begin()));
        EXPECT_EQ(bigendian(p.bytes, 8), 13u);
        EXPECT_EQ(std::string(p.bytes.begin() + 12, p.bytes.begin() + 16), "IHDR");
        EXPECT_EQ(bigendian(p.bytes, 16), p.width);
        EXPECT_EQ(bigendian(p.bytes, 20), p.height);
        EXPECT_EQ(p.bytes[24], 8) << "bit depth";
        EXPECT_EQ(p.bytes[25], 2) << "colour type: RGB without alpha";
        EXPECT_EQ(p.bytes[28], 0) << "interlace";
    }
}

TEST(Assets, LogoDecodesWithVisibleArtOnBlack)
{
    const Image logo = plat::Renderer().loadpng(assets::logopng);
    ASSERT_EQ(logo.width, 420);
    ASSERT_EQ(logo.height, 236);
    int opaque = 0;
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x)
            opaque += logo.opaque(0, x, y);
    // A tenth of 420 * 236 = 99120 pixels: more than 9912 must be opaque, so a picture decoded as
    // nearly all black fails.
    EXPECT_GT(opaque, logo.width * logo.height / 10);
    EXPECT_FALSE(logo.opaque(0, 0, 0)) << "the logo stands on black";
}

// The sheet is decoded once, before the first of these tests, and shared by them all; they only
// read it, so their order does not matter.
class Sheet : public testing::Test {
protected:
    static void SetUpTestSuite() { sheet = new Image(plat::Renderer().loadpng(assets::spritesheetpng)); }
    static void TearDownTestSuite()
    {
        delete sheet;
        sheet = nullptr;
    }

    static Pixel colour(int x, int y) { return sheet->at(0, x, y); }
    static bool opaque(int x, int y) { return sheet->opaque(0, x, y); }
    // The step is w + 1 because neighbouring frames share one outline column. For captionimage (x
    // 151, w 84) the frames start at 151, 236 and 321.
    static int left(const Cell& c, int k) { return c.x + k * (c.w + 1); }

    // The pixels of frame k, row by row (transparent ones as 0).
    static std::vector<Pixel> frame(const Cell& c, int k, int rows)
    {
        // Every frame of a cell gives its pixels in the same order and number, so comparing two
        // results compares the frames place by place. A smaller `rows` limits that to the top of
        // the picture.
        std::vector<Pixel> out;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < c.w; ++x)
                out.push_back(colour(left(c, k) + x, c.y + y));
        return out;
    }

    static Image* sheet;
};
Image* Sheet::sheet = nullptr;

TEST_F(Sheet, HasTheSheetSize)
{
    EXPECT_EQ(sheet->width, 637);
    EXPECT_EQ(sheet->height, 423);
}

TEST_F(Sheet, OutlinesRingEveryFrameFromOutside)
{
    for (const Cell& c : cells) {
        if (c.outline == nooutline)
            continue;
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(k));
            // x1 and y1 are the last pixels inside. Ship frame 0 spans x 1 to 36 and y 1 to 58, so
            // its ring is at x 0 and 37, y 0 and 59; column 37 is also the left side of frame 1.
            const int x0 = left(c, k), y0 = c.y, x1 = x0 + c.w - 1, y1 = y0 + c.h - 1;
            for (int x = x0 - 1; x <= x1 + 1; ++x) {
                EXPECT_EQ(colour(x, y0 - 1), c.outline) << "above, x " << x;
                EXPECT_EQ(colour(x, y1 + 1), c.outline) << "below, x " << x;
            }
            for (int y = y0 - 1; y <= y1 + 1; ++y) {
                EXPECT_EQ(colour(x0 - 1, y), c.outline) << "left, y " << y;
                EXPECT_EQ(colour(x1 + 1, y), c.outline) << "right, y " << y;
            }
        }
    }
}

// The art may use the outline colour, but no edge row or column of a frame
// may be an outline line: that would be an outline drawn one pixel inside.
TEST_F(Sheet, NoOutlineRunsAlongTheInsideOfAFrame)
{
    for (const Cell& c : cells) {
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(k));
            const int x0 = left(c, k), y0 = c.y, x1 = x0 + c.w - 1, y1 = y0 + c.h - 1;
            // Walks n pixels from (ax, ay) in steps of (dx, dy); one pixel of another colour is
            // enough to clear the edge.
            auto line = [&](int ax, int ay, int dx, int dy, int n) {
                for (int i = 0; i < n; ++i) {
                    Pixel p = colour(ax + i * dx, ay + i * dy);
                    if (p != celloutline && p != digitoutline)
                        return false;
                }
                return true;
            };
            EXPECT_FALSE(line(x0, y0, 1, 0, c.w)) << "top row";
            EXPECT_FALSE(line(x0, y1, 1, 0, c.w)) << "bottom row";
            EXPECT_FALSE(line(x0, y0, 0, 1, c.h)) << "left column";
            EXPECT_FALSE(line(x1, y0, 0, 1, c.h)) << "right column";
        }
    }
}

TEST_F(Sheet, EveryFrameShowsSomething)
{
    for (const Cell& c : cells) {
        for (int k = 0; k < c.frames; ++k) {
            int shown = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    shown += opaque(left(c, k) + x, c.y + y);
            EXPECT_GT(shown, 8) << c.name << " frame " << k;
        }
    }
}

TEST_F(Sheet, AnimatedPicturesHaveNoTwoFramesAlike)
{
    for (const Cell& c : cells) {
        if (!c.animated)
            continue;
        for (int a = 0; a < c.frames; ++a)
            for (int b = a + 1; b < c.frames; ++b)
                EXPECT_NE(frame(c, a, c.h), frame(c, b, c.h)) << c.name << " frames " << a << " and " << b;
    }
}

TEST_F(Sheet, ShipFramesDifferOnlyInTheExhaust)
{
    const Cell& ship = cells[0];
    // Stops the test if the table was reordered, before another picture is held to the ship's
    // rule.
    ASSERT_STREQ(ship.name, "shipimage");
    for (int k = 1; k < ship.frames; ++k)
        EXPECT_EQ(frame(ship, k, shipsteadyrows), frame(ship, 0, shipsteadyrows)) << "frame " << k;
}

// Flood the transparent pixels from the frame's border; any left unreached
// lie enclosed in the sprite, and would show the stars through it.
TEST_F(Sheet, SolidSpritesHaveNoEnclosedHoles)
{
    for (const Cell& c : cells) {
        if (!c.solid)
            continue;
        for (int k = 0; k < c.frames; ++k) {
            const int x0 = left(c, k);
            // One flag per pixel of the frame, as char because visit takes a reference to an
            // element, which vector<bool> could not give as a char&.
            std::vector<char> reached(size_t(c.w) * c.h, 0);
            std::vector<std::pair<int, int>> todo;
            // Takes coordinates within the frame. The bounds come first, keeping the flood out of
            // the outline and the next frame. A pixel is marked when it is queued, so it is queued
            // once at most and the flood ends.
            auto visit = [&](int x, int y) {
                if (x < 0 || y < 0 || x >= c.w || y >= c.h)
                    return;
                char& r = reached[size_t(y) * c.w + x];
                if (!r && !opaque(x0 + x, c.y + y)) {
                    r = 1;
                    todo.emplace_back(x, y);
                }
            };
            for (int x = 0; x < c.w; ++x) {
                visit(x, 0);
                visit(x, c.h - 1);
            }
            for (int y = 0; y < c.h; ++y) {
                visit(0, y);
                visit(c.w - 1, y);
            }
            while (!todo.empty()) {
                // A copy, as the pop and the visits that may grow the vector would leave a
                // reference dangling.
                auto [x, y] = todo.back();
                todo.pop_back();
                // Only the four sides are followed, so a pocket that touches the outside merely at
                // a corner still counts as a hole.
                visit(x + 1, y);
                visit(x - 1, y);
                visit(x, y + 1);
                visit(x, y - 1);
            }
            int holes = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    holes += !opaque(x0 + x, c.y + y) && !reached[size_t(y) * c.w + x];
            EXPECT_EQ(holes, 0) << c.name << " frame " << k;
        }
    }
}

} // namespace
