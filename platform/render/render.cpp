// The software renderer. Every frame that is drawn or tested for overlap goes
// through one mapping, `Cover`, which walks the destination grid row by row
// and tells, for each row, which run of pixels lands inside the frame and at
// which source point the run starts. Drawing paints those runs; the overlap
// test compares the runs of two frames. So what is seen is what collides.
// Where the processor has vector instructions (SSE2 on x86-64), the painting
// takes four pixels at a time with the very integer arithmetic of the
// one-pixel path, so that every build draws the same pixels.
#include "platform/render/render.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/render/font.h"
#include "platform/trig.h"

namespace plat {

namespace {

// Source points are 40.24 fixed point: stepping one destination pixel adds a
// fixed step, so the inner loops stay in integers, and a whole step (scale 1,
// rotation by a multiple of 90) is exact however far the frame is drawn.
constexpr int fracbits = 24;
constexpr std::int64_t one = std::int64_t(1) << fracbits;

// Placements beyond these limits draw nothing and overlap nothing: a frame a
// billion pixels away, shrunk a millionfold, squashed a million to one, or
// with a side or handle beyond 32768 pixels has no business on a 640 x 480
// screen, and inside them every fixed-point product of a row stays well
// within 64 bits.
constexpr double farthest = 1 << 30;
constexpr double smallestscale = 1.0 / (1 << 20);
constexpr double greatestsquash = 1 << 20;
constexpr double largestframe = 1 << 15;

constexpr Pixel opaquebit = 0xff000000u;

// In a frame under this many pixels a side a point's whole column and row
// fit 16 bits each, and the offsets between its pixels 32: its pixels are
// fetched the short way, four offsets at a time.
constexpr int nearframe = 128;

// std::floor and std::ceil without a library call, which is what they cost
// where the processor has no rounding instruction (plain SSE2): exact for
// every double, the sign of a zero aside, which no caller can tell.
double floored(double v)
{
    if (!(std::abs(v) < 0x1p52)) // already whole, or not a number
        return v;
    double t = double(std::int64_t(v));
    return t > v ? t - 1 : t;
}

double ceiled(double v)
{
    return -floored(-v);
}

std::int64_t fixed(double v)
{
    return std::int64_t(floored(v * one));
}

// Half-open rectangle of destination pixels.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

bool isempty(Box b)
{
    return b.x1 <= b.x0 || b.y1 <= b.y0;
}

Box intersect(Box a, Box b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

constexpr Box screenbox{0, 0, screenwidth, screenheight};

// The part of a w x h rectangle at (x, y) that is on the screen; wide enough
// arithmetic that no corner can overflow.
Box onscreen(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
{
    auto clamp = [](std::int64_t v, int limit) { return int(std::clamp<std::int64_t>(v, 0, limit)); };
    return {clamp(x, screenwidth), clamp(y, screenheight), clamp(x + w, screenwidth), clamp(y + h, screenheight)};
}

// Pixels x0..x1-1 of one row; (u, v) is the fixed-point source point of x0.
struct Run {
    int x0 = 0, x1 = 0;
    std::int64_t u = 0, v = 0;
};

// Cosine and sine of a clockwise turn in degrees; exact at multiples of 90 so
// that quarter turns land on whole pixels.
void turn(double degrees, double& c, double& s)
{
    double t = wholeturnsoff(degrees);
    int quarter = int(t / 90); // exact when t is a multiple of 90
    if (t == quarter * 90.0) {
        static constexpr double cosines[4] = {1, 0, -1, 0};
        static constexpr double sines[4] = {0, 1, 0, -1};
        c = cosines[quarter & 3];
        s = sines[quarter & 3];
        return;
    }
    SineCosine both = sinecosine(t * std::numbers::pi / 180);
    c = both.cosine;
    s = both.sine;
}

double clampcoord(double v)
{
    return std::clamp(v, -farthest, farthest);
}

// The most a placed frame can reach, told before its placement is worked
// out: a turn keeps lengths, so every point of the window lies within the
// length of (dx |scalex|, dy |scaley|) of the drawing position, where
// (dx, dy) is the window's farthest corner from the handle, and Cover::box()
// adds under a pixel to that. So a debris bit far from the rows that are
// drawn, or a bee far from a bolt, costs a few multiplications and a square
// root instead of a sine, a cosine and divisions. A placement that is not a
// number reaches nowhere in particular (its sides compare false), and Cover
// refuses it.
struct Reach {
    double x0, y0, x1, y1;
};

Reach reach(const Image& image, Rect window, Placement p)
{
    double hx = image.handlex, hy = image.handley;
    double dx = std::max(std::abs(window.x0 - hx), std::abs(window.x1 - hx));
    double dy = std::max(std::abs(window.y0 - hy), std::abs(window.y1 - hy));
    // A pixel more than Cover adds, for the rounding of its corners.
    double sx = dx * double(p.scalex), sy = dy * double(p.scaley);
    double r = std::sqrt(sx * sx + sy * sy) + 3;
    return {p.x - r, p.y - r, p.x + r, p.y + r};
}

bool apart(Reach a, Reach b)
{
    return a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0;
}

// The screen's part of a reach; all of the screen when it is not a number.
Box onscreen(Reach r)
{
    if (!(std::abs(r.x0) < farthest && std::abs(r.y0) < farthest && std::abs(r.x1) < farthest
          && std::abs(r.y1) < farthest))
        return screenbox;
    auto clamp = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    return {clamp(floored(r.x0), screenwidth), clamp(floored(r.y0), screenheight), clamp(ceiled(r.x1), screenwidth),
            clamp(ceiled(r.y1), screenheight)};
}

#if defined(__SSE2__)
// Four source points along a row, each as its (u, v) in two 32-bit lanes:
// the first two in `ab`, the last two in `cd`.
struct Points {
    __m128i ab, cd;
};

// (a, b) twice: a step or a bound for both coordinates of two points.
__m128i pairs(std::uint32_t a, std::uint32_t b)
{
    return _mm_set1_epi64x(std::int64_t(std::uint64_t(b) << 32 | a));
}

// The points 0, 1, 2 and 3 steps of (du, dv) from the origin...
Points stairs(std::uint32_t du, std::uint32_t dv)
{
    return {_mm_setr_epi32(0, 0, int(du), int(dv)), _mm_setr_epi32(int(2 * du), int(2 * dv), int(3 * du), int(3 * dv))};
}

// ... and from (u, v), carried in 32 bits.
Points from(std::uint32_t u, std::uint32_t v, Points stairs)
{
    const __m128i start = pairs(u, v);
    return {_mm_add_epi32(start, stairs.ab), _mm_add_epi32(start, stairs.cd)};
}

// The four points `step` (pairs of du and dv) further on.
Points along(Points p, __m128i step)
{
    return {_mm_add_epi32(p.ab, step), _mm_add_epi32(p.cd, step)};
}

// The offsets of the four points' pixels in a frame w pixels wide. Where the
// frame is under 128 pixels a side, a point's column and row are the top
// bits of its coordinates and fit 16 bits: packed side by side, one
// multiply-add by 1 and w gives row * w + column, four at a time.
__m128i offsetsof(Points p, int w)
{
    const __m128i columnsrows = _mm_packs_epi32(_mm_srai_epi32(p.ab, fracbits), _mm_srai_epi32(p.cd, fracbits));
    return _mm_madd_epi16(columnsrows, _mm_set1_epi32(w << 16 | 1));
}

// All ones in the lanes of the points with both coordinates above `low` and
// below `high`, each a pair of bounds for u and v.
__m128i between(Points p, __m128i low, __m128i high)
{
    auto both = [&](__m128i q) { return _mm_and_si128(_mm_cmpgt_epi32(q, low), _mm_cmpgt_epi32(high, q)); };
    return _mm_cmpeq_epi32(_mm_packs_epi32(both(p.ab), both(p.cd)), _mm_set1_epi32(-1));
}

// The four pixels at `offsets` from `base`. The offsets are read out two at
// a time, as the two 64-bit halves of their register, and each pixel is
// loaded straight into a register of its own. The high half comes down by a
// shuffle that writes a whole register: the compiler makes an unpack into a
// move of that half alone, which keeps the rest of the register it writes
// and so waits on whatever last wrote it, as often as not a four before:
// the fours of a run were then painted one after another, not overlapped.
__m128i gather(const Pixel* base, __m128i offsets)
{
    const std::uint64_t ab = std::uint64_t(_mm_cvtsi128_si64(offsets));
    const std::uint64_t cd = std::uint64_t(_mm_cvtsi128_si64(_mm_shuffle_epi32(offsets, 0xee)));
    auto at = [&](std::uint64_t two, int half) { return _mm_cvtsi32_si128(int(base[std::int32_t(two >> (32 * half))])); };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(ab, 0), at(ab, 1)), _mm_unpacklo_epi32(at(cd, 0), at(cd, 1)));
}
#endif

// The source pixels of a turned or scaled run, one after another: from the
// first one's, in steps that fit 32 bits (carried unsigned, so that the step
// past the last pixel may wrap)...
struct Near {
    const Pixel* first;
    std::uint32_t u, v, du, dv;
    int w;
    Pixel one()
    {
        Pixel p = first[(std::int32_t(v) >> fracbits) * w + (std::int32_t(u) >> fracbits)];
        u += du;
        v += dv;
        return p;
    }
};

// ... or, in a larger frame, in 64 bits from the frame's corner.
struct Far {
    const Pixel* frame;
    std::int64_t u, v, du, dv;
    int w;
    Pixel one()
    {
        Pixel p = frame[int(v >> fracbits) * w + int(u >> fracbits)];
        u += du;
        v += dv;
        return p;
    }
};

// Where a placed frame lands. A destination pixel (i, j) maps, through its
// centre, to the source point (u, v) + (i - ax) * (uxstep, vxstep) +
// (j - ay) * (uystep, vystep), where (u, v) is the source point of the anchor
// pixel (ax, ay) under the drawing position. Drawing and overlap both start
// from the anchor, so they agree to the last bit wherever they clip. Only the
// source points inside `window`, a rectangle of the frame, count as covered:
// a frame's margins that are wholly transparent need not be visited. Where
// the frame's `outline` is given, the rows that Slants cut stay inside it
// as well.
class Cover {
public:
    Cover(const Image& image, Rect window, Placement p, const Outline* outline = nullptr)
        : outline(outline), w(image.width), h(image.height), x0(std::int64_t(window.x0) << fracbits),
          y0(std::int64_t(window.y0) << fracbits)
    {
        acrossspan = std::int64_t(window.x1 - window.x0) << fracbits;
        downspan = std::int64_t(window.y1 - window.y0) << fracbits;
        double hx = image.handlex, hy = image.handley;
        if (!drawable(hx, hy, p))
            return;
        double c, s;
        turn(p.rotation, c, s);
        double sx = p.scalex, sy = p.scaley;
        // Back from the screen into the frame: undo the turn, then the scale.
        double uxs = c / sx, uys = s / sx, vxs = -s / sy, vys = c / sy;
        ax = int(floored(p.x));
        ay = int(floored(p.y));
        double dx = ax + 0.5 - p.x, dy = ay + 0.5 - p.y;
        u = fixed(dx * uxs + dy * uys + hx);
        v = fixed(dx * vxs + dy * vys + hy);
        uxstep = fixed(uxs);
        uystep = fixed(uys);
        vxstep = fixed(vxs);
        vystep = fixed(vys);
        bound(window, hx, hy, p, c, s);
    }

