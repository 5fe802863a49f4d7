// An image's pixels stored by the mask rule, with the parts of each frame
// kept to pass over its see-through margins.
#include "platform/render/image.h"

#include <algorithm>

#include "platform/render/frame.h"

namespace plat {

using namespace raster;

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

} // namespace plat
