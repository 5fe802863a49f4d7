// What the renderer reads of an image's frame: whether a pixel is opaque, the
// frame's pixels and the parts of it kept to pass over its see-through
// margins (its opaque part, each row's shown columns, its outline). Inside
// the renderer only (platform/render/).
#pragma once

#include <algorithm>

#include "platform/render/image.h"

namespace plat::raster {

// Each file's own copy, as cover.h tells.
namespace {

// The A of an opaque pixel, which the back buffer's pixels have too.
constexpr Pixel opaquebit = 0xff000000u;

inline bool istransparent(Pixel p)
{
    return p >> 24 == 0;
}

inline const Pixel* framepixels(const Image& image, int frame)
{
    return image.pixels.data() + size_t(frame) * image.width * image.height;
}

inline bool hasframe(const Image& image, int frame)
{
    return image.width > 0 && image.height > 0 && frame >= 0 && frame < image.frames
           && image.pixels.size() >= size_t(image.frames) * image.width * image.height;
}

inline Rect wholeframe(const Image& image)
{
    return {0, 0, image.width, image.height};
}

inline bool isempty(Rect r)
{
    return r.x1 <= r.x0 || r.y1 <= r.y0;
}

// The shown columns of each row of a frame; null when they are not kept.
inline const Span* shownrows(const Image& image, int frame)
{
    if (image.shownrows.size() != size_t(image.frames) * image.height)
        return nullptr;
    return image.shownrows.data() + size_t(frame) * image.height;
}

// A frame's outline; null where it has no sides or they are not kept.
inline const Outline* frameoutline(const Image& image, int frame)
{
    if (image.outlines.size() != size_t(image.frames) || image.outlines[size_t(frame)].count == 0)
        return nullptr;
    return &image.outlines[size_t(frame)];
}

// The part of a frame outside which nothing shows or touches.
inline Rect opaquepart(const Image& image, int frame)
{
    if (image.shown.size() != size_t(image.frames))
        return wholeframe(image);
    Rect r = image.shown[size_t(frame)];
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, image.width), std::min(r.y1, image.height)};
}

} // namespace

} // namespace plat::raster