    // Every pixel that may be covered (and a few that are not, so that
    // Rows::run() alone decides).
    Box box() const { return area; }

    // The source point of the screen pixel (x, y), stepped from the anchor's.
    std::int64_t sourceu(std::int64_t x, std::int64_t y) const { return u + (x - ax) * uxstep + (y - ay) * uystep; }
    std::int64_t sourcev(std::int64_t x, std::int64_t y) const { return v + (x - ax) * vxstep + (y - ay) * vystep; }

private:
    // floor(n / d), d > 0, for an n that grows by the same amount every row:
    // kept as the quotient and the remainder 0 <= r < d, so that a row's step
    // is an addition and a carry, exact however far the rows go.
    struct Floor {
        std::int64_t q = 0, r = 0, dq = 0, dr = 0, d = 1;
        Floor() = default;
        Floor(std::int64_t n, std::int64_t growth, std::int64_t divisor) : d(divisor)
        {
            split(n, q, r);
            split(growth, dq, dr);
        }
        void next()
        {
            r += dr;
            // Without a branch: the carries come as irregularly as the rows'
            // ends, and a branch on them kept being mispredicted.
            const std::int64_t carry = r >= d;
            q += dq + carry;
            r -= d & -carry;
        }

    private:
        void split(std::int64_t n, std::int64_t& quotient, std::int64_t& rest) const
        {
            quotient = n / d;
            rest = n % d;
            if (rest < 0) {
                rest += d;
                --quotient;
            }
        }
    };

