// Pixel-exact overlap: the runs of two placed frames' covers compared row by
// row, so that what is seen is what collides.
#include "platform/render/overlap.h"

#include <algorithm>
#include <cstdint>

#include "platform/render/cover.h"
#include "platform/render/frame.h"

namespace plat {

using namespace raster;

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
