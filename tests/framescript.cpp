#include "tests/framescript.h"

#include "tests/support.h"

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

const std::map<long, std::uint64_t> pinnedframes = {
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

ScriptedGame playscript()
{
    Play p;
    ScriptedGame result;
    for (const auto& [frame, hash] : pinnedframes)
        p.at(frame, [&p, &result, at = frame] { result.seen[at] = framehash(p.sys.gfx); });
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
        if (!p.passes(1))
            return result;
    }
    result.played = true;
    result.wavetype = p.game.wavetype;
    return result;
}
