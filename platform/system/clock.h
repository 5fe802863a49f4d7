// The real backend's clocks and its wait for a frame's moment, one file for
// each system: posix/clock.cpp and windows/clock.cpp.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds since the system started, counting on through a suspend, in
// 32 bits that wrap every 49.7 days. The game seeds its generator from it
// after the intro: a count from the program's own start would come out within
// a few milliseconds of the same value every time the intro is watched through.
std::uint32_t millisecondssinceboot();

// Seconds on a clock that only goes forward: the one the frame wait sleeps on.
double seconds();

// While it lives, the thread that made it is woken promptly from its waits,
// so that frames come on time on a busy machine, and waituntil() may be called
// on that thread. What the system does not grant is done without.
class PromptTurns {
public:
    PromptTurns();
    ~PromptTurns();
    PromptTurns(const PromptTurns&) = delete;
    PromptTurns& operator=(const PromptTurns&) = delete;

    // Sleeps until the moment `seconds()` reaches `moment`, without watching
    // the clock: watching it would cost CPU, and on a busy machine the thread
    // could lose its turn while watching.
    void waituntil(double moment);

private:
    void* timer = nullptr; // the system's, where waits need one
};

} // namespace plat