    // One side of the window seen along the rows: the source point's
    // coordinate on that side is s + k * step at a row's k-th pixel, and the
    // window keeps 0 <= s + k * step < span of it, where s grows by `rise`
    // from row to row. A side whose coordinate falls along the row is seen
    // from the window's far edge, where it rises (span - 1 - s, by -step),
    // which keeps the same k. So a row keeps the k from ceil(-s / step) to
    // floor((span - 1 - s) / step), and all of them or none where the step
    // is 0: quotients of s and of span - 1 - s by the step. The first is
    // stepped exactly from row to row; the second follows from it: with
    // s = q step + r and span - 1 = Q step + R, it is Q - q, less one where
    // r > R.
    class Side {
    public:
        Side() = default;
        Side(std::int64_t s, std::int64_t step, std::int64_t rise, std::int64_t span)
            : still(step == 0),
              near(step < 0 ? span - 1 - s : s, step < 0 ? -rise : rise, still ? 1 : std::abs(step)),
              whole((span - 1) / near.d), part((span - 1) % near.d)
        {
        }
        // The first and the last k the current row keeps (first > last when
        // it keeps none).
        std::int64_t first() const
        {
            if (still)
                return (near.q | far()) < 0 ? none : -none;
            return -near.q;
        }
        std::int64_t last() const { return still ? none : far(); }
        void next() { near.next(); }

    private:
        // floor((span - 1 - s) / step)
        std::int64_t far() const { return whole - near.q - (near.r > part); }

        // Beyond any column, and far from overflowing when compared.
        static constexpr std::int64_t none = std::int64_t(1) << 62;
        bool still = true;
        Floor near; // s / step
        std::int64_t whole = 0, part = 0; // (span - 1) / step, and its remainder
    };

public:
    // The outline's sides seen along the rows of an area. At the k-th pixel
    // of its j-th row the source point is (u, v) + k (du, dv) + j (duy, dvy),
    // (u, v) that of its corner, so a side a x + b y <= c keeps the k with
    // k e <= -(g + j f), where e = a du + b dv, f = a duy + b dvy and
    // g = a u + b v - c: the k up to -(g + j f) / e where e > 0, from there
    // where e < 0, all of them where e = 0. Each side is moved out by a 256th
    // of a pixel, more than the doubles' rounding can move it in, and no k
    // is rounded inwards: no pixel inside the outline is left out. The
    // bounds are stepped on from row to row, which over the rows of the
    // screen strays far less than that 256th (an area of the overlap test
    // may have many more rows: it goes without). Four sides at most are kept
    // each way; an outline has eight at most.
    class Slants {
    public:
        Slants(const Cover& cover, Box area)
        {
            if (cover.outline == nullptr)
                return;
            const double u = double(cover.sourceu(area.x0, area.y0)), v = double(cover.sourcev(area.x0, area.y0));
            for (const Edge& side : std::span(cover.outline->sides).first(size_t(cover.outline->count))) {
                const double e = side.a * double(cover.uxstep) + side.b * double(cover.vxstep);
                const double f = side.a * double(cover.uystep) + side.b * double(cover.vystep);
                const double g = side.a * u + side.b * v - (side.c + (std::abs(side.a) + std::abs(side.b)) / 256) * double(one);
                if (e > 0 && ups < 4) {
                    up[ups] = -g / e;
                    uprise[ups++] = -f / e;
                } else if (e < 0 && downs < 4) {
                    down[downs] = -g / e;
                    downrise[downs++] = -f / e;
                }
            }
        }

        // The first and the last k the current row may keep, each held
        // between -1 and the screen's width and rounded towards 0: never
        // fewer pixels than the exact bounds keep, one more at most.
        std::int64_t first() const { return keep(std::max(std::max(down[0], down[1]), std::max(down[2], down[3]))); }
        std::int64_t last() const { return keep(std::min(std::min(up[0], up[1]), std::min(up[2], up[3]))); }

        void next()
        {
            for (int i = 0; i < 4; ++i) {
                down[i] += downrise[i];
                up[i] += uprise[i];
            }
        }

    private:
        static std::int64_t keep(double k) { return std::int64_t(std::min(std::max(k, -1.0), double(screenwidth))); }

