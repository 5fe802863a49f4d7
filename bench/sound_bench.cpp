// What starting a music track costs the game thread, against decoding the
// same track whole, and what the audio thread spends mixing a busy second:
// the music and sixteen effects at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "game/game.h"
#include "tests/oggfixture.h"

namespace {

constexpr double trackstartgoalns = 2e6;
constexpr double mixgoalns = 10e6; // 1% of a core

// The device asks for this many frames at a time.
constexpr int callbackframes = 1024;

// The title track, which plays the longest.
constexpr int titletrack = 3;
const char* const titletrackfile = "data/techno3.ogg";

// An effect that outlasts the mixed second, written to /tmp for the run and
// removed at its end.
struct Fixture {
    Fixture() : path("/tmp/quillorb_bench." + std::to_string(getpid()) + ".effect.ogg")
    {
        writetone(path, {.channels = 2, .seconds = 1.5});
    }
    ~Fixture() { std::remove(path.c_str()); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    const std::string path;
};

bool havetrack(benchmark::State& state)
{
    bench::togamefolder();
    if (plat::loadsound(titletrackfile, true).ok())
        return true;
    state.SkipWithError("no music in data/: run tools/setup first");
    return false;
}

// Decoding the whole title track, the way an effect is loaded: what
// streaming saves at a track's start. Measured once a run.
double wholedecodens()
{
    static const double figure = [] {
        std::vector<double> times;
        for (int k = 0; k < 3; ++k) {
            double start = bench::threadns();
            benchmark::DoNotOptimize(plat::loadsound(titletrackfile, false));
            times.push_back(bench::threadns() - start);
        }
        return bench::median(times);
    }();
    return figure;
}

// The game's own playmusic on the game thread. With the argument 1, also the
// audio thread's first callback after it, which decodes the track's start.
void starttrack(benchmark::State& state)
{
    if (!havetrack(state))
        return;
    const bool firstmix = state.range(0) != 0;
    bench::Bare sys;
    Game game(sys);
    std::vector<std::int16_t> out(2 * callbackframes);
    std::vector<double> times;
    for (auto _ : state) {
        double start = bench::threadns();
        game.playmusic(titletrack);
        if (firstmix)
            sys.mixer.mix(out.data(), callbackframes);
        times.push_back(bench::threadns() - start);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        sys.mixer.stop(game.musicchannel);
        state.ResumeTiming();
    }
    double figure = bench::median(times), whole = wholedecodens();
    char text[200];
    if (firstmix)
        std::snprintf(text, sizeof text, "median %.3f ms with the first callback, on both threads together",
                      figure / 1e6);
    else
        std::snprintf(text, sizeof text,
                      "median %.3f ms: %.0f%% of the 2 ms goal; decoding it whole takes %.0f ms, %.0fx as long",
                      figure / 1e6, 100 * figure / trackstartgoalns, whole / 1e6, whole / figure);
    state.SetLabel(text);
}
BENCHMARK(starttrack)->ArgName("firstmix")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void mixsecond(benchmark::State& state)
{
    if (!havetrack(state))
        return;
    static const Fixture effectfile;
    const plat::Sound effect = plat::loadsound(effectfile.path, false);
    plat::Mixer mixer;
    mixer.resume(mixer.cue(plat::loadsound(titletrackfile, true)));
    std::vector<std::int16_t> out(2 * callbackframes);
    std::vector<plat::Channel> effects(16);
    std::vector<double> times;
    for (auto _ : state) {
        for (plat::Channel& c : effects) {
            c = mixer.cue(effect);
            mixer.setvolume(c, 0.5f);
            mixer.resume(c);
        }
        double start = bench::threadns();
        for (int done = 0; done < plat::Mixer::rate; done += callbackframes)
            mixer.mix(out.data(), callbackframes);
        times.push_back(bench::threadns() - start);
        benchmark::DoNotOptimize(out.data());
        for (plat::Channel c : effects)
            mixer.stop(c);
    }
    double figure = bench::median(times);
    char text[160];
    std::snprintf(text, sizeof text, "median %.2f ms a second of sound: %.0f%% of the 10 ms goal, %.2f%% of a core",
                  figure / 1e6, 100 * figure / mixgoalns, 100 * figure / 1e9);
    state.SetLabel(text);
}
BENCHMARK(mixsecond)->Unit(benchmark::kMillisecond);

} // namespace
