// The two pictures compiled into the program (generated from assets/*.png).
#pragma once

#include <span>

namespace assets {
extern const std::span<const unsigned char> spritesheetpng;
extern const std::span<const unsigned char> logopng;
} // namespace assets