        int ups = 0, downs = 0;
        // Sides not kept reach past the screen, and keep every k.
        std::array<double, 4> up{screenwidth, screenwidth, screenwidth, screenwidth}, uprise{};
        std::array<double, 4> down{-1, -1, -1, -1}, downrise{};
    };

    // The rows cut to the window alone: where a frame is drawn straight,
    // each row is cut to its shown columns as it is painted, and the overlap
    // test and the larger frames go without.
    struct Unslanted {
        Unslanted(const Cover&, Box) {}
        static std::int64_t first() { return 0; }
        static std::int64_t last() { return screenwidth; }
        static void next() {}
    };

    // The rows of the cover across the columns of `area`, from its top row
    // down, one at a time: for each, the pixels that land inside the window,
    // and inside the frame's outline with `Slants`. Along a row the source
    // point moves in a straight line, so they are one run, the columns all
    // the sides keep.
    template <class Cut> class Rows {
    public:
        Rows(const Cover& cover, Box area)
            : cover(cover), left(area.x0), width(area.x1 - std::int64_t(area.x0)),
              u(cover.sourceu(left, area.y0)), v(cover.sourcev(left, area.y0)),
              across(u - cover.x0, cover.uxstep, cover.uystep, cover.acrossspan),
              down(v - cover.y0, cover.vxstep, cover.vystep, cover.downspan), slants(cover, area)
        {
        }

        Run run() const
        {
            const std::int64_t lo = std::max({across.first(), down.first(), slants.first(), std::int64_t(0)});
            const std::int64_t hi = std::min({across.last(), down.last(), slants.last(), width - 1}) + 1;
            if (hi <= lo)
                return {int(left), int(left)};
            return {int(left + lo), int(left + hi), u + lo * cover.uxstep, v + lo * cover.vxstep};
        }

        void next()
        {
            u += cover.uystep;
            v += cover.vystep;
            across.next();
            down.next();
            slants.next();
        }

    private:
        const Cover& cover;
        std::int64_t left, width;
        std::int64_t u, v; // the source point of column `left`
        Side across, down;
        Cut slants;
    };

    // Hands `f` each row of `area` the cover reaches, top down, with its run:
    // f(row, run). The screen's rows lie far apart in memory, and a row's
    // pixels are read before they are painted: asking for the two ends of a
    // run two rows ahead keeps the painting from waiting on each row's first
    // loads (a loop asking for every line between cost more than it saved,
    // its end mispredicted once a row). The end of a run at the screen's edge
    // asks for the pixel past it, which the screen has. Each row's run is
    // worked out before the row above is painted, so that the processor has
    // it by the time that painting ends.
    template <class Cut = Unslanted, class F> void eachrun(const Pixel* screen, Box area, F&& f) const
    {
        constexpr int ahead = 2;
        Rows<Cut> rows(*this, area);
        Run r = rows.run();
        for (int j = area.y0; j < area.y1; ++j) {
            rows.next();
            const Run below = rows.run();
            if (j + ahead < area.y1) {
                __builtin_prefetch(&screen[size_t(j + ahead) * screenwidth + r.x0], 1);
                __builtin_prefetch(&screen[size_t(j + ahead) * screenwidth + r.x1], 1);
            }
            if (r.x0 < r.x1)
                f(j, r);
            r = below;
        }
    }

    // Along a row the source point moves by (uxstep, vxstep) a pixel.
    std::int64_t du() const { return uxstep; }
    std::int64_t dv() const { return vxstep; }
    // The source pixel under a source point of a run.
    int sourceindex(std::int64_t su, std::int64_t sv) const { return int(sv >> fracbits) * w + int(su >> fracbits); }

    // Narrows a run that steps one source pixel to the right per pixel, and
    // so lies in one row of the frame, to that row's shown columns (`rows`,
    // one span a row); false when none is left.
    bool narrow(Run& r, const Span* rows) const
    {
        Span row = rows[r.v >> fracbits];
        std::int64_t column = r.u >> fracbits; // under the run's first pixel
        std::int64_t first = std::max<std::int64_t>(row.x0 - column, 0);
        std::int64_t end = std::min<std::int64_t>(row.x1 - column, r.x1 - r.x0);
        if (first >= end)
            return false;
        r.u += first * one;
        r.x1 = r.x0 + int(end);
        r.x0 += int(first);
        return true;
    }

    // Whether the frame is under 128 pixels a side, so that its pixels are
    // fetched the short way (`nearframe`).
    bool near() const { return w < nearframe && h < nearframe; }

