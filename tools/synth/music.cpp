#include "music.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace synth {

namespace {

// One oscillator of a voice, with the modulator of the fm wave beside it.
struct Partial {
    Osc carrier, modulator;
    double hz;
};

float wave(const Patch& p, Partial& part, double hz, double t)
{
    switch (p.wave) {
    case Patch::saw:
        return part.carrier.saw(hz);
    case Patch::square:
        return part.carrier.square(hz, p.width);
    case Patch::sine:
        return part.carrier.sine(hz);
    case Patch::triangle:
        return part.carrier.tri(hz);
    case Patch::fm:
        break;
    }
    // Frequency modulation: the modulator swings the carrier's pitch by up to
    // `index` times itself, which gives bells their clang as the index decays.
    const double index = p.fmindex * decay(t, p.fmdecay);
    return part.carrier.sine(hz * (1 + index * part.modulator.sine(hz * p.fmratio)));
}

std::vector<Partial> partials(const Patch& p, const std::vector<double>& midis, std::uint32_t seed)
{
    Noise rnd(seed);
    std::vector<Partial> out;
    for (double midi : midis) {
        for (int v = 0; v < p.voices; ++v) {
            const double spread = p.voices > 1 ? p.detune * (2.0 * v / (p.voices - 1) - 1) : 0;
            // Detuned copies start at scattered phases, or they would all
            // cancel and swell together; a single oscillator starts at 0 so
            // every bass note attacks alike.
            const double phase = p.voices > 1 ? rnd.uniform(0, 1) : 0;
            out.push_back({Osc(phase), Osc(), notehz(midi + spread)});
        }
    }
    return out;
}

float saturate(float x, float drive)
{
    if (drive <= 0)
        return x;
    return std::tanh(x * (1 + drive)) / std::tanh(1 + drive);
}

} // namespace

Mono voice(const Patch& p, const std::vector<double>& midis, double gate, std::uint32_t seed)
{
    std::vector<Partial> parts = partials(p, midis, seed);
    const float norm = 1.0f / std::sqrt(float(parts.size()));
    const double subhz = notehz(midis.front() - 12);
    Osc sub;
    Filter filter;
    // Vibrato and the filter's sweep move at a control rate of one update
    // every 16 samples (2.8 kHz), far above anything the ear follows.
    double bend = 1, cutoff = p.cutoff;
    std::size_t sample = 0;
    return render(gate + p.release * 7, [&](double t) {
        if (sample++ % 16 == 0) {
            if (p.vibratodepth > 0)
                bend = std::pow(2.0, p.vibratodepth * ramp(t, 0.3) * std::sin(2 * pi * p.vibratohz * t) / 12);
            cutoff = p.cutoff * std::pow(2.0, p.envoctaves * decay(t, p.filterdecay));
        }
        float s = 0;
        for (Partial& part : parts)
            s += wave(p, part, part.hz * bend, t);
        s *= norm;
        s += float(p.suboctave) * sub.sine(subhz * bend);
        s = saturate(filter.low(s, cutoff, p.res), p.drive);
        return s * adsr(t, gate, p.attack, p.decay, p.sustain, p.release);
    });
}

Mono voice(const Patch& p, double midi, double gate) { return voice(p, std::vector<double>{midi}, gate); }

Mono kick(double pitchhz, double punch, double length, float drive)
{
    Osc body;
    Noise noise(7);
    Filter click;
    return render(length, [&](double t) {
        const double hz = pitchhz * (1 + punch * decay(t, 0.028));
        const float thump = body.sine(hz) * ramp(t, 0.0008) * decay(t, length * 0.3);
        const float tick = click.high(noise.white(), 2000) * decay(t, 0.003) * 0.4f;
        return saturate(thump + tick, drive);
    });
}

