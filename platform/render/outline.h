// The outline of a frame, fitted when it is grabbed. Inside the renderer only
// (platform/render/).
#pragma once

#include <span>

#include "platform/render/image.h"

namespace plat::raster {

// The outline of a frame whose rows show the columns `rows`, one span a
// row: the convex polygon around the corners of the pixels at both ends of
// every row, which is around every opaque pixel.
Outline outlineof(std::span<const Span> rows);

} // namespace plat::raster
