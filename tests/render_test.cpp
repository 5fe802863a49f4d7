// The software renderer: blend modes, placement of frames on the pixel grid,
// the font, clipping, the overlap tests, grabbing and PNG in and out.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/render/overlap.h"
#include "platform/render/render.h"

namespace {

using plat::Blend;
using plat::Image;
using plat::Placement;
using plat::Pixel;
using plat::Renderer;
using plat::rgb;

constexpr Pixel background = rgb(10, 20, 30);

// A frame whose every pixel tells where it came from: (x + 1, y + 1, 200).
Image ramp(const Renderer& r, int w, int h)
{
    Image image = r.createimage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.set(0, x, y, rgb(x + 1, y + 1, 200));
    return image;
}

Image filled(const Renderer& r, int w, int h, Pixel colour)
{
    Image image = r.createimage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.set(0, x, y, colour);
    return image;
}

// Builds a one-frame image from rows of characters: '.' is transparent, any
// other letter is a colour of its own.
Image picture(const Renderer& r, const std::vector<std::string>& rows)
{
    Image image = r.createimage(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.set(0, x, y, rows[y][x] == '.' ? 0 : rgb(rows[y][x], 1, 1));
    return image;
}

// The screen rectangle from (x, y), w x h, as rows of characters: '.' where
// the background shows, the letter of the picture() colour elsewhere.
std::vector<std::string> screenrows(const Renderer& r, int x, int y, int w, int h)
{
    std::vector<std::string> rows;
    for (int j = y; j < y + h; ++j) {
        std::string row;
        for (int i = x; i < x + w; ++i)
            row += r.pixel(i, j) == background ? '.' : char(r.pixel(i, j) >> 16 & 0xff);
        rows.push_back(row);
    }
    return rows;
}

Renderer cleared()
{
    Renderer r;
    r.setclscolor(10, 20, 30);
    r.cls();
    return r;
}

// The placement rule written out from its definition, in doubles: which source
// pixel lands on destination pixel (i, j). Only for quarter turns, where the
// cosine and sine are exact.
std::optional<std::pair<int, int>> sourceof(const Image& image, Placement p, int i, int j)
{
    static constexpr double cosines[4] = {1, 0, -1, 0}, sines[4] = {0, 1, 0, -1};
    int quarter = (int(p.rotation) / 90 % 4 + 4) % 4;
    double c = cosines[quarter], s = sines[quarter];
    double dx = i + 0.5 - p.x, dy = j + 0.5 - p.y;
    double u = (c * dx + s * dy) / p.scalex + image.handlex;
    double v = (-s * dx + c * dy) / p.scaley + image.handley;
    if (u < 0 || u >= image.width || v < 0 || v >= image.height)
        return std::nullopt;
    return std::pair{int(std::floor(u)), int(std::floor(v))};
}

struct Extent {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    long count = 0;
};

// Where the screen differs from the background.
Extent drawnextent(const Renderer& r)
{
    Extent e;
    for (int j = 0; j < plat::screenheight; ++j) {
        for (int i = 0; i < plat::screenwidth; ++i) {
            if (r.pixel(i, j) == background)
                continue;
            e.x0 = std::min(e.x0, i);
            e.x1 = std::max(e.x1, i);
            e.y0 = std::min(e.y0, j);
            e.y1 = std::max(e.y1, j);
            ++e.count;
        }
    }
    return e;
}

TEST(Render, BlendModesTintAndAlpha)
{
    struct Case {
        const char* what;
        Blend blend;
        float alpha;
        int tr, tg, tb;
        Pixel source; // 0: a transparent pixel
        Pixel expected;
    };
    const Pixel src = rgb(200, 100, 50);
    const Case cases[] = {
        {"mask replaces", Blend::mask, 1, 255, 255, 255, src, src},
        {"mask ignores alpha", Blend::mask, 0.25f, 255, 255, 255, src, src},
        {"mask skips transparent", Blend::mask, 1, 255, 255, 255, 0, background},
        {"solid replaces", Blend::solid, 0.25f, 255, 255, 255, src, src},
        {"solid draws transparent as black", Blend::solid, 1, 255, 255, 255, 0, rgb(0, 0, 0)},
        {"alpha half", Blend::alpha, 0.5f, 255, 255, 255, src, rgb(105, 60, 40)},
        {"alpha skips transparent", Blend::alpha, 0.5f, 255, 255, 255, 0, background},
        {"alpha 0 draws nothing", Blend::alpha, 0, 255, 255, 255, src, background},
        {"alpha below 0 draws nothing", Blend::alpha, -1, 255, 255, 255, src, background},
        {"alpha above 1 is 1", Blend::alpha, 3, 255, 255, 255, src, src},
        {"tint multiplies", Blend::mask, 1, 255, 128, 0, src, rgb(200, 50, 0)},
        {"tint then alpha", Blend::alpha, 0.5f, 0, 255, 255, src, rgb(5, 60, 40)},
        {"tint on solid black", Blend::solid, 1, 0, 255, 255, 0, rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Renderer r = cleared();
        Image dot = r.createimage(1, 1);
        dot.set(0, 0, 0, c.source);
        r.setblend(c.blend);
        r.setalpha(c.alpha);
        r.setcolor(c.tr, c.tg, c.tb);
        r.drawimage(dot, 7, 9);
        EXPECT_EQ(r.pixel(7, 9), c.expected) << c.what;
        EXPECT_EQ(drawnextent(r).count, r.pixel(7, 9) != background) << c.what;
    }
}

// Rows are painted several pixels at a time where the processor allows it,
// the rest one by one: every channel value, with and without a tint, at
// alphas from nearly nothing to nearly everything, over a varied background,
// with rows cut short at the screen's edge so that every remainder is met,
// must come out as the one-pixel arithmetic says.
TEST(Render, BlendingEveryChannelValueFollowsTheArithmetic)
{
    constexpr int w = 256, h = 3;
    Renderer r;
    Image under = r.createimage(w, h), over = r.createimage(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            under.set(0, x, y, rgb((x * 7 + y) & 255, 255 - x, (x * 13) & 255));
            over.set(0, x, y, (x + y) % 9 == 4 ? 0 : rgb(x, (x * 5 + y * 40) & 255, 255 - x));
        }
    }
    struct Tint {
        int r, g, b;
    };
    const Tint tints[] = {{255, 255, 255}, {0, 150, 250}, {37, 255, 1}, {254, 128, 77}};
    const float alphas[] = {1, 0.5f, 0.2f, 0.999f, 0.004f, 0.7f};
    auto channel = [](Pixel p, int shift) { return int(p >> shift & 0xff); };
    for (const Tint& t : tints) {
        for (float alpha : alphas) {
            for (int left : {20, plat::screenwidth - w + 1, plat::screenwidth - w + 2, plat::screenwidth - w + 3}) {
                r.setblend(Blend::solid);
                r.setcolor(255, 255, 255);
                r.drawimage(under, float(left), 10);
                r.setblend(alpha < 1 ? Blend::alpha : Blend::mask);
                r.setalpha(alpha);
                r.setcolor(t.r, t.g, t.b);
                r.drawimage(over, float(left), 10);
                int weight = int(std::lround(alpha * 256)), mismatches = 0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w && left + x < plat::screenwidth; ++x) {
                        Pixel s = over.at(0, x, y), d = under.at(0, x, y), expected = d;
                        if (s != 0) {
                            expected = 0xff000000u;
                            const int shifts[] = {16, 8, 0}, tint[] = {t.r, t.g, t.b};
                            for (int c = 0; c < 3; ++c) {
                                int painted = channel(s, shifts[c]) * tint[c] / 255;
                                int mixed = (painted * weight + channel(d, shifts[c]) * (256 - weight)) >> 8;
                                expected |= Pixel(alpha < 1 ? mixed : painted) << shifts[c];
                            }
                        }
                        mismatches += r.pixel(left + x, 10 + y) != expected;
                    }
                }
                EXPECT_EQ(mismatches, 0) << "tint " << t.r << "," << t.g << "," << t.b << " alpha " << alpha
                                         << " at " << left;
            }
        }
    }
}

