// The game's one random generator. It starts from a fixed state, so everything
// drawn before it is seeded (the first star field) is the same on every run.
#pragma once

#include <cstdint>

class Random {
public:
    void seed(std::uint32_t s);
    // A uniform real in [lo, hi) where lo and hi are the smaller and the larger
    // bound, whichever order they come in.
    float rnd(float a, float b);
    double rnddouble(double a, double b);
    // Such a real truncated toward zero.
    int rand(int a, int b) { return int(rnd(float(a), float(b))); }

    // Where the generator stands, for a recorded game's start.
    std::uint64_t state() const { return current; }
    void setstate(std::uint64_t s) { current = s; }

private:
    double unit(); // [0, 1)
    std::uint64_t current = 0x853c49e6748fea9bull;
};
