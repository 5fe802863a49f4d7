// Pixel-exact overlap of two placed frames.
#pragma once

#include "platform/render/image.h"

namespace plat {

// True when an opaque pixel of one placed frame covers the same destination
// pixel as an opaque pixel of the other, by the rule of placement
// (platform/render/image.h) that drawing follows too.
bool imagesoverlap(const Image& a, int aframe, Placement pa, const Image& b, int bframe, Placement pb);

} // namespace plat