TEST(Render, ShapesAndTextFollowTheBlendMode)
{
    struct Case {
        Blend blend;
        float alpha;
        Pixel expected;
    };
    const Case cases[] = {
        {Blend::mask, 0.5f, rgb(250, 0, 100)},
        {Blend::solid, 0.5f, rgb(250, 0, 100)},
        {Blend::alpha, 0.5f, rgb(130, 10, 65)},
        {Blend::alpha, 0, background},
    };
    for (const Case& c : cases) {
        Renderer r = cleared();
        r.setblend(c.blend);
        r.setalpha(c.alpha);
        r.setcolor(250, 0, 100);
        r.plot(3, 4);
        r.rect(20, 30, 5, 6);
        r.text(100, 100, "|");
        EXPECT_EQ(r.pixel(3, 4), c.expected);
        EXPECT_EQ(r.pixel(20, 30), c.expected);
        EXPECT_EQ(r.pixel(24, 35), c.expected);
        EXPECT_EQ(r.pixel(25, 35), background);
        EXPECT_EQ(r.pixel(24, 36), background);
        EXPECT_EQ(r.pixel(103, 107), c.expected); // the bar of '|'
        long drawn = c.expected == background ? 0 : 1 + 30 + 12;
        EXPECT_EQ(drawnextent(r).count, drawn);
    }
}

