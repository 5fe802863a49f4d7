// A frame's outline, fitted around its rows' shown columns by Andrew's
// monotone chain.
#include "platform/render/outline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace plat::raster {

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

} // namespace plat::raster
