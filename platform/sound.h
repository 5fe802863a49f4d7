// Sounds and the mixer. Effects are decoded whole when they are loaded; a sound
// loaded with the loop flag (a music track) is streamed from its file while it
// plays, so starting one costs the game thread only the opening of the file.
// The mixer is our own portable code; a backend only pulls mixed samples.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

struct SoundSource; // decoded samples, or a file to stream (sound.cpp)

// A loaded sound. A file that is missing or cannot be decoded gives a sound
// that plays nothing; `ok()` is then false, and the first time in the run
// that this file failed, one line naming it went to stderr.
class Sound {
public:
    Sound() = default;
    explicit Sound(std::shared_ptr<const SoundSource> s) : source(std::move(s)) {}
    bool ok() const;
    const std::string& name() const; // the path it was loaded from
    const std::shared_ptr<const SoundSource>& get() const { return source; }

private:
    std::shared_ptr<const SoundSource> source;
};

Sound loadsound(const std::string& path, bool loop);

// Set by a backend whose sound files may still be on their way when the game
// loads them (the browser build fetches the waves' music while the game
// runs): called with the file's path first, it returns once the file is there.
inline void (*awaitsoundfile)(const std::string& path) = nullptr;

// A channel is a number; 0 is a channel that plays nothing. A channel whose
// sound has ended, or that has been stopped, is gone: it reports not playing,
// and pausing, resuming or setting its volume does nothing.
using Channel = std::uint32_t;

class Mixer {
public:
    static constexpr int rate = 44100;

    Mixer();
    ~Mixer();

    // Makes a new channel, paused at the start of the sound.
    Channel cue(const Sound& sound);
    void setvolume(Channel c, float volume); // 0..1
    void pause(Channel c);
    void resume(Channel c);
    void stop(Channel c);
    bool playing(Channel c) const; // cued or sounding, not yet ended or stopped
    std::size_t channels() const;  // how many are playing
    // While muted everything mixes to silence, the channels moving on and
    // ending as they would (a replay watched fast).
    void mute(bool on);
    bool muted() const;

    // Mixes the next `frames` stereo frames into `out` (interleaved left,
    // right, 16-bit, clipped). Called by the audio device, or once per
    // presented frame when there is none, so channels end at the same time
    // either way.
    void mix(std::int16_t* out, int frames);
    // Moves the channels on by `frames` as mix() does, where nobody listens:
    // an effect ends, and its channel is gone, at the same frame as when
    // mixed. A track is not read: it loops, so it plays until stopped.
    void skip(int frames);

    // Called (on the game thread) each time a cued channel first starts to
    // play, with its sound and its volume: the headless backend records these.
    std::function<void(const Sound&, float volume)> onstart;

private:
    struct Voice;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Voice>> voices;
    Channel nextchannel = 1;
    bool silenced = false;
    Voice* find(Channel c) const;
};

} // namespace plat
