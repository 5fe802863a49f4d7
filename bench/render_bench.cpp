// Each drawing primitive of the busiest frame, in destination pixels per
// nanosecond, against a plain copy of as many pixels: how close each comes to
// moving pixels at the memory's own speed. The pictures are the game's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/measure.h"
#include "game/game.h"

namespace {

using plat::Blend;
using plat::Renderer;
using Draw = std::function<void(Renderer&)>;

// The pixels a drawing puts on the screen, counted over a colour that no
// picture has.
long covered(const Draw& draw)
{
    Renderer r;
    r.setclscolor(3, 1, 4);
    r.cls();
    draw(r);
    long n = 0;
    for (int i = 0; i < plat::screenwidth * plat::screenheight; ++i)
        n += r.buffer()[i] != plat::rgb(3, 1, 4);
    return n;
}

// Nanoseconds to copy n pixels from one buffer into another, timed over
// enough copies that reading the clock costs next to nothing.
double copyns(long n)
{
    const size_t whole = size_t(plat::screenwidth) * plat::screenheight;
    static std::vector<plat::Pixel> from(whole, plat::rgb(1, 2, 3)), to(whole);
    const long repeats = std::max(1L, (1L << 20) / n);
    std::vector<double> times;
    for (int k = 0; k < 50; ++k) {
        double start = bench::threadns();
        for (long r = 0; r < repeats; ++r) {
            for (long left = n; left > 0; left -= long(whole))
                std::memcpy(to.data(), from.data(), size_t(std::min<long>(left, long(whole))) * sizeof(plat::Pixel));
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        times.push_back((bench::threadns() - start) / double(repeats));
    }
    return bench::median(times);
}

// Times `count` drawings, `one(k)` the k-th, over and over on one buffer.
void primitive(benchmark::State& state, int count, const std::function<void(Renderer&, int)>& one)
{
    long pixels = 0;
    for (int k = 0; k < count; ++k)
        pixels += covered([&](Renderer& r) { one(r, k); });
    Renderer r;
    std::vector<double> times;
    for (auto _ : state) {
        double start = bench::threadns();
        for (int k = 0; k < count; ++k)
            one(r, k);
        benchmark::DoNotOptimize(r.buffer());
        benchmark::ClobberMemory();
        times.push_back(bench::threadns() - start);
    }
    double rate = double(pixels) / bench::median(times);
    double copyrate = double(pixels) / copyns(pixels);
    char text[160];
    std::snprintf(text, sizeof text, "%ld px: %.2f px/ns, plain copy %.2f px/ns (%.0f%% of its speed)", pixels, rate,
                  copyrate, 100 * rate / copyrate);
    state.SetLabel(text);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * pixels);
}

float spreadx(int k) { return float(90 + k * 53 % 470); }
float spready(int k) { return float(10 + k * 97 % 460); }

// Bee frames drawn as they are: the heads-up digits, the title, the panels.
void maskedblit(benchmark::State& state)
{
    const Game& game = bench::mediagame();
    primitive(state, 300, [&](Renderer& r, int k) {
        r.setblend(Blend::mask);
        r.drawimage(game.beeimage, spreadx(k), spready(k), k % 3);
    });
}
BENCHMARK(maskedblit)->Unit(benchmark::kMicrosecond);

// Turned, scaled, see-through bees: the bees, splats and debris.
void alpharotatedscaled(benchmark::State& state)
{
    const Game& game = bench::mediagame();
    primitive(state, 300, [&](Renderer& r, int k) {
        r.setblend(Blend::alpha);
        r.setalpha(0.2f + float(k % 8) * 0.1f);
        r.setrotation(float(k * 37 % 360) + 0.5f);
        r.setscale(0.3f + float(k % 10) * 0.1f, 0.3f + float(k % 10) * 0.1f);
        r.drawimage(game.beeimage, spreadx(k), spready(k), k % 3);
        r.setrotation(0);
        r.setscale(1, 1);
        r.setalpha(1);
    });
}
BENCHMARK(alpharotatedscaled)->Unit(benchmark::kMicrosecond);

// The star field's pixels.
void plotting(benchmark::State& state)
{
    primitive(state, 3000, [](Renderer& r, int k) {
        r.setblend(Blend::mask);
        r.setcolor(0, 150, 250);
        r.plot(int(spreadx(k)), k * 7919 % plat::screenheight);
    });
}
BENCHMARK(plotting)->Unit(benchmark::kMicrosecond);

// A line of the footer, in its two colours.
void text(benchmark::State& state)
{
    primitive(state, 20, [](Renderer& r, int k) {
        r.setblend(Blend::mask);
        r.setcolor(0, 250 - k, 0);
        r.text(0, k * 24, "v1.18 Quillorb Team - Press ESC/B4 to Quit x3");
    });
}
BENCHMARK(text)->Unit(benchmark::kMicrosecond);

// The side bars.
void rectanglefill(benchmark::State& state)
{
    primitive(state, 2, [](Renderer& r, int k) {
        r.setblend(Blend::solid);
        r.setcolor(0, 0, 0);
        r.rect(k * 560, 0, 80, plat::screenheight);
    });
}
BENCHMARK(rectanglefill)->Unit(benchmark::kMicrosecond);

} // namespace
