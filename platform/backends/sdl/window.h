// The real backend: a full-screen window on SDL2, its events, and audio output.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace plat {

// Opens the window (full-screen at the desktop's size, the 640 x 480 frame
// scaled by the largest whole factor that fits, presented as present.h
// decides) and the audio device; runs silently when there is none. Throws std::runtime_error when SDL's video
// cannot start. Unpaced, present() shows the frame and returns at once: for
// measuring what showing a frame costs.
std::unique_ptr<Platform> opensdl(bool paced = true);

} // namespace plat
