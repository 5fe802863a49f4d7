// What starting a music track costs, against decoding the same file whole,
// and what the audio thread spends mixing a busy second: the music and
// sixteen effects at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "tests/oggfixture.h"

namespace {

// The device asks for this many frames at a time.
constexpr int callbackframes = 1024;

// A tone written to /tmp for the run and removed at its end.
struct Fixture {
    Fixture(const std::string& name, const Tone& tone)
        : path("/tmp/quillorb_bench." + std::to_string(getpid()) + "." + name)
    {
        writetone(path, tone);
    }
    ~Fixture() { std::remove(path.c_str()); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    const std::string path;
};

// A minute of stereo, as long as a music track.
const std::string& trackfile()
{
    static const Fixture track("track.ogg", {.channels = 2, .seconds = 60});
    return track.path;
}

// An effect that outlasts the mixed second.
const std::string& effectfile()
{
    static const Fixture effect("effect.ogg", {.channels = 2, .seconds = 1.5});
    return effect.path;
}

// With the argument 0, only what the game thread does: load, cue, resume.
// With 1, also the audio thread's first callback, which decodes the start.
void starttrack(benchmark::State& state)
{
    const bool firstmix = state.range(0) != 0;
    const std::string& path = trackfile();
    std::vector<std::int16_t> out(2 * callbackframes);
    for (auto _ : state) {
        plat::Mixer mixer;
        mixer.resume(mixer.cue(plat::loadsound(path, true)));
        if (firstmix)
            mixer.mix(out.data(), callbackframes);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(starttrack)->ArgName("firstmix")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void decodewhole(benchmark::State& state)
{
    const std::string& path = trackfile();
    for (auto _ : state)
        benchmark::DoNotOptimize(plat::loadsound(path, false));
}
BENCHMARK(decodewhole)->Unit(benchmark::kMillisecond);

void mixsecond(benchmark::State& state)
{
    const plat::Sound effect = plat::loadsound(effectfile(), false);
    plat::Mixer mixer;
    mixer.resume(mixer.cue(plat::loadsound(trackfile(), true)));
    std::vector<std::int16_t> out(2 * callbackframes);
    std::vector<plat::Channel> effects(16);
    for (auto _ : state) {
        for (plat::Channel& c : effects) {
            c = mixer.cue(effect);
            mixer.setvolume(c, 0.5f);
            mixer.resume(c);
        }
        for (int done = 0; done < plat::Mixer::rate; done += callbackframes)
            mixer.mix(out.data(), callbackframes);
        benchmark::DoNotOptimize(out.data());
        for (plat::Channel c : effects)
            mixer.stop(c);
    }
}
BENCHMARK(mixsecond)->Unit(benchmark::kMillisecond);

} // namespace