// Unrotated frames take the row-copy path, turned and scaled frames the
// stepping path: both must give exactly the pixels the placement rule names.
TEST(Render, FramesLandWhereThePlacementRuleSays)
{
    const Placement cases[] = {
        {100, 100},          {100.5f, 100.5f},        {100.25f, 99.75f},       {-20, 7},
        {630, 470},          {100, 100, 90},          {100, 100, 180},         {100.5f, 100, 270},
        {100, 100, -90},     {100, 100, 720},         {100, 100, 0, 2, 2},     {100, 100, 0, 0.5f, 0.5f},
        {100, 100, 0, -1, 1}, {100, 100, 90, 2, 4},   {100.5f, 100.5f, 180, 1, 0.5f},
    };
    Renderer r = cleared();
    r.setautomidhandle(true);
    Image bee = ramp(r, 61, 43);
    for (const Placement& p : cases) {
        r.cls();
        r.setrotation(p.rotation);
        r.setscale(p.scalex, p.scaley);
        r.drawimage(bee, p.x, p.y);
        int mismatches = 0;
        for (int j = 0; j < plat::screenheight; ++j) {
            for (int i = 0; i < plat::screenwidth; ++i) {
                auto s = sourceof(bee, p, i, j);
                mismatches += r.pixel(i, j) != (s ? bee.at(0, s->first, s->second) : background);
            }
        }
        EXPECT_EQ(mismatches, 0) << "at " << p.x << "," << p.y << " turned " << p.rotation << " scaled "
                                 << p.scalex << "," << p.scaley;
    }
}

TEST(Render, HalfPixelHandleCoversWholePixelsOnce)
{
    struct Case {
        float x, y, rotation;
        int x0, y0, x1, y1;
    };
    // The frame spans 61 x 43 around its handle; pixel centres on its edge go
    // to the left and top sides, which a quarter turn carries to other sides.
    const Case cases[] = {
        {100, 100, 0, 69, 78, 129, 120},
        {100.5f, 100.5f, 0, 70, 79, 130, 121},
        {100, 100, 90, 79, 69, 121, 129},
        {100, 100, 180, 70, 79, 130, 121},
    };
    Renderer r = cleared();
    r.setautomidhandle(true);
    Image bee = filled(r, 61, 43, rgb(255, 255, 255));
    EXPECT_EQ(bee.handlex, 30.5f);
    EXPECT_EQ(bee.handley, 21.5f);
    for (const Case& c : cases) {
        r.cls();
        r.setrotation(c.rotation);
        r.drawimage(bee, c.x, c.y);
        Extent e = drawnextent(r);
        EXPECT_EQ(e.x0, c.x0);
        EXPECT_EQ(e.y0, c.y0);
        EXPECT_EQ(e.x1, c.x1);
        EXPECT_EQ(e.y1, c.y1);
        EXPECT_EQ(e.count, 61 * 43) << "a gap or a doubled row at " << c.x << " turned " << c.rotation;
    }
}

TEST(Render, QuarterTurnsAreClockwiseAndScaleRepeatsPixels)
{
    Renderer r = cleared();
    Image frame = picture(r, {"ABC", "DEF"});
    r.setrotation(90);
    r.drawimage(frame, 10, 10);
    EXPECT_EQ(screenrows(r, 7, 9, 4, 5), (std::vector<std::string>{"....", ".DA.", ".EB.", ".FC.", "...."}));

    r.cls();
    r.setrotation(180);
    r.drawimage(frame, 10, 10);
    EXPECT_EQ(screenrows(r, 6, 7, 5, 4), (std::vector<std::string>{".....", ".FED.", ".CBA.", "....."}));

    r.cls();
    r.setrotation(0);
    r.setscale(2, 3);
    r.drawimage(frame, 10, 10);
    EXPECT_EQ(screenrows(r, 10, 10, 7, 7),
              (std::vector<std::string>{"AABBCC.", "AABBCC.", "AABBCC.", "DDEEFF.", "DDEEFF.", "DDEEFF.", "......."}));

    r.cls();
    r.setscale(0, 1);
    r.drawimage(frame, 10, 10);
    r.setscale(1, 0);
    r.drawimage(frame, 10, 10);
    EXPECT_EQ(drawnextent(r).count, 0);
}

TEST(Render, EverythingClipsAtEveryEdge)
{
    Renderer r = cleared();
    r.setautomidhandle(true);
    Image bee = ramp(r, 61, 43);
    // Half off each edge and each corner, turned and not: whatever shows must
    // be what the rule places, and nothing may be written outside the buffer
    // (the sanitizer build watches that).
    const Placement edges[] = {{0, 240}, {640, 240}, {320, 0}, {320, 480}, {0, 0}, {640, 480}};
    for (float rotation : {0.0f, 90.0f, 33.0f}) {
        for (Placement p : edges) {
            p.rotation = rotation;
            r.cls();
            r.setrotation(rotation);
            r.drawimage(bee, p.x, p.y);
            if (rotation == 33.0f)
                continue;
            for (int j = 0; j < plat::screenheight; j += 7)
                for (int i = 0; i < plat::screenwidth; i += 3) {
                    auto s = sourceof(bee, p, i, j);
                    ASSERT_EQ(r.pixel(i, j), s ? bee.at(0, s->first, s->second) : background);
                }
        }
    }
    // Far away, huge, tiny and wild values draw nothing or fill the screen,
    // and never reach outside it.
    r.cls();
    for (float big : {1e6f, -1e6f, 3e38f, -3e38f}) {
        r.setrotation(0);
        r.setscale(1, 1);
        r.drawimage(bee, big, 100);
        r.drawimage(bee, 100, big);
        r.setscale(1e-9f, 1e-9f);
        r.drawimage(bee, 100, 100);
        r.setscale(1e-9f, 1e9f);
        r.drawimage(bee, 100, 100);
        r.setrotation(big);
        r.setscale(1, 1);
        r.drawimage(bee, 100, 100);
    }
    for (int far : {INT_MIN, -1000000, 1000000, INT_MAX}) {
        r.plot(far, 5);
        r.plot(5, far);
        r.text(far, 5, "far away");
        r.text(5, far, "far away");
    }
    r.setrotation(0);
    r.rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    r.rect(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX);
    r.rect(600, 400, INT_MAX, INT_MAX);
    EXPECT_EQ(r.pixel(639, 479), rgb(255, 255, 255));
    r.cls();
    r.setscale(1e5f, 1e5f);
    Image quarters = picture(r, {"AB", "CD"});
    r.drawimage(quarters, 320, 240);
    EXPECT_EQ(screenrows(r, 0, 0, 1, 1)[0], "A");
    EXPECT_EQ(screenrows(r, 639, 0, 1, 1)[0], "B");
    EXPECT_EQ(screenrows(r, 0, 479, 1, 1)[0], "C");
    EXPECT_EQ(screenrows(r, 639, 479, 1, 1)[0], "D");
}

