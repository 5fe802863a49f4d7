// Reading Ogg Vorbis files as the mixer wants them: interleaved 16-bit stereo
// at the mixer's rate. A mono file is doubled onto both sides and any other
// rate is resampled linearly (the game's own files are 44.1 kHz already).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class OggReader {
public:
    // Opens the file and reads its headers; nothing is decoded yet. A looping
    // reader goes on from the start each time it reaches the end. On failure
    // the result is empty and `error` says why, in a few words.
    static std::unique_ptr<OggReader> open(const std::string& path, bool loop, std::string& error);
    ~OggReader();

    // Decodes up to `frames` frames into `out`: fewer only at the end of the
    // sound, which a looping reader reaches only when the file turns out to
    // hold no sound at all.
    int read(std::int16_t* out, int frames);

    // Whether damaged data has been skipped so far.
    bool damaged() const;

private:
    struct Decoder;
    explicit OggReader(std::unique_ptr<Decoder> d);
    std::unique_ptr<Decoder> decoder;
};

} // namespace plat
