// What one busy frame of play costs the renderer: a screenful of turned,
// scaled, alpha-blended bees, a thousand debris particles, a starfield of
// plotted pixels, the heads-up text and the side bars. A plain copy of the
// back buffer is the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/render.h"

namespace {

using plat::Blend;
using plat::Image;
using plat::Renderer;

// A bee-sized frame with a ragged transparent edge, like real sprite art.
Image spriteframe(const Renderer& r, int w, int h)
{
    Image image = r.createimage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool edge = (x * 7 + y * 3) % 11 == 0 || x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            image.set(0, x, y, edge ? 0 : plat::rgb(40 + x * 3, 30 + y * 4, 90));
        }
    return image;
}

void drawbusyframe(Renderer& r, const Image& bee, const Image& dot)
{
    r.cls();
    for (int k = 0; k < 3000; ++k) {
        r.setcolor(100 + k % 155, 100 + k % 155, 255);
        r.plot((k * 7919) % plat::screenwidth, (k * 104729) % plat::screenheight);
    }
    r.setblend(Blend::alpha);
    r.setcolor(255, 255, 255);
    for (int k = 0; k < 300; ++k) {
        r.setalpha(0.3f + (k % 7) * 0.1f);
        r.setrotation(float(k * 37 % 360));
        r.setscale(0.6f + (k % 5) * 0.2f, 0.6f + (k % 5) * 0.2f);
        r.drawimage(bee, float(k * 53 % 640), float(k * 97 % 480));
    }
    for (int k = 0; k < 1000; ++k) {
        r.setalpha(float(k % 10) / 10);
        r.setrotation(float(k * 13 % 360));
        r.setscale(0.5f, 0.5f);
        r.drawimage(dot, float(k * 31 % 640) + 0.25f, float(k * 17 % 480) + 0.5f);
    }
    r.setrotation(0);
    r.setscale(1, 1);
    r.setalpha(1);
    r.setblend(Blend::mask);
    r.setcolor(255, 255, 0);
    r.text(8, 8, "Score 00123450   Best 00999999   Wave 12");
    r.setcolor(0, 0, 0);
    r.setblend(Blend::solid);
    r.rect(0, 0, 80, 480);
    r.rect(560, 0, 80, 480);
    r.setcolor(255, 255, 255);
}

void busyframe(benchmark::State& state)
{
    Renderer r;
    r.setautomidhandle(true);
    Image bee = spriteframe(r, 61, 43);
    Image dot = spriteframe(r, 10, 10);
    for (auto _ : state) {
        drawbusyframe(r, bee, dot);
        benchmark::DoNotOptimize(r.buffer());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(busyframe)->Unit(benchmark::kMicrosecond);

// 300 untransformed bees in mask mode: the row-copy path.
void plainsprites(benchmark::State& state)
{
    Renderer r;
    r.setautomidhandle(true);
    Image bee = spriteframe(r, 61, 43);
    for (auto _ : state) {
        r.cls();
        for (int k = 0; k < 300; ++k)
            r.drawimage(bee, float(k * 53 % 640), float(k * 97 % 480));
        benchmark::DoNotOptimize(r.buffer());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(plainsprites)->Unit(benchmark::kMicrosecond);

// The pause picture: one full-screen frame drawn solid.
void fullscreenimage(benchmark::State& state)
{
    Renderer r;
    Image still = r.createimage(plat::screenwidth, plat::screenheight);
    r.grab(still, 0, 0);
    r.setblend(Blend::solid);
    for (auto _ : state) {
        r.drawimage(still, 0, 0);
        benchmark::DoNotOptimize(r.buffer());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fullscreenimage)->Unit(benchmark::kMicrosecond);

void plaincopy(benchmark::State& state)
{
    Renderer r;
    std::vector<plat::Pixel> copy(size_t(plat::screenwidth) * plat::screenheight);
    for (auto _ : state) {
        std::memcpy(r.buffer(), copy.data(), copy.size() * sizeof copy[0]);
        benchmark::DoNotOptimize(r.buffer());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(plaincopy)->Unit(benchmark::kMicrosecond);

} // namespace
