// The browser backend: the page's canvas, its sound, its input, and the high
// score kept in the browser's storage.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace plat {

// Takes over the page's canvas (its element id is "canvas") and starts the
// sound, and puts the stored high score where the game reads it. Closing it,
// once the game is over, stores the high score, stops the sound and leaves
// the last frame on the page under a line telling how to play again.
std::unique_ptr<Platform> openweb();

} // namespace plat
