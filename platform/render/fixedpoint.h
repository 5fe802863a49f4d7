// The renderer's fixed-point source points, and the rounding that places
// them. Inside the renderer only (platform/render/).
#pragma once

#include <cmath>
#include <cstdint>

namespace plat::raster {

// Each file's own copy, as cover.h tells.
namespace {

// Source points are 40.24 fixed point: stepping one destination pixel adds a
// fixed step, so the inner loops stay in integers, and a whole step (scale 1,
// rotation by a multiple of 90) is exact however far the frame is drawn.
constexpr int fracbits = 24;
constexpr std::int64_t one = std::int64_t(1) << fracbits;

// std::floor and std::ceil without a library call, which is what they cost
// where the processor has no rounding instruction (plain SSE2): exact for
// every double, the sign of a zero aside, which no caller can tell.
inline double floored(double v)
{
    if (!(std::abs(v) < 0x1p52)) // already whole, or not a number
        return v;
    double t = double(std::int64_t(v));
    return t > v ? t - 1 : t;
}

inline double ceiled(double v)
{
    return -floored(-v);
}

inline std::int64_t fixed(double v)
{
    return std::int64_t(floored(v * one));
}

} // namespace

} // namespace plat::raster
