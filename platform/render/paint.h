// The painters: the blend modes, each as a painter of one pixel and, where
// the processor has SSE2, of four; a row of pixels painted from a source; a
// run of a placed frame painted onto a screen row; and a turned or scaled
// frame painted four pixels at a time over its box or run by run. Inside the
// renderer only (platform/render/); the Renderer draws with them.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/render/cover.h"
#include "platform/render/fixedpoint.h"
#include "platform/render/frame.h"
#include "platform/render/image.h"
#include "platform/render/lanes.h"
#include "platform/render/render.h"

namespace plat::raster {

// Each file's own copy, as cover.h tells.
namespace {

// The drawing colour as a multiplier on image pixels: c * tint / 255.
struct Tint {
    unsigned r = 255, g = 255, b = 255;

    bool white() const { return (r & g & b) == 255; }
    Pixel operator()(Pixel p) const
    {
        return opaquebit | ((p >> 16 & 0xff) * r / 255) << 16 | ((p >> 8 & 0xff) * g / 255) << 8 | (p & 0xff) * b / 255;
    }
};

// All ones for an opaque pixel, zero for a transparent one.
inline Pixel opaquemask(Pixel p)
{
    return Pixel(0) - Pixel(!istransparent(p));
}

// `over` where `mask` is set, else `under`: a choice without a branch, which
// a turned frame's ragged edge would keep mispredicting.
inline Pixel choose(Pixel mask, Pixel over, Pixel under)
{
    return (over & mask) | (under & ~mask);
}

#if defined(__SSE2__)
// The tint's channels (b, g, r, a) of one pixel per half as 16-bit lanes.
inline four::Quad channels(Tint t)
{
    return _mm_setr_epi16(short(t.b), short(t.g), short(t.r), 255, short(t.b), short(t.g), short(t.r), 255);
}
#endif

// The three blend modes, each as a painter of one source pixel onto one
// screen pixel. `tinted` is false for white, which then costs nothing.
// Each one-pixel painter always stores, so that a row loop can compile to
// vector code where the processor has no SSE2; the mask and the alpha
// painters paint four pixels at a time themselves (`fourfold`).
template <bool tinted> struct MaskPaint {
    Tint tint;
    void operator()(Pixel& dst, Pixel src) const { dst = choose(opaquemask(src), tinted ? tint(src) : src, dst); }
#if defined(__SSE2__)
    void fourfold(Pixel* dst, four::Quad s) const
    {
        four::store(dst, four::choose(four::opaque(s), tinted ? four::tinted(s, channels(tint)) : s, four::load(dst)));
    }
#endif
};

template <bool tinted> struct SolidPaint {
    Tint tint;
    void operator()(Pixel& dst, Pixel src) const { dst = istransparent(src) ? opaquebit : tinted ? tint(src) : src; }
};

// Weight 0..256 of the source: src * weight + dst * (256 - weight), over 256.
template <bool tinted> struct AlphaPaint {
    Tint tint;
    unsigned weight;
    void operator()(Pixel& dst, Pixel src) const
    {
        Pixel s = tinted ? tint(src) : src;
        unsigned rest = 256 - weight;
        Pixel rb = ((s & 0xff00ff) * weight + (dst & 0xff00ff) * rest) >> 8 & 0xff00ff;
        Pixel g = ((s & 0xff00) * weight + (dst & 0xff00) * rest) >> 8 & 0xff00;
        dst = istransparent(src) ? dst : opaquebit | rb | g;
    }
#if defined(__SSE2__)
    // A see-through pixel is blended too, with weight 0, which leaves the
    // screen as it was; four of them are not passed over: across a turned
    // frame, whether all four of the next pixels are see-through goes either
    // way, and a mispredicted skip costs more than the blending.
    void fourfold(Pixel* dst, four::Quad s) const
    {
        const four::Quad doubled = _mm_and_si128(four::opaque(s), _mm_set1_epi16(short(2 * weight)));
        const four::Quad painted = tinted ? four::tinted(s, channels(tint)) : s;
        four::store(dst, four::mixed(painted, four::load(dst), doubled));
    }
#endif
};

// The source pixels of a row, one after another, as they lie side by side.
struct Along {
    const Pixel* next;
    Pixel one() { return *next++; }
#if defined(__SSE2__)
    four::Quad quad()
    {
        four::Quad q = four::load(next);
        next += 4;
        return q;
    }
#endif
};

#if defined(__SSE2__)
// The next four pixels of a source: loaded at once where they lie side by
// side, else gathered one by one straight into a register (written out and
// read back four at a time, they would wait for the writes).
template <class Source> [[gnu::always_inline]] inline four::Quad quadof(Source& source)
{
    if constexpr (requires { source.quad(); }) {
        return source.quad();
    } else {
        Pixel a = source.one(), b = source.one(), c = source.one(), d = source.one();
        return _mm_setr_epi32(int(a), int(b), int(c), int(d));
    }
}

// The last m (1 to 3) pixels of a source, the lanes past them transparent;
// only those m are read, as the source may end with them.
template <class Source> [[gnu::always_inline]] inline four::Quad partof(Source& source, int m)
{
    Pixel a = source.one(), b = m > 1 ? source.one() : 0, c = m > 2 ? source.one() : 0;
    return _mm_setr_epi32(int(a), int(b), int(c), 0);
}
#endif

// Paints n pixels from `source` onto n screen pixels, side by side. Four at
// a time where the painter can, the last few as four too with the lanes past
// the end transparent, which leaves the screen there as it was: fewer steps,
// and none whose count changes from row to row to mispredict. The screen has
// room for the three pixels such a four may reach past its last row. The
// painter comes by value, so that its fields stay in registers while the
// fours are stored (see Cover::paintrows()).
template <class Paint, class Source> void paintrow(Pixel* dst, Source source, int n, const Paint paint)
{
    int k = 0;
#if defined(__SSE2__)
    if constexpr (requires { paint.fourfold(dst, four::Quad{}); }) {
        for (; k + 4 <= n; k += 4)
            paint.fourfold(dst + k, quadof(source));
        if (k < n)
            paint.fourfold(dst + k, partof(source, n - k));
        return;
    }
#endif
    for (; k < n; ++k)
        paint(dst[k], source.one());
}

// Hands `f` the painter for the blend mode; nothing at all when alpha
// blending would leave the screen as it is.
template <bool tinted, class F> void paintwith(Blend blend, float alpha, Tint tint, F&& f)
{
    switch (blend) {
    case Blend::solid:
        f(SolidPaint<tinted>{tint});
        return;
    case Blend::alpha:
        if (!(alpha > 0))
            return;
        if (alpha < 1) {
            f(AlphaPaint<tinted>{tint, unsigned(std::lround(alpha * 256))});
            return;
        }
        [[fallthrough]]; // full alpha is the mask rule
    case Blend::mask:
        f(MaskPaint<tinted>{tint});
        return;
    }
}

template <class F> void paintwith(Blend blend, float alpha, Tint tint, F&& f)
{
    if (tint.white())
        paintwith<false>(blend, alpha, tint, f);
    else
        paintwith<true>(blend, alpha, tint, f);
}

// One run of a frame onto a screen row. A run that steps one source pixel to
// the right per pixel (no rotation, no horizontal scale) is painted straight
// from the frame's row, only over the row's shown columns where the frame
// keeps them (`rows`, null when not); any other run fetches the source pixel
// under each of its pixels as it paints.
// Always inlined: handed to a call, the run would go through memory and be
// read back wider than it was written, which waits for the writes.
template <class Paint>
[[gnu::always_inline]] inline void paintrun(Pixel* line, const Cover& cover, Run r, const Pixel* frame, const Span* rows, const Paint& paint)
{
    if (cover.du() == one && cover.dv() == 0) {
        if (rows != nullptr && !cover.narrow(r, rows))
            return;
        paintrow(line + r.x0, Along{frame + cover.sourceindex(r.u, r.v)}, r.x1 - r.x0, paint);
        return;
    }
    cover.fetch(r, frame, [&](auto source) { paintrow(line + r.x0, source, r.x1 - r.x0, paint); });
}

#if defined(__SSE2__)
// Paints the box of a frame under 128 pixels a side (near()) four pixels
// at a time, each pixel tested against the window (0 <= s < span on both
// sides, what Rows::run() solves for), the pixels outside it left
// transparent, and only where every source point of the box fits 32
// bits; false, with nothing painted, where one does not. The last four
// of a row may reach three pixels past the box, and leave them as they
// were.
template <class Paint>
inline bool Cover::paintbox(Pixel* screen, Box area, const Pixel* frame, const Paint& painter) const
{
    const Paint paint = painter; // in registers, as in paintrows()
    const int quads = (area.x1 - area.x0 + 3) / 4;
    const std::int64_t lastcolumn = 4 * quads - 1, lastrow = area.y1 - area.y0 - 1;
    const std::int64_t firstu = sourceu(area.x0, area.y0), firstv = sourcev(area.x0, area.y0);
    if (!fits32(firstu, lastcolumn * uxstep, lastrow * uystep)
        || !fits32(firstv, lastcolumn * vxstep, lastrow * vystep))
        return false;
    // Inside the window: x0 <= u < x0 + span, and the same down.
    const __m128i low = pairs(std::uint32_t(x0 - 1), std::uint32_t(y0 - 1));
    const __m128i high = pairs(std::uint32_t(x0 + acrossspan), std::uint32_t(y0 + downspan));
    const Points steps = stairs(std::uint32_t(uxstep), std::uint32_t(vxstep));
    const __m128i four = pairs(std::uint32_t(4 * uxstep), std::uint32_t(4 * vxstep));
    const __m128i lastkept = _mm_cmpgt_epi32(_mm_set1_epi32(area.x1 - area.x0 - 4 * (quads - 1)), _mm_setr_epi32(0, 1, 2, 3));
    // The frame's width as a local: the screen's pixels are stores that
    // could alias a member, which would then be read again every four.
    const int width = w;
    std::uint32_t rowu = std::uint32_t(firstu), rowv = std::uint32_t(firstv);
    for (int j = area.y0; j < area.y1; ++j) {
        Points points = from(rowu, rowv, steps);
        Pixel* dst = screen + size_t(j) * screenwidth + area.x0;
        for (int q = 0; q < quads; ++q) {
            __m128i inside = between(points, low, high);
            if (q == quads - 1)
                inside = _mm_and_si128(inside, lastkept);
            const __m128i offsets = _mm_and_si128(offsetsof(points, width), inside);
            paint.fourfold(dst + 4 * q, _mm_and_si128(gather(frame, offsets), inside));
            points = along(points, four);
        }
        rowu += std::uint32_t(uystep);
        rowv += std::uint32_t(vystep);
    }
    return true;
}

// Paints the rows of a turned or scaled frame under 128 pixels a side,
// run by run, each cut to the frame's outline too, four pixels at a
// time. A four's pixels are fetched two fours before it is painted:
// fetched and painted at once, a four's blending would wait on its loads,
// and the waiting work would fill the processor's queues before the next
// fours' loads could start. A four's points are carried in
// registers from four to four, counted from the source pixel under the
// run's first point: every point of a run lies inside the frame, so
// they fit 32 bits, and so do their offsets. The last m (1 to 3) pixels
// of a run are a four whose lanes past them are transparent and read
// that first pixel, as their points may lie outside the frame.
// The painter, the frame's width and the steps are copied into locals:
// a four is stored through a vector type that may alias anything, so a
// field read through a reference would be read again, and the blend
// weight spread across its lanes again, after every four.
template <class Paint>
inline void Cover::paintrows(Pixel* screen, Box area, const Pixel* frame, const Paint& painter) const
{
    const Paint paint = painter;
    const int width = w;
    const Points steps = stairs(std::uint32_t(uxstep), std::uint32_t(vxstep));
    const __m128i four = pairs(std::uint32_t(4 * uxstep), std::uint32_t(4 * vxstep));
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    auto paintturnedrun = [&](Pixel* dst, Run r) {
        const Pixel* first = frame + sourceindex(r.u, r.v);
        Points points = from(std::uint32_t(r.u & (one - 1)), std::uint32_t(r.v & (one - 1)), steps);
        auto fetched = [&] {
            const __m128i pixels = gather(first, offsetsof(points, width));
            points = along(points, four);
            return pixels;
        };
        int n = r.x1 - r.x0;
        if (n >= 8) {
            __m128i now = fetched(), next = fetched();
            for (n -= 8; n >= 4; n -= 4, dst += 4) {
                const __m128i later = fetched();
                paint.fourfold(dst, now);
                now = next;
                next = later;
            }
            paint.fourfold(dst, now);
            paint.fourfold(dst + 4, next);
            dst += 8;
        } else if (n >= 4) {
            paint.fourfold(dst, fetched());
            n -= 4;
            dst += 4;
        }
        if (n > 0) {
            const __m128i kept = _mm_cmpgt_epi32(_mm_set1_epi32(n), lanes);
            paint.fourfold(dst, _mm_and_si128(gather(first, _mm_and_si128(offsetsof(points, width), kept)), kept));
        }
    };
    eachrun<Slants>(screen, area, [&](int j, const Run& r) { paintturnedrun(screen + size_t(j) * screenwidth + r.x0, r); });
}
#endif

// A turned or scaled frame, where the painter takes four pixels at a time
// and the frame is under 128 pixels a side: a small one, a debris bit a few
// pixels across, costs more in working out the run of each of its rows than in
// painting them, and is painted over its box where its source points allow (a
// box at most 16 pixels across, four fours a row); any other, run by run.
// True when it was painted.
template <class Paint>
bool paintturned([[maybe_unused]] Pixel* screen, [[maybe_unused]] const Cover& cover, [[maybe_unused]] Box area,
                 [[maybe_unused]] const Pixel* frame, [[maybe_unused]] const Paint& paint)
{
#if defined(__SSE2__)
    if constexpr (requires { paint.fourfold(screen, four::Quad{}); }) {
        if ((cover.du() == one && cover.dv() == 0) || !cover.near())
            return false;
        if (area.x1 - area.x0 > 16 || !cover.paintbox(screen, area, frame, paint))
            cover.paintrows(screen, area, frame, paint);
        return true;
    }
#endif
    return false;
}

} // namespace

} // namespace plat::raster