    // Hands `f` the source pixels under the pixels of a run, in order, as a
    // source that paintrow() takes. Every point of a run lies inside the
    // frame, so in a frame under 128 pixels a side the offsets from the
    // source pixel under its first point fit 32 bits.
    template <class F> void fetch(const Run& r, const Pixel* frame, F&& f) const
    {
        if (near())
            f(Near{frame + sourceindex(r.u, r.v), std::uint32_t(r.u & (one - 1)), std::uint32_t(r.v & (one - 1)),
                   std::uint32_t(uxstep), std::uint32_t(vxstep), w});
        else
            f(Far{frame, r.u, r.v, uxstep, vxstep, w});
    }

#if defined(__SSE2__)
    // Paints the box of a frame under 128 pixels a side (near()) four pixels
    // at a time, each pixel tested against the window (0 <= s < span on both
    // sides, what Rows::run() solves for), the pixels outside it left
    // transparent, and only where every source point of the box fits 32
    // bits; false, with nothing painted, where one does not. The last four
    // of a row may reach three pixels past the box, and leave them as they
    // were.
    template <class Paint> bool paintbox(Pixel* screen, Box area, const Pixel* frame, const Paint& painter) const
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
    // fetched and painted at once, a four's blending waited on its loads,
    // and the waiting work filled the processor's queues before the next
    // fours' loads could start. A four's points are carried in
    // registers from four to four, counted from the source pixel under the
    // run's first point: every point of a run lies inside the frame, so
    // they fit 32 bits, and so do their offsets. The last m (1 to 3) pixels
    // of a run are a four whose lanes past them are transparent and read
    // that first pixel, as their points may lie outside the frame.
    // The painter, the frame's width and the steps are copied into locals:
    // a four is stored through a vector type that may alias anything, so a
    // field read through a reference would be read again, and the blend
    // weight spread across its lanes again, after every four (the turned
    // blit then took half as long again).
    template <class Paint> void paintrows(Pixel* screen, Box area, const Pixel* frame, const Paint& painter) const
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

private:
    bool drawable(double hx, double hy, Placement p) const
    {
        double sx = std::abs(p.scalex), sy = std::abs(p.scaley);
        bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(hx) && std::isfinite(hy)
                      && std::isfinite(p.rotation) && std::isfinite(sx) && std::isfinite(sy);
        return finite && w > 0 && h > 0 && w <= largestframe && h <= largestframe && std::abs(hx) <= largestframe
               && std::abs(hy) <= largestframe && std::abs(p.x) < farthest && std::abs(p.y) < farthest
               && std::min(sx, sy) >= smallestscale && std::max(sx, sy) <= std::min(sx, sy) * greatestsquash;
    }

    // Whether s + i * dx + j * dy fits 32 bits for every 0 <= i, j <= 1,
    // and so everywhere between.
    static bool fits32(std::int64_t s, std::int64_t dx, std::int64_t dy)
    {
        auto fits = [](std::int64_t t) { return t == std::int32_t(t); };
        return fits(s) && fits(s + dx) && fits(s + dy) && fits(s + dx + dy);
    }

    void bound(Rect window, double hx, double hy, Placement p, double c, double s)
    {
        double minx = HUGE_VAL, maxx = -HUGE_VAL, miny = HUGE_VAL, maxy = -HUGE_VAL;
        for (double cx : {double(window.x0), double(window.x1)}) {
            for (double cy : {double(window.y0), double(window.y1)}) {
                double rx = (cx - hx) * p.scalex, ry = (cy - hy) * p.scaley;
                double x = p.x + c * rx - s * ry, y = p.y + s * rx + c * ry;
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
        }
        // A pixel is covered when its centre maps into the window, so only
        // the pixels whose centres lie within the corners' box, give or take
        // how far the fixed-point mapping strays: under a 2^-24 of a source
        // pixel for each step from the anchor pixel and one for the start,
        // which the scale carries onto the screen, and the doubles' rounding
        // of the corners. That leaves out the empty rows and columns around
        // every frame, a quarter of the rows of a debris bit. (Only a frame
        // magnified thousands of times could stray a whole pixel; the box is
        // taken no wider than that.)
        double steps = std::max(std::abs(minx - p.x), std::abs(maxx - p.x))
                       + std::max(std::abs(miny - p.y), std::abs(maxy - p.y)) + 8;
        double stray = std::min(2 * std::max(std::abs(double(p.scalex)), std::abs(double(p.scaley))) * steps / double(one)
                                    + 0x1p-16,
                                1.0);
        area = {int(clampcoord(ceiled(minx - 0.5 - stray))), int(clampcoord(ceiled(miny - 0.5 - stray))),
                int(clampcoord(floored(maxx - 0.5 + stray) + 1)), int(clampcoord(floored(maxy - 0.5 + stray) + 1))};
    }

    const Outline* outline; // the frame's, where turned rows are cut to it too
    int w, h;
    std::int64_t x0, y0; // the window's corner, in source points
    std::int64_t acrossspan, downspan; // its sides
    int ax = 0, ay = 0;
    std::int64_t u = 0, v = 0;
    std::int64_t uxstep = 0, uystep = 0, vxstep = 0, vystep = 0;
    Box area;
};

// The drawing colour as a multiplier on image pixels: c * tint / 255.
struct Tint {
    unsigned r = 255, g = 255, b = 255;

    bool white() const { return (r & g & b) == 255; }
    Pixel operator()(Pixel p) const
    {
        return opaquebit | ((p >> 16 & 0xff) * r / 255) << 16 | ((p >> 8 & 0xff) * g / 255) << 8 | (p & 0xff) * b / 255;
    }
};

bool istransparent(Pixel p)
{
    return p >> 24 == 0;
}

// All ones for an opaque pixel, zero for a transparent one.
Pixel opaquemask(Pixel p)
{
    return Pixel(0) - Pixel(!istransparent(p));
}

// `over` where `mask` is set, else `under`: a choice without a branch, which
// a turned frame's ragged edge would keep mispredicting.
Pixel choose(Pixel mask, Pixel over, Pixel under)
{
    return (over & mask) | (under & ~mask);
}

#if defined(__SSE2__)
// Four pixels at a time, each channel widened to 16 bits, with exactly the
// integer arithmetic of the one-pixel painters below: the products of two
// channels or of a channel and a weight of at most 256 fit 16 bits unsigned,
// and x / 255 is (x * 0x8081) >> 23 for every such x.
namespace four {

using Quad = __m128i;

Quad load(const Pixel* p)
{
    return _mm_loadu_si128(reinterpret_cast<const Quad*>(p));
}

void store(Pixel* p, Quad q)
{
    _mm_storeu_si128(reinterpret_cast<Quad*>(p), q);
}

// All ones in the lanes of opaque pixels: an image's A is 0 or 0xff, so
// an opaque pixel is one whose top bit is set.
Quad opaque(Quad p)
{
    return _mm_cmpgt_epi32(_mm_setzero_si128(), p);
}

Quad choose(Quad mask, Quad over, Quad under)
{
    return _mm_or_si128(_mm_and_si128(mask, over), _mm_andnot_si128(mask, under));
}

// Channels (b, g, r, a) of one pixel per half as 16-bit lanes.
Quad channels(Tint t)
{
    return _mm_setr_epi16(short(t.b), short(t.g), short(t.r), 255, short(t.b), short(t.g), short(t.r), 255);
}

Quad tinthalf(Quad half, Quad tint)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(half, tint), _mm_set1_epi16(short(0x8081))), 7);
}

Quad tinted(Quad p, Quad tint)
{
    Quad zero = _mm_setzero_si128();
    Quad lo = tinthalf(_mm_unpacklo_epi8(p, zero), tint), hi = tinthalf(_mm_unpackhi_epi8(p, zero), tint);
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int(opaquebit)));
}

