// Where a placed frame lands on the screen: the reach of a placement, told
// before it is worked out, and the cover, which walks the rows a frame
// covers and tells each row's run of pixels and the source point it starts
// at. Drawing and the overlap test both go through it. Inside the renderer
// only (platform/render/).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

#include "platform/render/fixedpoint.h"
#include "platform/render/image.h"
#include "platform/render/render.h"
#include "platform/trig.h"

namespace plat::raster {

// Every file of the renderer has its own copy of what these inner headers
// define (an unnamed namespace), which the compiler specialises to that
// file's callers: the cover's constructor, say, takes a placement's fields
// in registers. One copy shared by the files would take them through memory,
// some 100 instructions more a drawing.
namespace {

// Placements beyond these limits draw nothing and overlap nothing: a frame a
// billion pixels away, shrunk a millionfold, squashed a million to one, or
// with a side or handle beyond 32768 pixels has no business on a 640 x 480
// screen, and inside them every fixed-point product of a row stays well
// within 64 bits.
constexpr double farthest = 1 << 30;
constexpr double smallestscale = 1.0 / (1 << 20);
constexpr double greatestsquash = 1 << 20;
constexpr double largestframe = 1 << 15;

// In a frame under this many pixels a side a point's whole column and row
// fit 16 bits each, and the offsets between its pixels 32: its pixels are
// fetched the short way, four offsets at a time.
constexpr int nearframe = 128;

// Half-open rectangle of destination pixels.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline bool isempty(Box b)
{
    return b.x1 <= b.x0 || b.y1 <= b.y0;
}

inline Box intersect(Box a, Box b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

constexpr Box screenbox{0, 0, screenwidth, screenheight};

// The part of a w x h rectangle at (x, y) that is on the screen; wide enough
// arithmetic that no corner can overflow.
inline Box onscreen(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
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
inline void turn(double degrees, double& c, double& s)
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

inline double clampcoord(double v)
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

inline Reach reach(const Image& image, Rect window, Placement p)
{
    double hx = image.handlex, hy = image.handley;
    double dx = std::max(std::abs(window.x0 - hx), std::abs(window.x1 - hx));
    double dy = std::max(std::abs(window.y0 - hy), std::abs(window.y1 - hy));
    // A pixel more than Cover adds, for the rounding of its corners.
    double sx = dx * double(p.scalex), sy = dy * double(p.scaley);
    double r = std::sqrt(sx * sx + sy * sy) + 3;
    return {p.x - r, p.y - r, p.x + r, p.y + r};
}

inline bool apart(Reach a, Reach b)
{
    return a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0;
}

// The screen's part of a reach; all of the screen when it is not a number.
inline Box onscreen(Reach r)
{
    if (!(std::abs(r.x0) < farthest && std::abs(r.y0) < farthest && std::abs(r.x1) < farthest
          && std::abs(r.y1) < farthest))
        return screenbox;
    auto clamp = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    return {clamp(floored(r.x0), screenwidth), clamp(floored(r.y0), screenheight), clamp(ceiled(r.x1), screenwidth),
            clamp(ceiled(r.y1), screenheight)};
}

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
            // ends, and a branch on them would be mispredicted again and again.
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
    // loads (asking for every line between costs a loop whose end is
    // mispredicted once a row). The end of a run at the screen's edge asks
    // for the pixel past it, which the screen has. Each row's run is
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
    // A turned or scaled frame under 128 pixels a side (near()), painted
    // four pixels at a time: over its box, or run by run. With the painters
    // (platform/render/paint.h).
    template <class Paint> bool paintbox(Pixel* screen, Box area, const Pixel* frame, const Paint& painter) const;
    template <class Paint> void paintrows(Pixel* screen, Box area, const Pixel* frame, const Paint& painter) const;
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

} // namespace

} // namespace plat::raster