TEST(Render, TextIsPlacedByItsTopLeftCornerAndAdvancesEightPixels)
{
    EXPECT_EQ(Renderer::textwidth(""), 0);
    EXPECT_EQ(Renderer::textwidth("** Paused **"), 96);

    Renderer r = cleared();
    r.text(40, 60, "HI");
    Extent e = drawnextent(r);
    // Capitals stand on rows 2..12 of the cell and leave its last column free.
    EXPECT_EQ(e.y0, 62);
    EXPECT_EQ(e.y1, 72);
    EXPECT_GE(e.x0, 40);
    EXPECT_LE(e.x1, 54);
    EXPECT_EQ(r.pixel(40, 62), rgb(255, 255, 255)); // the left stem of H
    EXPECT_EQ(r.pixel(48, 62), background);          // the top bar of I starts a pixel in

    // A code outside the font is blank but still takes its place; a text cut
    // by the screen edge shows the rest of the same pixels.
    Renderer moved = cleared();
    moved.text(32, 60, "\x01HI\x80");
    EXPECT_EQ(screenrows(moved, 40, 60, 24, 16), screenrows(r, 40, 60, 24, 16));
    Renderer cut = cleared();
    cut.text(-3, -5, "HI");
    EXPECT_EQ(screenrows(cut, 0, 0, 13, 11), screenrows(r, 43, 65, 13, 11));

    // Every printable code has ink below the cell's top row, so that lines
    // of text never touch; the space has none.
    Renderer cell = cleared();
    for (int code = 32; code < 127; ++code) {
        cell.cls();
        cell.text(0, 0, std::string(1, char(code)));
        std::vector<std::string> rows = screenrows(cell, 0, 0, 8, 16);
        long ink = 0;
        for (const std::string& row : rows)
            ink += std::count_if(row.begin(), row.end(), [](char c) { return c != '.'; });
        EXPECT_EQ(ink > 0, code != ' ') << "code " << code;
        EXPECT_EQ(rows[0], "........") << "code " << code;
    }
}

