// The renderer's SSE2 lanes: four source points along a row, the offsets
// and the pixels they fetch, and four pixels tinted and blended at a time.
// In a header, so that the painting loops that use them inline them all.
// Inside the renderer only (platform/render/), and only where the processor
// has SSE2; every build draws the same pixels without them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "platform/render/fixedpoint.h"
#include "platform/render/frame.h"

namespace plat::raster {

// Each file's own copy, as cover.h tells.
namespace {

// Four source points along a row, each as its (u, v) in two 32-bit lanes:
// the first two in `ab`, the last two in `cd`.
struct Points {
    __m128i ab, cd;
};

// (a, b) twice: a step or a bound for both coordinates of two points.
inline __m128i pairs(std::uint32_t a, std::uint32_t b)
{
    return _mm_set1_epi64x(std::int64_t(std::uint64_t(b) << 32 | a));
}

// The points 0, 1, 2 and 3 steps of (du, dv) from the origin...
inline Points stairs(std::uint32_t du, std::uint32_t dv)
{
    return {_mm_setr_epi32(0, 0, int(du), int(dv)), _mm_setr_epi32(int(2 * du), int(2 * dv), int(3 * du), int(3 * dv))};
}

// ... and from (u, v), carried in 32 bits.
inline Points from(std::uint32_t u, std::uint32_t v, Points stairs)
{
    const __m128i start = pairs(u, v);
    return {_mm_add_epi32(start, stairs.ab), _mm_add_epi32(start, stairs.cd)};
}

// The four points `step` (pairs of du and dv) further on.
inline Points along(Points p, __m128i step)
{
    return {_mm_add_epi32(p.ab, step), _mm_add_epi32(p.cd, step)};
}

// The offsets of the four points' pixels in a frame w pixels wide. Where the
// frame is under 128 pixels a side, a point's column and row are the top
// bits of its coordinates and fit 16 bits: packed side by side, one
// multiply-add by 1 and w gives row * w + column, four at a time.
inline __m128i offsetsof(Points p, int w)
{
    const __m128i columnsrows = _mm_packs_epi32(_mm_srai_epi32(p.ab, fracbits), _mm_srai_epi32(p.cd, fracbits));
    return _mm_madd_epi16(columnsrows, _mm_set1_epi32(w << 16 | 1));
}

// All ones in the lanes of the points with both coordinates above `low` and
// below `high`, each a pair of bounds for u and v.
inline __m128i between(Points p, __m128i low, __m128i high)
{
    auto both = [&](__m128i q) { return _mm_and_si128(_mm_cmpgt_epi32(q, low), _mm_cmpgt_epi32(high, q)); };
    return _mm_cmpeq_epi32(_mm_packs_epi32(both(p.ab), both(p.cd)), _mm_set1_epi32(-1));
}

// The four pixels at `offsets` from `base`. The offsets are read out two at
// a time, as the two 64-bit halves of their register, and each pixel is
// loaded straight into a register of its own. The high half comes down by a
// shuffle that writes a whole register: the compiler makes an unpack into a
// move of that half alone, which keeps the rest of the register it writes
// and so waits on whatever last wrote it, as often as not a four before,
// and the fours of a run would be painted one after another, not overlapped.
inline __m128i gather(const Pixel* base, __m128i offsets)
{
    const std::uint64_t ab = std::uint64_t(_mm_cvtsi128_si64(offsets));
    const std::uint64_t cd = std::uint64_t(_mm_cvtsi128_si64(_mm_shuffle_epi32(offsets, 0xee)));
    auto at = [&](std::uint64_t two, int half) { return _mm_cvtsi32_si128(int(base[std::int32_t(two >> (32 * half))])); };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(ab, 0), at(ab, 1)), _mm_unpacklo_epi32(at(cd, 0), at(cd, 1)));
}

// Four pixels at a time, each channel widened to 16 bits, with exactly the
// integer arithmetic of the one-pixel painters (paint.h): the products of
// two channels or of a channel and a weight of at most 256 fit 16 bits
// unsigned, and x / 255 is (x * 0x8081) >> 23 for every such x.
namespace four {

using Quad = __m128i;

inline Quad load(const Pixel* p)
{
    return _mm_loadu_si128(reinterpret_cast<const Quad*>(p));
}

inline void store(Pixel* p, Quad q)
{
    _mm_storeu_si128(reinterpret_cast<Quad*>(p), q);
}

// All ones in the lanes of opaque pixels: an image's A is 0 or 0xff, so
// an opaque pixel is one whose top bit is set.
inline Quad opaque(Quad p)
{
    return _mm_cmpgt_epi32(_mm_setzero_si128(), p);
}

inline Quad choose(Quad mask, Quad over, Quad under)
{
    return _mm_or_si128(_mm_and_si128(mask, over), _mm_andnot_si128(mask, under));
}

inline Quad tinthalf(Quad half, Quad tint)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(half, tint), _mm_set1_epi16(short(0x8081))), 7);
}

inline Quad tinted(Quad p, Quad tint)
{
    Quad zero = _mm_setzero_si128();
    Quad lo = tinthalf(_mm_unpacklo_epi8(p, zero), tint), hi = tinthalf(_mm_unpackhi_epi8(p, zero), tint);
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int(opaquebit)));
}

// s * w + d * (256 - w), over 256 and rounded down, is d + (s - d) * w / 256
// rounded down. (s - d) * 128 fits 16 bits signed, and its product with
// `doubled`, 2 w in every 16-bit lane, has (s - d) * w / 256 rounded down as
// its high half: one multiplication where the sum takes two. Each channel is
// weighed where it lies in its pixel, blue and red in the low bytes of the
// 16-bit halves, green and A in the high ones, so nothing is widened and
// packed back. A comes out 0xff, as both pixels have it.
inline Quad mixed(Quad s, Quad d, Quad doubled)
{
    auto mix = [&](Quad a, Quad b) { return _mm_add_epi16(b, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(a, b), 7), doubled)); };
    const Quad low = _mm_set1_epi16(0xff);
    const Quad bluered = mix(_mm_and_si128(s, low), _mm_and_si128(d, low));
    const Quad greena = mix(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8));
    return _mm_or_si128(bluered, _mm_slli_epi16(greena, 8));
}

} // namespace four

} // namespace

} // namespace plat::raster
#endif
