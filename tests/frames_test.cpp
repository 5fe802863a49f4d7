// The drawn frames of a scripted game, pinned by hash (tests/framescript.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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
