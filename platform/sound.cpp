// Sounds and the mixer. The audio thread calls mix() while the game thread
// cues, stops and steers channels, so every channel lives behind the lock;
// the work done under it is the mixing itself and the decoding of the music
// that is playing, a fraction of a millisecond per call.
#include "platform/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>

#include "platform/ogg.h"

namespace plat {

struct SoundSource {
    std::string name;
    bool stream = false; // a music track, read from its file while it plays
    bool ok = false;
    std::vector<std::int16_t> samples; // an effect: interleaved stereo at Mixer::rate
};

namespace {

// Frames mixed at a time; the buffers for them live on the stack, so mixing
// allocates nothing.
constexpr int chunkframes = 512;

// Frames decoded at a time when an effect is loaded.
constexpr int loadframes = 4096;

std::string decodewhole(const std::string& path, std::vector<std::int16_t>& samples)
{
    std::string error;
    const auto reader = OggReader::open(path, false, error);
    if (!reader)
        return error;
    for (int got = loadframes; got == loadframes;) {
        const std::size_t used = samples.size();
        samples.resize(used + 2 * loadframes);
        got = reader->read(samples.data() + used, loadframes);
        samples.resize(used + 2 * std::size_t(got));
    }
    samples.shrink_to_fit();
    return reader->damaged() || samples.empty() ? "damaged data" : "";
}

// A track is only opened here, to find out now whether it will play.
std::string checkstream(const std::string& path)
{
    std::string error;
    OggReader::open(path, true, error);
    return error;
}

// Each broken file is named once a run, however often it is loaded: a wave's
// music is loaded anew at every get-ready. A file is known by where it is, so
// the same name under another folder is another file.
void complain(const std::string& path, const std::string& error)
{
    static std::set<std::filesystem::path> named;
    std::error_code ignored;
    if (named.insert(std::filesystem::absolute(path, ignored)).second)
        std::fprintf(stderr, "quillorb: cannot load %s: %s\n", path.c_str(), error.c_str());
}

std::int16_t clip(float x)
{
    return std::int16_t(std::clamp(std::lrint(x), -32768L, 32767L));
}

} // namespace

bool Sound::ok() const
{
    return source && source->ok;
}

const std::string& Sound::name() const
{
    static const std::string none;
    return source ? source->name : none;
}

Sound loadsound(const std::string& path, bool loop)
{
    if (awaitsoundfile)
        awaitsoundfile(path);
    auto source = std::make_shared<SoundSource>();
    source->name = path;
    source->stream = loop;
    const std::string error = loop ? checkstream(path) : decodewhole(path, source->samples);
    source->ok = error.empty();
    if (!source->ok) {
        source->samples.clear();
        complain(path, error);
    }
    return Sound(std::move(source));
}

struct Mixer::Voice {
    // A track's file is opened here, on the game thread: the audio thread
    // only decodes.
    explicit Voice(const Sound& s) : sound(s)
    {
        const SoundSource* source = sound.get().get();
        if (!sound.ok())
            return;
        if (source->stream) {
            std::string error;
            stream = OggReader::open(source->name, true, error);
        } else {
            effect = source->samples;
        }
    }

    // Adds the next `frames` frames at this channel's volume. An effect ends
    // with its last sample; a track only when its file gives nothing more.
    void addto(float* sum, int frames)
    {
        if (paused)
            return;
        std::array<std::int16_t, 2 * chunkframes> scratch;
        const auto part = next(frames, scratch.data());
        for (std::size_t i = 0; i < part.size(); ++i)
            sum[i] += float(part[i]) * volume;
        position += part.size();
        ended = stream ? part.size() < 2 * std::size_t(frames) : position == effect.size();
    }

    // As addto, reading nothing.
    void skip(int frames)
    {
        if (paused || stream)
            return;
        position += std::min(2 * std::size_t(frames), effect.size() - position);
        ended = position == effect.size();
    }

    // The next frames of the sound, up to `frames`: fewer when it runs out.
    std::span<const std::int16_t> next(int frames, std::int16_t* scratch)
    {
        if (stream)
            return {scratch, 2 * std::size_t(stream->read(scratch, frames))};
        return effect.subspan(position, std::min(2 * std::size_t(frames), effect.size() - position));
    }

    Sound sound;
    Channel channel = 0;
    float volume = 1;
    bool paused = true;
    bool started = false; // onstart has been told
    bool ended = false;
    std::span<const std::int16_t> effect; // the samples of an effect, kept alive by `sound`
    std::size_t position = 0;             // samples played so far
    std::unique_ptr<OggReader> stream;    // the decoder of a track
};

Mixer::Mixer() = default;

Mixer::~Mixer() = default;

Mixer::Voice* Mixer::find(Channel c) const
{
    for (const auto& v : voices)
        if (v->channel == c)
            return v.get();
    return nullptr;
}

Channel Mixer::cue(const Sound& sound)
{
    auto voice = std::make_unique<Voice>(sound);
    std::lock_guard hold(lock);
    voice->channel = nextchannel;
    if (++nextchannel == 0)
        nextchannel = 1;
    voices.push_back(std::move(voice));
    return voices.back()->channel;
}

void Mixer::setvolume(Channel c, float volume)
{
    std::lock_guard hold(lock);
    // Written so that a NaN comes out silent.
    if (Voice* v = find(c))
        v->volume = volume > 0 ? std::min(volume, 1.f) : 0.f;
}

void Mixer::pause(Channel c)
{
    std::lock_guard hold(lock);
    if (Voice* v = find(c))
        v->paused = true;
}

void Mixer::resume(Channel c)
{
    Sound first;
    float volume = 0;
    {
        std::lock_guard hold(lock);
        Voice* v = find(c);
        if (!v)
            return;
        v->paused = false;
        if (v->started)
            return;
        v->started = true;
        first = v->sound;
        volume = v->volume;
    }
    if (onstart)
        onstart(first, volume);
}

void Mixer::stop(Channel c)
{
    std::unique_ptr<Voice> gone; // destroyed after the lock is let go: closing a track's file can wait
    std::lock_guard hold(lock);
    Voice* v = find(c);
    if (!v)
        return;
    const auto at = std::find_if(voices.begin(), voices.end(), [v](const auto& p) { return p.get() == v; });
    gone = std::move(*at);
    voices.erase(at);
}

bool Mixer::playing(Channel c) const
{
    std::lock_guard hold(lock);
    return find(c) != nullptr;
}

std::size_t Mixer::channels() const
{
    std::lock_guard hold(lock);
    return voices.size();
}

void Mixer::mute(bool on)
{
    std::lock_guard hold(lock);
    silenced = on;
}

bool Mixer::muted() const
{
    std::lock_guard hold(lock);
    return silenced;
}

void Mixer::mix(std::int16_t* out, int frames)
{
    std::lock_guard hold(lock);
    for (int done = 0; done < frames; done += chunkframes) {
        const int n = std::min(chunkframes, frames - done);
        std::array<float, 2 * chunkframes> sum{};
        for (const auto& v : voices)
            if (!v->ended)
                v->addto(sum.data(), n);
        for (int i = 0; i < 2 * n; ++i)
            out[2 * done + i] = silenced ? 0 : clip(sum[i]);
    }
    std::erase_if(voices, [](const auto& v) { return v->ended; });
}

void Mixer::skip(int frames)
{
    std::lock_guard hold(lock);
    for (const auto& v : voices)
        if (!v->ended)
            v->skip(frames);
    std::erase_if(voices, [](const auto& v) { return v->ended; });
}

} // namespace plat
