// Ogg Vorbis output, reproducible: a fixed stream serial number, so the same
// samples always give the same bytes.
#pragma once

#include "dsp.h"

#include <string>

namespace synth {

// Encodes at 44.1 kHz with variable bitrate of the given quality (-0.1..1).
// The decoder gives back exactly pcm.frames() frames, so a loop stays a loop,
// and its peak is at most -1 dBFS: the stream is decoded to check.
// Returns false, with one line on stderr, when the file cannot be written.
bool writeogg(const Pcm& pcm, float quality, const std::string& path);

// The Vorbis library's own name and version: a new one may encode differently.
std::string encoderversion();

} // namespace synth