// s * w + d * (256 - w), over 256 and rounded down, is d + (s - d) * w / 256
// rounded down. (s - d) * 128 fits 16 bits signed, and its product with
// `doubled`, 2 w in every 16-bit lane, has (s - d) * w / 256 rounded down as
// its high half: one multiplication where the sum took two. Each channel is
// weighed where it lies in its pixel, blue and red in the low bytes of the
// 16-bit halves, green and A in the high ones, so nothing is widened and
// packed back. A comes out 0xff, as both pixels have it.
Quad mixed(Quad s, Quad d, Quad doubled)
{
    auto mix = [&](Quad a, Quad b) { return _mm_add_epi16(b, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(a, b), 7), doubled)); };
    const Quad low = _mm_set1_epi16(0xff);
    const Quad bluered = mix(_mm_and_si128(s, low), _mm_and_si128(d, low));
    const Quad greena = mix(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8));
    return _mm_or_si128(bluered, _mm_slli_epi16(greena, 8));
}

} // namespace four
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
        four::store(dst, four::choose(four::opaque(s), tinted ? four::tinted(s, four::channels(tint)) : s, four::load(dst)));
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
        const four::Quad painted = tinted ? four::tinted(s, four::channels(tint)) : s;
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
// Always inlined: handed to a call, the run went through memory and was read
// back wider than it was written, which waits for the writes.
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

const Pixel* framepixels(const Image& image, int frame)
{
    return image.pixels.data() + size_t(frame) * image.width * image.height;
}

bool hasframe(const Image& image, int frame)
{
    return image.width > 0 && image.height > 0 && frame >= 0 && frame < image.frames
           && image.pixels.size() >= size_t(image.frames) * image.width * image.height;
}

Rect wholeframe(const Image& image)
{
    return {0, 0, image.width, image.height};
}

bool isempty(Rect r)
{
    return r.x1 <= r.x0 || r.y1 <= r.y0;
}

// The shown columns of each row of a frame; null when they are not kept.
const Span* shownrows(const Image& image, int frame)
{
    if (image.shownrows.size() != size_t(image.frames) * image.height)
        return nullptr;
    return image.shownrows.data() + size_t(frame) * image.height;
}

// A frame's outline; null where it has no sides or they are not kept.
const Outline* frameoutline(const Image& image, int frame)
{
    if (image.outlines.size() != size_t(image.frames) || image.outlines[size_t(frame)].count == 0)
        return nullptr;
    return &image.outlines[size_t(frame)];
}

// The part of a frame outside which nothing shows or touches.
Rect opaquepart(const Image& image, int frame)
{
    if (image.shown.size() != size_t(image.frames))
        return wholeframe(image);
    Rect r = image.shown[size_t(frame)];
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, image.width), std::min(r.y1, image.height)};
}

// The outline of a frame whose rows show the columns `rows`, one span a
// row: the convex polygon around the corners of the pixels at both ends of
// every row, which is around every opaque pixel (Andrew's monotone chain).
// Of the corners on each line between rows only the leftmost and the
// rightmost can be the polygon's, and taken line by line they come in the
// order the chain needs.
Outline outlineof(std::span<const Span> rows)
{
    struct Point {
        double x, y;
    };
    std::vector<Point> corners;
    corners.reserve(2 * rows.size() + 2);
    for (size_t y = 0; y <= rows.size(); ++y) {
        int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
        for (size_t j : {y - 1, y}) { // the rows above and below the line
            if (j < rows.size() && rows[j].x0 < rows[j].x1) {
                left = std::min(left, rows[j].x0);
                right = std::max(right, rows[j].x1);
            }
        }
        if (left < right)
            corners.insert(corners.end(), {{double(left), double(y)}, {double(right), double(y)}});
    }
    if (corners.empty())
        return {};
    // Whether b is no corner of a chain from a to c: the chains turn one
    // way at every corner, and b lies on the line from a to c or turns the
    // other way.
    auto inward = [](Point a, Point b, Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) <= 0; };
    std::vector<Point> hull;
    for (int pass = 0; pass < 2; ++pass) { // the lower chain, then the upper
        const size_t start = hull.size();
        for (Point p : corners) {
            while (hull.size() >= start + 2 && inward(hull[hull.size() - 2], hull.back(), p))
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back(); // the other chain starts there
        std::reverse(corners.begin(), corners.end());
    }
    Point middle{0, 0};
    for (Point p : hull)
        middle = {middle.x + p.x / double(hull.size()), middle.y + p.y / double(hull.size())};
    std::vector<std::pair<double, Edge>> slanted; // with its length
    for (size_t k = 0; k < hull.size(); ++k) {
        const Point p = hull[k], q = hull[(k + 1) % hull.size()];
        if (p.x == q.x || p.y == q.y)
            continue;
        Edge e{q.y - p.y, p.x - q.x, (q.y - p.y) * p.x + (p.x - q.x) * p.y};
        if (e.a * middle.x + e.b * middle.y > e.c)
            e = {-e.a, -e.b, -e.c};
        slanted.push_back({std::hypot(q.x - p.x, q.y - p.y), e});
    }
    std::sort(slanted.begin(), slanted.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    Outline outline;
    for (const auto& [length, e] : slanted) {
        if (outline.count == int(outline.sides.size()))
            break;
        outline.sides[size_t(outline.count++)] = e;
    }
    return outline;
}

} // namespace

