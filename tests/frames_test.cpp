// The drawn frames of a scripted game, pinned by hash: every speed-up of the
// renderer or of the entities must leave each pixel as it was. The frames
// were chosen to show every kind of drawing the game does: the intro's logo,
// the title screen with rings closing into diving bees, the get-ready banner,
// play with laser bolts and their tracers, bees hit (splats, debris and
// pop-ups), bee shots, the ship in hyperspace, and the flickering wave-end
// banner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "tests/support.h"

namespace {

// FNV-1a over the bytes of the back buffer, least significant byte of each
// pixel first, so the figure is the same on every machine.
std::uint64_t framehash(const plat::Renderer& gfx)
{
    std::uint64_t h = 14695981039346656037ull;
    const plat::Pixel* p = gfx.buffer();
    for (int i = 0; i < plat::screenwidth * plat::screenheight; ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= p[i] >> shift & 0xff;
            h *= 1099511628211ull;
        }
    return h;
}

// The frames pinned, and what each shows.
const std::map<long, std::uint64_t> pinned = {
    {1, 0xd4c4311a16020bf3},    // the logo over the stars
    {150, 0xc5d22cddd8626af5},  // title screen: rings closing, the prompt, the footer
    {350, 0xe21b97d0fa99c03f},  // title screen: diving bees turning at every angle
    {540, 0x8fba59413d660e7f},  // the get-ready banner
    {876, 0xc426012ea0992040},  // play: bolts and tracers, a splat, a pop-up, the ship in hyperspace
    {951, 0x9f4130a91fe01065},  // play: debris, a bee shot
    {1201, 0xa6b6be4568535239}, // the wave-end banner flickering in colour and size
    {1251, 0x55f60c89c2eb9e29},
    {1601, 0x09a9b9098728a544}, // the second wave's banner
    {2626, 0x5cbf9e400b7cbe46}, // the bonus round: value panels, a bee tinted at random
    {2901, 0xab23276c30449420}, // a juggled bonus bee with its hit count, debris
    {2951, 0x2446361616429e15},
    {3376, 0x3be4d0429b6747e9},
};

} // namespace

// When a drawing changes on purpose, the failures print the new figures.
TEST(Frames, AScriptedGameDrawsEveryFrameAsBefore)
{
    Play p;
    std::map<long, std::uint64_t> seen;
    for (const auto& [frame, hash] : pinned)
        p.at(frame, [&p, &seen, frame] { seen[frame] = framehash(p.sys.gfx); });
    p.startup();
    p.passes(400);
    p.click();
    for (int pass = 0; pass < 3000; ++pass) {
        // The pointer sweeps the ship across its box and back every 4 s,
        // firing as fast as the gun allows; a hyperspace jump now and then.
        int phase = pass % 240;
        int x = 95 + 450 * (phase < 120 ? phase : 240 - phase) / 120;
        p.sys.input.movemouse(x, 440);
        p.click();
        if (pass % 500 == 450)
            p.click(2);
        // Two waves cut short reach the bonus round sooner than play would.
        if ((pass == 700 || pass == 1400) && p.game.inplay)
            p.game.wavekills = p.game.wavequota;
        ASSERT_TRUE(p.passes(1));
    }
    ASSERT_EQ(p.game.wavetype, 2);
    for (const auto& [frame, hash] : pinned)
        EXPECT_EQ(seen[frame], hash) << "frame " << frame << ": 0x" << std::hex << seen[frame];
}

// A frame's opaque rectangle only saves work: a frame drawn or tested through
// it gives what the whole frame gives, at every turn, scale and blend, and a
// frame grabbed again shows its new pixels wherever they lie.
TEST(Frames, TheOpaqueRectangleChangesNoPixelAndNoOverlap)
{
    plat::Renderer r;
    r.setautomidhandle(true);
    plat::Image fitted = r.createimage(31, 23, 2);
    for (auto [x, y] : {std::pair{20, 4}, {21, 4}, {22, 9}, {19, 7}})
        fitted.set(1, x, y, plat::rgb(200, 100 + x, 50 + y));
    plat::Image whole = fitted;
    whole.shown.clear();
    ASSERT_EQ(fitted.shown[1].x0, 19);
    ASSERT_EQ(fitted.shown[1].y1, 10);

    struct Case {
        plat::Blend blend;
        float alpha, rotation, scale;
    };
    const Case cases[] = {{plat::Blend::mask, 1, 0, 1},     {plat::Blend::alpha, 0.5f, 33, 1.7f},
                          {plat::Blend::mask, 1, 90, 0.6f}, {plat::Blend::solid, 1, 200, 2.3f},
                          {plat::Blend::alpha, 1, 311, 3}};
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
