// Running the mixer with nowhere for the sound to go. A backend without an
// audio device pulls the samples itself and drops them, so channels reach
// their ends at the same moments as they would with a device.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/sound.h"

namespace plat {

// One presented frame's worth of sound: 44100 / 60.
constexpr int framesperpresent = Mixer::rate / 60;

inline void mixsilently(Mixer& mixer, int frames)
{
    std::array<std::int16_t, 2 * framesperpresent> scratch;
    while (frames > 0) {
        const int n = std::min(frames, framesperpresent);
        mixer.mix(scratch.data(), n);
        frames -= n;
    }
}

} // namespace plat