void Image::set(int frame, int x, int y, Pixel rgbvalue)
{
    Pixel colour = rgbvalue & 0xffffff;
    pixels[(size_t(frame) * height + y) * width + x] = colour == 0 ? 0 : opaquebit | colour;
    if (colour == 0)
        return;
    outlines.clear();
    if (shownrows.size() == size_t(frames) * height) {
        Span& row = shownrows[size_t(frame) * height + y];
        row = row.x0 < row.x1 ? Span{std::min(row.x0, x), std::max(row.x1, x + 1)} : Span{x, x + 1};
    }
    if (shown.size() != size_t(frames))
        return;
    Rect& r = shown[size_t(frame)];
    if (isempty(r)) {
        r = {x, y, x + 1, y + 1};
        return;
    }
    r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + 1), std::max(r.y1, y + 1)};
}

// Three pixels more than the screen, never shown: a row painted four pixels
// at a time may reach three past its end, and leaves them as they were.
Renderer::Renderer() : back(size_t(screenwidth) * screenheight + 3, rgb(0, 0, 0)) {}

const Pixel* Renderer::rows(int top, int count) const
{
    noteread(top, top + count);
    return back.data() + size_t(top) * screenwidth;
}

void Renderer::noteread(int top, int bottom) const
{
    outofdateread = outofdateread || std::any_of(outofdate.begin() + top, outofdate.begin() + bottom, std::identity{});
}

void Renderer::drawing(int& y0, int& y1)
{
    if (!restoutofdate)
        markoutofdate(y0, y1);
    y0 = std::max(y0, drawtop);
    y1 = std::min(y1, drawbottom);
}

void Renderer::markoutofdate(int y0, int y1)
{
    if (y0 >= y1)
        return;
    if (y0 < drawtop)
        std::fill(outofdate.begin() + y0, outofdate.begin() + std::min(y1, drawtop), true);
    if (y1 > drawbottom)
        std::fill(outofdate.begin() + std::max(y0, drawbottom), outofdate.begin() + y1, true);
}

void Renderer::cls()
{
    int top = 0, bottom = screenheight;
    drawing(top, bottom);
    std::fill(back.begin() + std::ptrdiff_t(top) * screenwidth, back.begin() + std::ptrdiff_t(bottom) * screenwidth,
              clscolor);
    std::fill(outofdate.begin() + top, outofdate.begin() + bottom, false);
    restoutofdate = true;
}

void Renderer::rect(int x, int y, int w, int h)
{
    Box area = onscreen(x, y, w, h);
    if (isempty(area))
        return;
    drawing(area.y0, area.y1);
    Pixel colour = rgb(state.r, state.g, state.b);
    paintwith(state.blend, state.alpha, Tint{}, [&](auto paint) {
        for (int j = area.y0; j < area.y1; ++j)
            for (int i = area.x0; i < area.x1; ++i)
                paint(back[size_t(j) * screenwidth + i], colour);
    });
}

void Renderer::drawimage(const Image& image, float x, float y, int frame)
{
    Placement at{x, y, state.rotation, state.scalex, state.scaley};
    // Drawing a few rows only (a replay being verified), with the others out
    // of date already, most frames lie far from the rows drawn: the whole
    // frame's reach tells so before anything else is looked at.
    if (restoutofdate && (drawtop > 0 || drawbottom < screenheight)) {
        Reach far = reach(image, wholeframe(image), at);
        if (far.y1 < drawtop || far.y0 > drawbottom)
            return;
    }
    if (!hasframe(image, frame))
        return;
    // Drawn solid, a transparent pixel shows as black.
    Rect window = state.blend == Blend::solid ? wholeframe(image) : opaquepart(image, frame);
    if (isempty(window))
        return;
    Box reached = onscreen(reach(image, window, at));
    if (isempty(reached))
        return;
    drawing(reached.y0, reached.y1);
    if (reached.y0 >= reached.y1)
        return;
    // Drawn solid, every pixel of a row paints; else only its shown columns,
    // inside its outline.
    const bool solid = state.blend == Blend::solid;
    Cover cover(image, window, at, solid ? nullptr : frameoutline(image, frame));
    Box area = intersect(cover.box(), reached);
    const Pixel* pixels = framepixels(image, frame);
    const Span* shown = solid ? nullptr : shownrows(image, frame);
    Tint tint{unsigned(state.r), unsigned(state.g), unsigned(state.b)};
    if (isempty(area))
        return;
    paintwith(state.blend, state.alpha, tint, [&](auto paint) {
        if (paintturned(back.data(), cover, area, pixels, paint))
            return;
        cover.eachrun(back.data(), area, [&](int j, const Run& r) {
            paintrun(&back[size_t(j) * screenwidth], cover, r, pixels, shown, paint);
            // Drawn solid across the whole row (the still under the pause
            // screen), a row is wholly replaced: up to date again.
            if (solid && r.x0 == 0 && r.x1 == screenwidth)
                outofdate[size_t(j)] = false;
        });
    });
}

