// Sine and cosine of our own, so that every machine moves the bees and turns
// the pictures to the last bit alike: the C library's std::sin and std::cos
// may round differently from one system (or browser) to the next, and a replay
// must come out the same everywhere. Only +, -, * and the rounding of double
// precision are used, which every IEEE 754 machine does alike.
//
// Within 1 unit in the last place of the true value for |x| up to about
// 1.6 million radians (the game turns through a few); beyond that the results
// are still the same on every machine, only less accurate.
#pragma once

namespace plat {

struct SineCosine {
    double sine, cosine;
};
SineCosine sinecosine(double radians);
// std::fmod(degrees, 360) to the bit, without the library call for angles
// below 2^50 degrees: a turned frame's angle, as placing it needs it.
double wholeturnsoff(double degrees);

} // namespace plat
