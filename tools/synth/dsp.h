// The building blocks every sound of the game is made of: oscillators, noise,
// envelopes, a filter, echoes and a reverb. Everything runs at 44.1 kHz on
// floats, and everything is deterministic: noise comes from a seeded generator
// of our own, so the same source always makes the same files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

// Samples in -1..1: mono, or stereo interleaved left, right.
struct Pcm {
    int channels = 1;
    std::vector<float> data;
    std::size_t frames() const { return data.size() / std::size_t(channels); }
};

inline std::size_t seconds(double s) { return std::size_t(s * rate + 0.5); }
// Equal temperament, A4 (MIDI 69) = 440 Hz.
double notehz(double midi);
float dbtogain(float db);

// Reproducible white noise and random numbers (xorshift).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1) {}
    float white(); // -1..1
    float uniform(float lo, float hi);

private:
    std::uint32_t state;
};

// A phase accumulator with band-limited saw and square (polyBLEP), so bright
// notes high up the keyboard do not alias into a hiss.
class Osc {
public:
    explicit Osc(double startphase = 0) : phase(startphase) {}
    float sine(double hz);
    float tri(double hz);
    float saw(double hz);
    float square(double hz, double width = 0.5);

private:
    double advance(double hz); // the phase before this sample; returns the step
    double phase;
    double step = 0;
};

// A zero-delay-feedback state-variable filter (trapezoidal integration): stays
// stable while its cutoff sweeps at audio rate. res 0..1, 1 would ring forever.
class Filter {
public:
    struct Out {
        float low, band, high;
    };
    Out run(float x, double cutoffhz, double res);
    float low(float x, double hz, double res = 0) { return run(x, hz, res).low; }
    float band(float x, double hz, double res = 0) { return run(x, hz, res).band; }
    float high(float x, double hz, double res = 0) { return run(x, hz, res).high; }

private:
    float ic1 = 0, ic2 = 0;
    double lastcutoff = -1, lastres = -1;
    double k = 0, a1 = 0, a2 = 0, a3 = 0;
};

// Envelope shapes over time t in seconds.
float decay(double t, double tau);                         // 1 falling to 1/e at tau
float ramp(double t, double attack);                       // 0 rising to 1 over attack
float adsr(double t, double len, double a, double d, float s, double r); // gate held for len

// Exponential glide from a to b over time len, holding b afterwards.
double glide(double t, double len, double a, double b);

// Gentle saturation that never exceeds the ceiling, and is exactly linear
// below the knee: the master bus stays clean except on its loudest peaks.
float softclip(float x, float knee, float ceiling);

// Stereo ping-pong echo with a darkening feedback path.
class Echo {
public:
    Echo(std::size_t delayframes, float feedback, double tonehz);
    void run(float& l, float& r);

private:
    std::vector<float> left, right;
    std::size_t pos = 0;
    float feedback;
    double tonehz;
    Filter tonel, toner;
};

// A plate-like room: eight damped combs and four allpasses per side, the
// right side slightly longer than the left for width.
class Reverb {
public:
    Reverb(float size, float damping);
    void run(float in, float& l, float& r);

private:
    struct Comb {
        std::vector<float> buf;
        std::size_t pos = 0;
        float store = 0;
    };
    struct Allpass {
        std::vector<float> buf;
        std::size_t pos = 0;
    };
    struct Side {
        std::array<Comb, 8> combs;
        std::array<Allpass, 4> allpasses;
    };
    float runside(Side& side, float in);
    Side sides[2];
    float feedback, damping;
};

// Short raised-cosine fades at both ends, so a sound never starts or stops
// with a click.
void fadeends(std::vector<float>& mono, double fadein, double fadeout);

// A sound `length` seconds long from a function of the time in seconds, with
// a short fade at its end so that cutting off its tail never clicks.
template <class F> std::vector<float> render(double length, F&& f)
{
    std::vector<float> out(seconds(length));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = f(double(i) / rate);
    fadeends(out, 0, 0.004);
    return out;
}
float peak(const std::vector<float>& samples);
float rms(const std::vector<float>& samples);
void scale(std::vector<float>& samples, float gain);

} // namespace synth