TEST(Render, OverlapAtTouchingAndOnePixelApart)
{
    Renderer r;
    r.setautomidhandle(true);
    Image square = filled(r, 10, 10, rgb(1, 2, 3));
    Image bee = filled(r, 61, 43, rgb(1, 2, 3));
    Image bar = filled(r, 20, 2, rgb(1, 2, 3));
    Image ring = picture(r, {"#####", "#...#", "#...#", "#...#", "#####"});
    Image dot = filled(r, 1, 1, rgb(1, 2, 3));
    struct Case {
        const char* what;
        const Image& a;
        Placement pa;
        const Image& b;
        Placement pb;
        bool overlap;
    };
    const Case cases[] = {
        {"squares sharing a column", square, {100, 100}, square, {109, 100}, true},
        {"squares side by side", square, {100, 100}, square, {110, 100}, false},
        {"squares a pixel apart", square, {100, 100}, square, {111, 100}, false},
        {"squares sharing a row", square, {100, 100}, square, {100, 109}, true},
        {"squares corner to corner", square, {100, 100}, square, {109, 109}, true},
        {"squares diagonal, touching", square, {100, 100}, square, {110, 110}, false},
        {"half handles: bee and square touching", bee, {100, 100}, square, {135, 100}, false},
        {"half handles: sharing a column", bee, {100, 100}, square, {134, 100}, true},
        {"off the screen", square, {-500, -500}, square, {-491, -500}, true},
        {"inside the hole of a ring", ring, {50, 50}, dot, {50.5f, 50.5f}, false},
        {"on the rim of a ring", ring, {50, 50}, dot, {47.5f, 50.5f}, true},
        {"upright bar sharing a column with a square", bar, {100, 100, 90}, square, {105, 100}, true},
        {"upright bar beside a square", bar, {100, 100, 90}, square, {106, 100}, false},
        {"bar beside a square", bar, {100, 100}, square, {100, 106}, false},
        {"bar stretched to reach it", bar, {100, 100, 0, 1, 2}, square, {100, 106}, true},
        {"bar shrunk away", bar, {100, 100, 0, 0.5f, 1}, square, {110, 100}, false},
        {"scale 0 never overlaps", square, {100, 100, 0, 0, 1}, square, {100, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::imagesoverlap(c.a, 0, c.pa, c.b, 0, c.pb), c.overlap) << c.what;
        EXPECT_EQ(plat::imagesoverlap(c.b, 0, c.pb, c.a, 0, c.pa), c.overlap) << c.what << ", swapped";
    }
}

// A one-pixel probe at the centre of each pixel overlaps a placed frame
// exactly where drawing that frame paints, at any angle and scale.
TEST(Render, OverlapAgreesWithDrawing)
{
    Renderer r = cleared();
    r.setautomidhandle(true);
    Image ring = picture(r, {"..###..", ".#...#.", "#.....#", "#..#..#", "#.....#", ".#...#.", "..###.."});
    // Wide enough that drawing steps through it in 64 bits, not 32.
    Image comb = r.createimage(150, 5);
    for (int y = 0; y < comb.height; ++y)
        for (int x = 0; x < comb.width; ++x)
            comb.set(0, x, y, (x * 3 + y) % 7 < 3 ? rgb(255, 255, 255) : 0);
    comb.handlex = 75;
    comb.handley = 2.5f;
    Image probe = r.createimage(1, 1);
    probe.set(0, 0, 0, rgb(255, 255, 255));
    struct Case {
        const Image& image;
        Placement p;
    };
    const Case cases[] = {
        {ring, {50, 50}},
        {ring, {50.3f, 49.8f, 37, 1.3f, 2.1f}},
        {ring, {50, 50, 200, -1.5f, 0.8f}},
        {ring, {50.5f, 50, 90, 3, 3}},
        {ring, {50.2f, 50.7f, 301.5f, 4.3f, 4.3f}},
        {ring, {50, 50, 12, 0.4f, 0.7f}},
        {ring, {2.3f, 3.6f, 133, 3, 2}},   // cut by the screen's top-left corner
        {comb, {50, 50, 0, 0.6f, 0.6f}},
        {comb, {50.4f, 49.1f, 17, 0.5f, 3}},
        {comb, {10.5f, 50, 263, 0.3f, 0.9f}},
        {comb, {-3.2f, 40, 181, 0.5f, -0.5f}}, // cut by the screen's left edge
    };
    for (const Case& c : cases) {
        const Placement& p = c.p;
        r.cls();
        r.setrotation(p.rotation);
        r.setscale(p.scalex, p.scaley);
        r.drawimage(c.image, p.x, p.y);
        for (int j = 0; j < 100; ++j)
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(plat::imagesoverlap(c.image, 0, p, probe, 0, {i + 0.5f, j + 0.5f}), r.pixel(i, j) != background)
                    << "pixel " << i << "," << j << " turned " << p.rotation << " scaled " << p.scalex << ","
                    << p.scaley;
    }
}

// Thousands of frames placed every way a game may place them, drawn and
// tested for overlap, give the pixels and answers pinned here, which the
// renderer gave before its placement was last reworked. The placement rule
// decides every pixel to the bit, so any change in how a frame is set up,
// clipped or walked shows here, at whichever placement it happens.
TEST(Render, ManyPlacementsGiveThePinnedPixels)
{
    Renderer maker;
    maker.setautomidhandle(true);
    // A ragged bee-sized frame with holes, one wider than 128 pixels (walked
    // in 64 bits), a debris-sized star and a single pixel.
    std::vector<Image> frames;
    for (auto [w, h] : {std::pair{41, 29}, {150, 7}, {9, 8}, {1, 1}}) {
        Image image = maker.createimage(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (w == 1 || ((x * y + x) % 7 != 0 && std::abs(2 * x - w) + std::abs(2 * y - h) < w + h - 4))
                    image.set(0, x, y, rgb(x * 5 + 1, y * 7 + 1, 60 + w));
        frames.push_back(image);
    }
    frames[0].handlex = 13.25f;
    std::uint64_t dice = 5;
    auto roll = [&dice](int n) { return int((dice = dice * 6364136223846793005ull + 1442695040888963407ull) >> 33) % n; };
    auto placement = [&roll] {
        // Turns of every size, whole quarter turns, far past a whole turn and
        // backwards; scales down to a debris bit's, up to four, mirrored and
        // squashed; places off every edge.
        const float rotation = roll(5) == 0 ? float(90 * (roll(16) - 8)) : float(roll(720000) - 360000) / 100;
        const float scalex = float(roll(400) + 5) / 100 * (roll(6) == 0 ? -1.f : 1.f);
        const float scaley = roll(3) == 0 ? scalex : float(roll(400) + 5) / 100;
        return Placement{float(roll(800 * 64) - 80 * 64) / 64, float(roll(640 * 64) - 80 * 64) / 64, rotation, scalex,
                         scaley};
    };
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    auto mix = [&hash](std::uint64_t word) { hash = (hash ^ word) * 1099511628211ull; };
    Renderer r = cleared();
    for (int k = 0; k < 4000; ++k) {
        const Image& image = frames[size_t(roll(4))];
        const Placement p = placement();
        r.setblend(std::array{Blend::mask, Blend::solid, Blend::alpha}[size_t(roll(3))]);
        r.setalpha(float(roll(11)) / 10);
        r.setcolor(roll(256), roll(256), 255);
        r.setrotation(p.rotation);
        r.setscale(p.scalex, p.scaley);
        r.drawimage(image, p.x, p.y);
        const Image& other = frames[size_t(roll(4))];
        Placement near = placement();
        near.x = p.x + float(roll(64) - 32) / 2;
        near.y = p.y + float(roll(64) - 32) / 2;
        mix(plat::imagesoverlap(image, 0, p, other, 0, near));
        if (k % 100 == 99) {
            for (int i = 0; i < plat::screenwidth * plat::screenheight; ++i)
                mix(r.buffer()[i]);
            r.cls();
        }
    }
    EXPECT_EQ(hash, 7613107202979520078u);
}

// Drawing only some rows, as a replay being verified does, gives those rows
// exactly what drawing everything gives: every operation, at every turn,
// scale, mirror, tint and blend, cut anywhere by the rows drawn.
TEST(Render, DrawingSomeRowsGivesThoseRowsAsDrawingAll)
{
    Renderer maker;
    maker.setautomidhandle(true);
    Image holed = maker.createimage(41, 29, 2);
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < holed.height; ++y)
            for (int x = 3 * f; x < holed.width - 2; ++x)
                holed.set(f, x, y, (x * y + f) % 7 == 0 ? 0 : rgb(x * 6 + 1, y * 8 + 1, 90 + 40 * f));
    holed.handlex = 13.25f;
    std::uint64_t dice = 11;
    auto roll = [&dice](int n) { return int((dice = dice * 6364136223846793005ull + 1442695040888963407ull) >> 33) % n; };
    auto coordinate = [&roll](int range) { return float(roll(range + 160) - 80) + float(roll(8)) / 8; };

    // 600 drawings of every kind, anywhere on the screen and past its edges.
    std::vector<std::function<void(Renderer&)>> drawings;
    for (int k = 0; k < 600; ++k) {
        const Blend blend = std::array{Blend::mask, Blend::solid, Blend::alpha}[size_t(roll(3))];
        const float alpha = float(roll(11)) / 10, rotation = roll(4) == 0 ? float(90 * roll(8)) : float(roll(7200)) / 10;
        const float scalex = float(roll(40) + 1) / 10 * (roll(5) == 0 ? -1.f : 1.f), scaley = float(roll(40) + 1) / 10;
        const int r = roll(256), g = roll(256), b = 55 + roll(200), kind = roll(8);
        const float x = coordinate(plat::screenwidth), y = coordinate(plat::screenheight);
        drawings.push_back([=, &holed](Renderer& to) {
            to.setblend(blend);
            to.setalpha(alpha);
            to.setcolor(r, g, b);
            to.setrotation(rotation);
            to.setscale(scalex, scaley);
            if (kind == 0)
                to.text(int(x), int(y), "Quillorb 0123");
            else if (kind == 1)
                to.rect(int(x), int(y), r, g / 4);
            else if (kind == 2)
                to.plot(int(x), int(y));
            else
                to.drawimage(holed, x, y, kind % 2);
        });
    }
    Renderer all = cleared();
    for (const auto& draw : drawings)
        draw(all);
    for (auto [top, bottom] : {std::pair{0, 8}, {8, 24}, {100, 101}, {233, 241}, {472, 480}}) {
        Renderer some = cleared();
        some.drawonly(top, bottom);
        some.cls();
        for (const auto& draw : drawings)
            draw(some);
        const Pixel* rows = some.rows(top, bottom - top);
        EXPECT_FALSE(some.readoutofdate());
        for (int j = top; j < bottom; ++j)
            for (int i = 0; i < plat::screenwidth; ++i)
                ASSERT_EQ(rows[(j - top) * plat::screenwidth + i], all.pixel(i, j)) << "pixel " << i << "," << j;
    }
}

// Drawing only rows 8..15, a row outside them is out of date once something
// would have changed it, until a cls() or a solid drawing across the whole
// row reaches it; a read of an out-of-date row is told, any other is not.
TEST(Render, AReadOfARowLeftOutOfDateIsTold)
{
    Renderer maker;
    const Image still = filled(maker, plat::screenwidth, plat::screenheight, rgb(5, 6, 7));
    Image grabbed = maker.createimage(10, 10);
    struct Case {
        const char* what;
        std::function<void(Renderer&)> draw;
        int top, count;
        bool told;
    };
    auto stillsolid = [&still](Renderer& r) {
        r.cls();
        r.drawonly(16, 24);
        r.setblend(Blend::solid);
        r.drawimage(still, 0, 0);
    };
    const Case cases[] = {
        {"nothing drawn", [](Renderer&) {}, 0, 480, false},
        {"drawn inside", [](Renderer& r) { r.rect(0, 6, 640, 12); }, 8, 8, false},
        {"a plot above", [](Renderer& r) { r.plot(5, 3); }, 0, 8, true},
        {"a plot above, rows below read", [](Renderer& r) { r.plot(5, 3); }, 16, 100, false},
        {"text across", [](Renderer& r) { r.text(0, 4, "x"); }, 16, 8, true},
        {"cleared", [](Renderer& r) { r.cls(); }, 400, 1, true},
        {"cleared, then cleared whole", [](Renderer& r) { r.cls(); r.drawonly(0, 480); r.cls(); }, 0, 480, false},
        {"a frame far below", [&still](Renderer& r) { r.setscale(0.01f, 0.01f); r.drawimage(still, 300, 400); }, 0, 300, false},
        {"a frame far below, read there", [&still](Renderer& r) { r.setscale(0.01f, 0.01f); r.drawimage(still, 300, 400); }, 390, 20, true},
        {"a still drawn solid over cleared rows", stillsolid, 16, 8, false},
        {"the same, a row below", stillsolid, 24, 1, true},
        {"the same, drawn masked", [&still](Renderer& r) {
             r.cls();
             r.drawonly(16, 24);
             r.drawimage(still, 0, 0);
         }, 16, 8, true},
        {"a grab", [&grabbed](Renderer& r) { r.cls(); r.grab(grabbed, 0, 3); }, 8, 8, true},
    };
    for (const Case& c : cases) {
        Renderer r = cleared();
        r.drawonly(8, 16);
        c.draw(r);
        r.rows(c.top, c.count);
        EXPECT_EQ(r.readoutofdate(), c.told) << c.what;
    }
}

// What a star of a game nobody sees asks before it plots anything: drawing
// outside the drawn rows changes nothing once they are out of date (after a
// clearing), but before that a drawing there must mark them.
TEST(Render, RowsOutsideTheDrawnOnesAreReachedUntilTheyAreOutOfDate)
{
    Renderer r = cleared();
    r.drawonly(8, 16);
    EXPECT_TRUE(r.reaches(0, 4));
    r.cls();
    const std::tuple<int, int, bool> rows[] = {{0, 8, false}, {16, 30, false}, {6, 9, true},
                                               {15, 20, true}, {-5, 0, false}, {479, 485, false}};
    for (auto [top, bottom, reached] : rows)
        EXPECT_EQ(r.reaches(top, bottom), reached) << top << " to " << bottom;
    r.drawonly(0, plat::screenheight);
    r.cls();
    EXPECT_FALSE(r.reaches(-5, 0));
    EXPECT_TRUE(r.reaches(470, 490));
}

TEST(Render, NewImagesAreTransparentWithTheHandleTheSwitchSays)
{
    Renderer r;
    Image corner = r.createimage(7, 5, 3);
    EXPECT_EQ(corner.handlex, 0);
    EXPECT_EQ(corner.handley, 0);
    EXPECT_EQ(corner.pixels.size(), 7u * 5 * 3);
    EXPECT_TRUE(std::all_of(corner.pixels.begin(), corner.pixels.end(), [](Pixel p) { return p == 0; }));
    r.setautomidhandle(true);
    Image centred = r.createimage(7, 5);
    EXPECT_EQ(centred.handlex, 3.5f);
    EXPECT_EQ(centred.handley, 2.5f);
}

TEST(Render, GrabTurnsPureBlackAndTheOffScreenPartTransparent)
{
    Renderer r;
    r.setcolor(0, 0, 1);
    r.plot(1, 0);
    r.setcolor(9, 8, 7);
    r.plot(2, 1);
    Image image = r.createimage(4, 3, 2);
    r.grab(image, -1, -1, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.opaque(1, x, y), (x == 2 && y == 1) || (x == 3 && y == 2)) << x << "," << y;
    EXPECT_EQ(image.at(1, 2, 1), rgb(0, 0, 1));
    EXPECT_EQ(image.at(1, 3, 2), rgb(9, 8, 7));
    EXPECT_FALSE(image.opaque(0, 2, 1)) << "another frame was touched";

    // A grabbed picture drawn solid brings the black back.
    Renderer again;
    again.setclscolor(50, 50, 50);
    again.cls();
    again.setblend(Blend::solid);
    again.drawimage(image, 1, 1, 1);
    EXPECT_EQ(again.pixel(1, 1), rgb(0, 0, 0));
    EXPECT_EQ(again.pixel(3, 2), rgb(0, 0, 1));
}

// A PNG in memory, written by libpng itself in any of its forms.
std::vector<unsigned char> encode(int w, int h, int colourtype, int depth, int interlace,
                                  const std::vector<unsigned char>& samples, const std::vector<png_color>& palette = {})
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colourtype, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    if (depth == 16)
        png_set_swap(png);
    size_t rowbytes = samples.size() / h;
    std::vector<png_bytep> rows;
    for (int y = 0; y < h; ++y)
        rows.push_back(const_cast<png_bytep>(samples.data() + y * rowbytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(Render, LoadPngGivesOneMaskedFrameInEveryForm)
{
    // Two pixels: black, and (200, 100, 50) or its nearest grey.
    struct Case {
        const char* what;
        std::vector<unsigned char> png;
        Pixel second;
    };
    const Case cases[] = {
        {"8-bit RGB", encode(2, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {0, 0, 0, 200, 100, 50}), rgb(200, 100, 50)},
        {"interlaced RGB", encode(2, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, {0, 0, 0, 200, 100, 50}),
         rgb(200, 100, 50)},
        {"16-bit RGB", encode(2, 1, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, {0, 0, 0, 0, 0, 0, 0, 200, 0, 100, 0, 50}),
         rgb(200, 100, 50)},
        {"RGB with alpha", encode(2, 1, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE, {0, 0, 0, 255, 200, 100, 50, 0}),
         rgb(200, 100, 50)},
        {"palette", encode(2, 1, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, {1, 0}, {{200, 100, 50}, {0, 0, 0}}),
         rgb(200, 100, 50)},
        {"grey", encode(2, 1, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, {0, 77}), rgb(77, 77, 77)},
        {"2-bit grey", encode(2, 1, PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, {0x30}), rgb(255, 255, 255)},
    };
    Renderer r;
    for (const Case& c : cases) {
        Image image = r.loadpng(c.png);
        EXPECT_EQ(image.width, 2) << c.what;
        EXPECT_EQ(image.height, 1) << c.what;
        EXPECT_EQ(image.frames, 1) << c.what;
        EXPECT_EQ(image.at(0, 0, 0), 0u) << c.what;
        EXPECT_EQ(image.at(0, 1, 0), c.second) << c.what;
    }
    EXPECT_EQ(r.loadpng(cases[0].png).handlex, 0);
    r.setautomidhandle(true);
    EXPECT_EQ(r.loadpng(cases[0].png).handlex, 1);
    EXPECT_EQ(r.loadpng(cases[0].png).handley, 0.5f);
}

TEST(Render, LoadPngRefusesGarbageAndTruncatedData)
{
    Renderer r;
    std::vector<unsigned char> samples(3 * 16 * 16);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = (unsigned char)(k * 37 + k / 7);
    std::vector<unsigned char> good = encode(16, 16, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, samples);
    ASSERT_NO_THROW(r.loadpng(good));

    std::vector<std::vector<unsigned char>> bad = {{}, {'h', 'e', 'l', 'l', 'o'}, std::vector<unsigned char>(100, 0x89)};
    for (size_t n : {8, 20, 33, 50, 100})
        bad.emplace_back(good.begin(), good.begin() + std::min(n, good.size() - 1));
    bad.emplace_back(good.begin(), good.end() - 1);
    std::vector<unsigned char> flipped = good;
    flipped[45] ^= 0xff; // inside the compressed rows: the checksum fails
    bad.push_back(flipped);
    // A well-formed header that claims two billion pixels a row.
    std::vector<unsigned char> huge = good;
    huge[16] = 0x7f;
    uLong crc = crc32(0, &huge[12], 17);
    for (int k = 0; k < 4; ++k)
        huge[29 + k] = (unsigned char)(crc >> (24 - 8 * k));
    bad.push_back(huge);
    auto errorof = [&r](const std::vector<unsigned char>& bytes) -> std::string {
        try {
            r.loadpng(bytes);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    for (const auto& bytes : bad)
        EXPECT_NE(errorof(bytes), "") << bytes.size() << " bytes loaded";
    EXPECT_NE(errorof(huge).find("width"), std::string::npos) << errorof(huge);
}

TEST(Render, SavePngWritesTheBackBuffer)
{
    Renderer r = cleared();
    r.setcolor(200, 100, 50);
    r.rect(10, 20, 30, 40);
    r.setcolor(0, 0, 0);
    r.plot(639, 479);
    std::string path = testing::TempDir() + "render_test_frame.png";
    ASSERT_TRUE(plat::savepng(r, path.c_str()));

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back((unsigned char)c);
    std::fclose(f);
    std::remove(path.c_str());
    Image image = r.loadpng(bytes);
    ASSERT_EQ(image.width, plat::screenwidth);
    ASSERT_EQ(image.height, plat::screenheight);
    EXPECT_EQ(image.at(0, 0, 0), background);
    EXPECT_EQ(image.at(0, 10, 20), rgb(200, 100, 50));
    EXPECT_EQ(image.at(0, 39, 59), rgb(200, 100, 50));
    EXPECT_EQ(image.at(0, 40, 59), background);
    EXPECT_FALSE(image.opaque(0, 639, 479));

    EXPECT_FALSE(plat::savepng(r, "/nonexistent-folder/frame.png"));
}

} // namespace
