// The busiest frame the game draws: everything on screen at once, built
// through the game's own Create calls, updated and drawn by one pass of the
// main loop. Presenting is left out (the platform here presents nothing); it
// is measured on the real backend by the pacing tool.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/measure.h"
#include "game/game.h"

namespace {

constexpr double goalns = 0.4e6; // 2.4% of a 16.67 ms frame

// Play in the first wave, with the spawner held off for the frame.
void resetplay(Game& game)
{
    game.clearall();
    game.starlist.clear();
    game.rng.seed(1);
    game.titlemode = game.getready = game.waveover = game.gameover = 0;
    game.inplay = 1;
    game.wavetype = 0;
    game.wavequota = 100;
    game.wavekills = game.ringcount = game.spawnctr = game.escapes = 0;
    game.spawndelay = 1000;
    game.player.reset(game);
    game.player.dead = game.player.hyperctr = 0;
    game.player.score = 123450;
    game.player.hscore = 999999;
    game.player.newhs = 1;
    game.player.wave = 12;
}

// 300 stars, three rings of eight bees, twelve diving bees of mixed scales
// turning at all angles and solid enough to be shot, forty bee shots, ten
// laser bolts each with its nine fading tracers, twenty splats in all their
// frames, a thousand debris particles and twenty pop-ups.
void buildscene(Game& game)
{
    resetplay(game);
    starfield_tag::Create(game);
    for (int ring = 1; ring <= 3; ++ring)
        starbee_tag::Create(game, 2, 0, 0, 0, ring, 0);
    for (int k = 0; k < 12; ++k)
        starbee_tag::Create(game, 0, float(100 + k * 37), float(60 + k * 19), 0.3f + 0.1f * float(k % 8), 0, k % 8);
    int k = 0;
    game.beelist.each([&k](starbee_tag& bee) {
        if (bee.btype == 0) {
            bee.rotation = float(k++ * 29 % 360);
            bee.alpha = 1;
        }
    });
    for (int s = 0; s < 40; ++s)
        beeshot_tag::Create(game, float(90 + s * 11), float(30 + s * 7 % 240));
    for (int s = 0; s < 10; ++s) {
        int x = 110 + s * 45, y = 120 + s * 29;
        lazershot_tag::Create(game, 0, x, y);
        for (int t = 1; t <= 9; ++t)
            lazershot_tag::Create(game, 1, x, y + 8 * t);
    }
    game.lazershotlist.each([](lazershot_tag& shot) {
        if (shot.tracer)
            shot.alpha = 1 - 0.1f * float(shot.listslot % 10);
    });
    for (int s = 0; s < 20; ++s)
        beesplat_tag::Create(game, float(100 + s * 23), float(80 + s * 17), 0.3f + 0.05f * float(s));
    game.splatlist.each([](beesplat_tag& splat) { splat.frame = 1 + int(splat.listslot % 6); });
    for (int s = 0; s < 20; ++s)
        particle_tag::Create(game, float(100 + s * 21), float(100 + s * 13), 0, 0.5f, 50);
    // Bursts of all ages up to a second, spread out and fading.
    game.particlelist.each([](particle_tag& bit) {
        float age = float(bit.listslot % 60);
        bit.x += bit.xstp * age;
        bit.y += bit.ystp * age;
        bit.alpha -= 0.001f * age;
    });
    for (int s = 0; s < 20; ++s)
        points_tag::Create(game, float(110 + s * 22), float(200 + s * 9), s % 8);
}

void busiestframe(benchmark::State& state)
{
    bench::togamefolder();
    bench::Bare sys;
    Game game(sys);
    game.loadmedia();
    std::vector<double> times;
    long allocated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        buildscene(game);
        state.ResumeTiming();
        long before = bench::allocations();
        double start = bench::threadns();
        game.mainpass();
        times.push_back(bench::threadns() - start);
        allocated = bench::allocations() - before;
        state.PauseTiming();
        sys.delay(2000); // every effect the frame started plays out
        state.ResumeTiming();
    }
    double frame = bench::median(times);
    char text[200];
    std::snprintf(text, sizeof text, "median %.3f ms: %.0f%% of the 0.4 ms goal, %.1fx the floor; %ld allocations",
                  frame / 1e6, 100 * frame / goalns, frame / bench::floorns(), allocated);
    state.SetLabel(text);
}
BENCHMARK(busiestframe)->Unit(benchmark::kMicrosecond);

// What recording adds to a frame: the tape's work around a frame's three
// platform calls (a band of the frame hashed, the input compared before and
// after each call; a change found costs a byte or two appended), held
// against 1% of the busiest frame's goal: below it, not measurable there.
void recordingaframe(benchmark::State& state)
{
    bench::Bare sys;
    plat::Tape tape(sys);
    tape.record();
    std::vector<double> times;
    for (auto _ : state) {
        double start = bench::threadns();
        tape.present();
        benchmark::DoNotOptimize(tape.suspended());
        benchmark::DoNotOptimize(tape.closerequested());
        times.push_back(bench::threadns() - start);
    }
    bench::report(state, "recording a frame", bench::median(times), 0.01 * goalns);
}
BENCHMARK(recordingaframe);

} // namespace
