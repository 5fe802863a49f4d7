// The drawn frames of a scripted game, pinned by hash (tests/framescript.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/render/overlap.h"
#include "tests/framescript.h"

// When a drawing changes on purpose, the failures print the new figures.
TEST(Frames, AScriptedGameDrawsEveryFrameAsBefore)
{
    const ScriptedGame game = playscript();
    ASSERT_TRUE(game.played);
    ASSERT_EQ(game.wavetype, 2);
    for (const auto& [frame, hash] : pinnedframes)
        EXPECT_EQ(game.seen.at(frame), hash) << "frame " << frame << ": 0x" << std::hex << game.seen.at(frame);
}

// A frame's opaque rectangle and its rows' shown columns only save work: a
// frame drawn or tested through them gives what the whole frame gives, at
// every turn, scale and blend, and a frame grabbed again shows its new pixels
// wherever they lie.
TEST(Frames, TheOpaqueRectangleChangesNoPixelAndNoOverlap)
{
    plat::Renderer r;
    r.setautomidhandle(true);
    plat::Image fitted = r.createimage(31, 23, 2);
    for (auto [x, y] : {std::pair{20, 4}, {21, 4}, {22, 9}, {19, 7}})
        fitted.set(1, x, y, plat::rgb(200, 100 + x, 50 + y));
    plat::Image whole = fitted;
    whole.shown.clear();
    whole.shownrows.clear();
    ASSERT_EQ(fitted.shown[1].x0, 19);
    ASSERT_EQ(fitted.shown[1].y1, 10);

    struct Case {
        plat::Blend blend;
        float alpha, rotation, scale;
    };
    const Case cases[] = {{plat::Blend::mask, 1, 0, 1},     {plat::Blend::alpha, 0.5f, 33, 1.7f},
                          {plat::Blend::mask, 1, 90, 0.6f}, {plat::Blend::solid, 1, 200, 2.3f},
                          {plat::Blend::alpha, 1, 311, 3},  {plat::Blend::alpha, 0.5f, 0, 1}};
    plat::Image probe = r.createimage(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            probe.set(0, x, y, plat::rgb(1, 2, 3));
    for (const Case& c : cases) {
        plat::Renderer a, b;
        for (plat::Renderer* t : {&a, &b}) {
            t->setblend(c.blend);
            t->setalpha(c.alpha);
            t->setrotation(c.rotation);
            t->setscale(c.scale, c.scale);
            t->setcolor(255, 200, 255);
        }
        a.drawimage(fitted, 100.25f, 80.5f, 1);
        b.drawimage(whole, 100.25f, 80.5f, 1);
        EXPECT_TRUE(std::equal(a.buffer(), a.buffer() + plat::screenwidth * plat::screenheight, b.buffer()))
            << "turned " << c.rotation;
        for (int x = 60; x < 140; x += 3) {
            plat::Placement at{100.25f, 80.5f, c.rotation, c.scale, c.scale}, there{float(x), 78};
            EXPECT_EQ(plat::imagesoverlap(fitted, 1, at, probe, 0, there),
                      plat::imagesoverlap(whole, 1, at, probe, 0, there))
                << "turned " << c.rotation << ", probe at " << x;
        }
    }

    r.cls();
    r.setcolor(255, 255, 255);
    r.rect(3, 2, 1, 1);
    r.grab(fitted, 0, 0, 1);
    plat::Renderer shows;
    shows.drawimage(fitted, 100, 80, 1);
    // The handle at (15.5, 11.5) lands on (100, 80).
    EXPECT_EQ(shows.pixel(100 - 16 + 3, 80 - 12 + 2), plat::rgb(255, 255, 255));
}

// A grabbed frame's outline only saves work too: a round, ragged shape
// drawn turned and scaled through it gives what it gives without, every
// opaque pixel lies inside each of its sides, and a pixel set outside it
// afterwards shows.
TEST(Frames, TheOutlineChangesNoPixel)
{
    plat::Renderer r;
    r.setautomidhandle(true);
    // A disc with a notch and a spike, in many colours, and a thin slanted
    // bar: frames whose outlines have slanted sides of every direction.
    r.cls();
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 47; ++x) {
            const int dx = x - 23, dy = y - 20;
            const bool disc = dx * dx + dy * dy <= 19 * 19 && !(dx > 4 && dy > -3 && dy < 3);
            const bool spike = y == 3 + x / 4 && x < 20;
            if (disc || spike) {
                r.setcolor(40 + x * 4, 250 - y * 5, (x * y) % 256);
                r.rect(x, y, 1, 1);
            }
            if (std::abs(y - x * 2 / 3 - 1) <= 1) {
                r.setcolor(200, 100 + y, 50 + x);
                r.rect(48 + x, y, 1, 1);
            }
        }
    }
    plat::Image shape = r.createimage(47, 41, 2);
    r.grab(shape, 0, 0, 0);
    r.grab(shape, 48, 0, 1);
    for (int k = 0; k < 2; ++k) {
        const plat::Outline& outline = shape.outlines[size_t(k)];
        ASSERT_GE(outline.count, k == 0 ? 6 : 2) << "frame " << k;
        for (const plat::Edge& side : std::span(outline.sides).first(size_t(outline.count)))
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                    for (auto [cx, cy] : {std::pair{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}})
                        ASSERT_TRUE(!shape.opaque(k, x, y) || side.a * cx + side.b * cy <= side.c)
                            << "frame " << k << " pixel " << x << "," << y;
    }
    plat::Image bare = shape;
    bare.outlines.clear();

    struct Case {
        plat::Blend blend;
        float alpha, rotation, scalex, scaley;
    };
    const Case cases[] = {{plat::Blend::alpha, 0.5f, 33, 1.7f, 1.7f}, {plat::Blend::mask, 1, 90, 0.6f, 0.6f},
                          {plat::Blend::alpha, 0.3f, 211.5f, 1, 1}, {plat::Blend::mask, 1, 0, 1.3f, 0.8f},
                          {plat::Blend::alpha, 0.9f, 301, 3, 2.5f}, {plat::Blend::mask, 1, 137, 0.45f, 0.5f},
                          {plat::Blend::alpha, 0.7f, 359.9f, 2, 2}};
    for (const Case& c : cases) {
        for (int k = 0; k < 2; ++k) {
            for (auto [x, y] : {std::pair{100.25f, 80.5f}, {3.75f, 470.1f}, {633.5f, 5}}) {
                plat::Renderer a, b;
                for (plat::Renderer* t : {&a, &b}) {
                    t->setclscolor(10, 20, 30);
                    t->cls();
                    t->setblend(c.blend);
                    t->setalpha(c.alpha);
                    t->setrotation(c.rotation);
                    t->setscale(c.scalex, c.scaley);
                    t->setcolor(255, 200, 255);
                }
                a.drawimage(shape, x, y, k);
                b.drawimage(bare, x, y, k);
                EXPECT_TRUE(std::equal(a.buffer(), a.buffer() + plat::screenwidth * plat::screenheight, b.buffer()))
                    << "frame " << k << " turned " << c.rotation << " at " << x << "," << y;
            }
        }
    }

    // The top left corner of the disc's frame lies outside its outline.
    shape.set(0, 0, 0, plat::rgb(255, 255, 255));
    EXPECT_TRUE(shape.outlines.empty());
    plat::Renderer shows;
    shows.setrotation(45);
    shows.setscale(2, 2);
    shows.drawimage(shape, 300, 200, 0);
    long white = std::count(shows.buffer(), shows.buffer() + plat::screenwidth * plat::screenheight,
                            plat::rgb(255, 255, 255));
    EXPECT_GE(white, 2);
}
