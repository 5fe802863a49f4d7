/*
 * Replaces the global allocation operators with counting ones and supplies the clock, the median
 * and the yardsticks that timings are judged by. Callers read the clock or the allocation count
 * before and after the work and subtract, so only differences matter. The floor and the loaded
 * game are built on first use and kept for the rest of the run.
 */
#include "bench/measure.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/silentmix.h"

namespace {

std::atomic<long> newcalls{0};

} // namespace

// Every heap allocation in the benchmarks is counted.
void* operator new(std::size_t size)
{
    newcalls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace bench {

long allocations()
{
    return newcalls.load(std::memory_order_relaxed);
}

void Bare::delay(int ms)
{
    // Multiplied before dividing, or a delay under 1000 ms would round down to no sound.
    plat::mixsilently(mixer, ms * plat::Mixer::rate / 1000);
}

void togamefolder()
{
    if (chdir(QUILLORB_SOURCE_DIR) != 0)
        std::perror(QUILLORB_SOURCE_DIR);
}

namespace {

struct Loaded {
    Loaded() { game.loadmedia(); }
    // Declared before game, which is constructed from it: members are built in this order.
    Bare sys;
    Game game{sys};
};

} // namespace

const Game& mediagame()
{
    togamefolder();
    static const Loaded loaded;
    return loaded.game;
}

double threadns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    // With an even count this is the upper middle: of four values, the third smallest.
    auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

double floorns()
{
    static const double figure = [] {
        plat::Renderer r;
        std::vector<plat::Pixel> shown(size_t(plat::screenwidth) * plat::screenheight);
        std::vector<double> times;
        for (int k = 0; k < 300; ++k) {
            double start = threadns();
            r.cls();
            std::memcpy(shown.data(), r.buffer(), shown.size() * sizeof shown[0]);
            // Keeps the compiler from dropping a copy nobody reads.
            benchmark::DoNotOptimize(shown.data());
            benchmark::ClobberMemory();
            times.push_back(threadns() - start);
        }
        return median(times);
    }();
    return figure;
}

void report(benchmark::State& state, const std::string& name, double value, double goal)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %.3g ms, goal %.3g ms: %.0f%% of it", name.c_str(), value / 1e6,
                  goal / 1e6, 100 * value / goal);
    state.SetLabel(text);
}

} // namespace bench
