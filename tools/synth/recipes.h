// Everything the synthesizer makes: one recipe a file in data/.
#pragma once

#include "dsp.h"

#include <vector>

namespace synth {

struct Recipe {
    const char* file;
    Pcm (*make)();
    float quality; // Vorbis quality, -0.1..1
};

std::vector<Recipe> effectrecipes(); // mono, each well under the length of its event
std::vector<Recipe> musicrecipes();  // stereo loops of whole bars

} // namespace synth