// Hand claps: three quick slaps of noise, then the room's short tail.
Mono clap(std::uint32_t seed, double tail)
{
    Noise noise(seed);
    Filter band, low;
    return render(tail * 7, [&](double t) {
        float env = decay(t - 0.022, tail);
        for (double slap : {0.0, 0.011, 0.022})
            env = std::max(env, decay(t - slap, 0.005));
        const float n = band.band(noise.white(), 1300, 0.35);
        return low.high(n, 500) * env * 2.5f;
    });
}

Mono snare(std::uint32_t seed, double tonehz)
{
    Noise noise(seed);
    Osc tone;
    Filter band;
    return render(0.9, [&](double t) {
        const float skin = tone.sine(tonehz * (1 + 0.5 * decay(t, 0.01))) * decay(t, 0.05);
        const float wires = band.band(noise.white(), 4000, 0.1) * decay(t, 0.13);
        return (skin * 0.7f + wires * 1.2f) * ramp(t, 0.0005);
    });
}

// Six square waves at unrelated pitches give the metallic ring of a cymbal;
// a little noise and two filters make it a hi-hat.
Mono hat(std::uint32_t seed, double length, double brightness)
{
    static constexpr double metal[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    Noise noise(seed);
    Osc oscs[6];
    Filter band, high;
    return render(length * 6, [&](double t) {
        float m = 0;
        for (int i = 0; i < 6; ++i)
            m += oscs[i].square(metal[i] * 1.6);
        const float s = m * 0.12f + noise.white() * 0.5f;
        const float shaped = high.high(band.band(s, 9000 * brightness, 0.2), 6500 * brightness);
        return shaped * decay(t, length) * ramp(t, 0.0005) * 1.6f;
    });
}

Mono cowbell()
{
    Osc a, b;
    Filter band;
    return render(0.5, [&](double t) {
        const float s = a.square(587) + b.square(845);
        const float env = 0.6f * decay(t, 0.015) + 0.4f * decay(t, 0.09);
        return band.band(s, 2600, 0.5) * env * 0.7f;
    });
}

Mono riser(double length, std::uint32_t seed)
{
    Noise noise(seed);
    Filter band;
    return render(length, [&](double t) {
        const double f = t / length;
        const float swell = float(f * f);
        return band.band(noise.white(), glide(t, length, 300, 9000), 0.6) * swell;
    });
}

static char at(std::string_view pattern, int step)
{
    return pattern.empty() ? '.' : pattern[std::size_t(step) % pattern.size()];
}

bool hit(const char* pattern, int step) { return at(pattern, step) != '.'; }

bool accent(const char* pattern, int step) { return at(pattern, step) == 'X'; }

double midiof(const std::string& name)
{
    static constexpr int letters[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::invalid_argument("bad note " + name);
    int semitone = letters[name[0] - 'A'];
    std::size_t pos = 1;
    if (name[pos] == '#' || name[pos] == 'b') {
        semitone += name[pos] == '#' ? 1 : -1;
        ++pos;
    }
    return 12 * (std::stoi(name.substr(pos)) + 1) + semitone;
}

std::vector<Note> melody(const std::string& text)
{
    std::vector<Note> notes;
    std::istringstream in(text);
    std::string token;
    double step = 0;
    while (in >> token) {
        const std::size_t colon = token.find(':');
        if (colon == std::string::npos)
            throw std::invalid_argument("bad melody token " + token);
        const double steps = std::stod(token.substr(colon + 1));
        const std::string name = token.substr(0, colon);
        if (name != "-")
            notes.push_back({step, steps, midiof(name)});
        step += steps;
    }
    return notes;
}

Session::Session(std::size_t frames, int bars) : stepframes(frames), barcount(bars), loop(frames * 16 * std::size_t(bars))
{
    for (Bus* b : {&dry, &ducked, &echo, &room}) {
        b->left.assign(loop, 0.0f);
        b->right.assign(loop, 0.0f);
    }
}

// Everything sounds `lead` frames after its beat: the file starts a moment
// before the first downbeat, in the tail of the last bar, rather than on the
// very first sample of a drum hit, so the loop's seam falls in a quiet place.
std::size_t Session::at(int bar, double step) const
{
    const double frame = (bar * 16 + step) * double(stepframes) + double(lead);
    const auto wrapped = std::fmod(frame, double(loop));
    return std::size_t(std::llround(wrapped < 0 ? wrapped + double(loop) : wrapped)) % loop;
}

void Session::addto(Bus& bus, const Mono& sound, std::size_t start, float gain, float pan)
{
    const float angle = float((pan + 1) * pi / 4);
    const float gl = gain * std::cos(angle);
    const float gr = gain * std::sin(angle);
    std::size_t j = start;
    for (float s : sound) {
        bus.left[j] += s * gl;
        bus.right[j] += s * gr;
        if (++j == loop)
            j = 0;
    }
}

void Session::play(const Mono& sound, int bar, double step, const Send& send)
{
    const std::size_t start = at(bar, step);
    addto(send.ducked ? ducked : dry, sound, start, send.gain, send.pan);
    if (send.echo > 0)
        addto(echo, sound, start, send.gain * send.echo, send.pan);
    if (send.reverb > 0)
        addto(room, sound, start, send.gain * send.reverb, send.pan);
}

void Session::pump(int bar, double step) { kicks.push_back(at(bar, step)); }

// How far the pumped sounds are pushed down: at once on each kick, then back
// up along a half cosine over a quarter of a second.
Mono Session::pumpcurve(float depth) const
{
    Mono duck(loop, 0.0f);
    const std::size_t attack = seconds(0.004), recover = seconds(0.25);
    for (std::size_t k : kicks) {
        for (std::size_t j = 0; j < attack + recover; ++j) {
            const float v = j < attack ? float(j) / float(attack)
                                       : float(0.5 + 0.5 * std::cos(pi * double(j - attack) / double(recover)));
            float& d = duck[(k + j) % loop];
            d = std::max(d, v);
        }
    }
    for (float& d : duck)
        d = 1 - depth * d;
    return duck;
}

// Runs a stateful effect over the loop twice and keeps the second round: the
// state it starts that round with is the one the loop's end leaves behind, so
// its output wraps round without a seam.
template <class F> static void aroundtwice(std::size_t loop, F&& f)
{
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < loop; ++i)
            f(i, round == 1);
}

Pcm Session::mixdown(const Master& m) const
{
    Pcm pcm{2, Mono(loop * 2)};
    Mono& out = pcm.data;
    const Mono duck = pumpcurve(m.pumpdepth);
    for (std::size_t i = 0; i < loop; ++i) {
        out[2 * i] = dry.left[i] + ducked.left[i] * duck[i];
        out[2 * i + 1] = dry.right[i] + ducked.right[i] * duck[i];
    }
    Echo delay(std::size_t(m.echosteps * double(stepframes)), m.echofeedback, m.echotone);
    aroundtwice(loop, [&](std::size_t i, bool keep) {
        float l = echo.left[i], r = echo.right[i];
        delay.run(l, r);
        if (keep) {
            out[2 * i] += l * m.echoreturn;
            out[2 * i + 1] += r * m.echoreturn;
        }
    });
    Reverb reverb(m.roomsize, m.roomdamp);
    aroundtwice(loop, [&](std::size_t i, bool keep) {
        float l, r;
        reverb.run(room.left[i] + room.right[i], l, r);
        if (keep) {
            out[2 * i] += l * m.reverbreturn;
            out[2 * i + 1] += r * m.reverbreturn;
        }
    });
    // Below 25 Hz there is only rumble that eats headroom. The second round
    // reads each sample before it overwrites it.
    Filter rumblel, rumbler;
    aroundtwice(loop, [&](std::size_t i, bool keep) {
        const float l = rumblel.high(out[2 * i], 25);
        const float r = rumbler.high(out[2 * i + 1], 25);
        if (keep) {
            out[2 * i] = l;
            out[2 * i + 1] = r;
        }
    });
    scale(out, dbtogain(m.rmsdb) / rms(out));
    for (float& s : out)
        s = softclip(s, 0.5f, dbtogain(-2));
    return pcm;
}

} // namespace synth