void Renderer::text(int x, int y, std::string_view s)
{
    Box area = onscreen(x, y, glyphwidth * std::int64_t(s.size()), glyphheight);
    if (isempty(area))
        return;
    drawing(area.y0, area.y1);
    Pixel colour = rgb(state.r, state.g, state.b);
    // Only the glyphs' ink is drawn, in every mode, so drawn solid it is
    // drawn as masked.
    Blend blend = state.blend == Blend::solid ? Blend::mask : state.blend;
    paintwith(blend, state.alpha, Tint{}, [&](auto paint) {
        // A glyph at a time, from the first column shown, down its rows: each
        // row of bits becomes a row of ink and see-through pixels.
        for (int i = area.x0; i < area.x1;) {
            std::int64_t column = i - std::int64_t(x);
            const Glyph& shape = glyph(static_cast<unsigned char>(s[size_t(column / glyphwidth)]));
            int first = int(column % glyphwidth);
            int end = std::min(area.x1, i + glyphwidth - first);
            for (int j = area.y0; j < area.y1; ++j) {
                unsigned bits = shape[size_t(j - y)];
                if (bits == 0)
                    continue;
                Pixel ink[glyphwidth];
                for (int k = 0; k < glyphwidth; ++k)
                    ink[k] = colour & (Pixel(0) - (bits >> (glyphwidth - 1 - k) & 1));
                paintrow(&back[size_t(j) * screenwidth + i], Along{ink + first}, end - i, paint);
            }
            i = end;
        }
    });
}

Image Renderer::createimage(int width, int height, int frames) const
{
    Image image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.frames = std::max(frames, 0);
    image.pixels.assign(size_t(image.width) * image.height * image.frames, 0);
    image.shown.assign(size_t(image.frames), Rect{});
    image.shownrows.assign(size_t(image.frames) * image.height, Span{});
    image.outlines.assign(size_t(image.frames), Outline{});
    if (automidhandle) {
        image.handlex = image.width * 0.5f;
        image.handley = image.height * 0.5f;
    }
    return image;
}

// A row at a time, as set() would store each pixel: the mask rule applied,
// and the frame's opaque rectangle and each row's shown columns fitted anew.
void Renderer::grab(Image& image, int x, int y, int frame) const
{
    if (!hasframe(image, frame))
        return;
    noteread(std::clamp(y, 0, screenheight), int(std::clamp<std::int64_t>(std::int64_t(y) + image.height, 0, screenheight)));
    const bool keepsrows = image.shownrows.size() == size_t(image.frames) * image.height;
    std::vector<Span> rows(size_t(image.height));
    Rect fitted{};
    for (int j = 0; j < image.height; ++j) {
        Pixel* row = image.pixels.data() + (size_t(frame) * image.height + j) * image.width;
        const std::int64_t sy = std::int64_t(y) + j;
        Span shown{};
        for (int i = 0; i < image.width; ++i) {
            const std::int64_t sx = std::int64_t(x) + i;
            const bool inside = sx >= 0 && sx < screenwidth && sy >= 0 && sy < screenheight;
            const Pixel colour = inside ? pixel(int(sx), int(sy)) & 0xffffff : 0;
            row[i] = colour == 0 ? 0 : opaquebit | colour;
            if (colour != 0)
                shown = shown.x0 < shown.x1 ? Span{shown.x0, i + 1} : Span{i, i + 1};
        }
        rows[size_t(j)] = shown;
        if (keepsrows)
            image.shownrows[size_t(frame) * image.height + j] = shown;
        if (shown.x0 < shown.x1)
            fitted = isempty(fitted) ? Rect{shown.x0, j, shown.x1, j + 1}
                                     : Rect{std::min(fitted.x0, shown.x0), fitted.y0, std::max(fitted.x1, shown.x1), j + 1};
    }
    if (image.shown.size() == size_t(image.frames))
        image.shown[size_t(frame)] = fitted;
    if (image.outlines.size() == size_t(image.frames))
        image.outlines[size_t(frame)] = outlineof(rows);
}

bool imagesoverlap(const Image& a, int aframe, Placement pa, const Image& b, int bframe, Placement pb)
{
    // Most pairs the game asks about lie far apart, which their whole
    // frames' reach tells before anything else is looked at.
    if (apart(reach(a, wholeframe(a), pa), reach(b, wholeframe(b), pb)))
        return false;
    if (!hasframe(a, aframe) || !hasframe(b, bframe))
        return false;
    Rect wa = opaquepart(a, aframe), wb = opaquepart(b, bframe);
    if (isempty(wa) || isempty(wb) || apart(reach(a, wa, pa), reach(b, wb, pb)))
        return false;
    Cover ca(a, wa, pa);
    Cover cb(b, wb, pb);
    Box both = intersect(ca.box(), cb.box());
    const Pixel* apixels = framepixels(a, aframe);
    const Pixel* bpixels = framepixels(b, bframe);
    if (isempty(both))
        return false;
    // Per row: the pixels where both land, and the source point of each
    // frame under the first of them.
    Cover::Rows<Cover::Unslanted> arows(ca, both), brows(cb, both);
    for (int j = both.y0; j < both.y1; ++j, arows.next(), brows.next()) {
        const Run ra = arows.run(), rb = brows.run();
        const int x0 = std::max(ra.x0, rb.x0), x1 = std::min(ra.x1, rb.x1);
        if (x0 >= x1)
            continue;
        std::int64_t au = ra.u + (x0 - ra.x0) * ca.du(), av = ra.v + (x0 - ra.x0) * ca.dv();
        std::int64_t bu = rb.u + (x0 - rb.x0) * cb.du(), bv = rb.v + (x0 - rb.x0) * cb.dv();
        for (int i = x0; i < x1; ++i) {
            if (!istransparent(apixels[ca.sourceindex(au, av)]) && !istransparent(bpixels[cb.sourceindex(bu, bv)]))
                return true;
            au += ca.du();
            av += ca.dv();
            bu += cb.du();
            bv += cb.dv();
        }
    }
    return false;
}

} // namespace plat
