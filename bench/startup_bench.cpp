// Start-up on the headless backend, from entering the program to the first
// presented frame: the sprite sheet and the logo decoded, the pictures cut,
// the fifteen effects decoded, the high score read, the title music started
// and the first intro frame drawn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/measure.h"
#include "game/game.h"
#include "platform/backends/headless.h"

namespace {

constexpr double goalns = 100e6;

void startup(benchmark::State& state)
{
    bench::togamefolder();
    std::vector<double> times;
    for (auto _ : state) {
        double start = bench::threadns();
        plat::Headless sys;
        Game game(sys);
        // A click on the first frame ends the intro there.
        sys.onpresent = [](plat::Headless& s) {
            s.input.pressmouse(1);
            s.input.releasemouse(1);
        };
        game.startup();
        times.push_back(bench::threadns() - start);
    }
    double figure = bench::median(times);
    char text[160];
    std::snprintf(text, sizeof text, "median %.1f ms: %.0f%% of the 100 ms goal", figure / 1e6, 100 * figure / goalns);
    state.SetLabel(text);
}
BENCHMARK(startup)->Unit(benchmark::kMillisecond);

} // namespace
