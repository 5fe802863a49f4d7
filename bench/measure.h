// What the benchmarks share: a platform that presents nothing, the game's
// folder, a clock of this thread's own CPU time (the machine may be busy with
// other work), medians, and the yardsticks each figure is held against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/platform.h"

namespace bench {

// The game's platform with nothing behind it: presenting costs nothing and
// returns at once, a delay mixes the sound it would have played.
class Bare : public plat::Platform {
public:
    void settitle(std::string_view) override {}
    void present() override {}
    bool suspended() override { return false; }
    bool closerequested() override { return false; }
    std::uint32_t millisecs() override { return 0; }
    void delay(int ms) override;
};

// Runs from the repository, where data/ holds the game's sound files.
void togamefolder();

// Heap allocations made so far by the whole program.
long allocations();

// CPU time this thread has used, in nanoseconds.
double threadns();

// A game with its pictures and sounds loaded, shared by the benchmarks that
// draw the game's own pictures.
const Game& mediagame();

double median(std::vector<double> v);

// Clearing the 640 x 480 back buffer and copying it once: the least any
// frame can cost, set by the memory's speed. Measured once a run, in ns.
double floorns();

// Puts a figure and its ratio to its goal beside the benchmark's own columns.
void report(benchmark::State& state, const std::string& name, double value, double goal);

} // namespace bench
