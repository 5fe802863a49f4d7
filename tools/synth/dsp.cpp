/*
 * Turns time and frequency into samples and shapes them, one sample per call, for sounds built
 * from a chain of such calls. Oscillators, noise, filters, echo and reverb carry state from sample
 * to sample, so an object serves one signal and its calls must follow time order. The envelopes,
 * glide and softclip keep no state and depend only on their arguments. The last functions work on
 * a finished buffer in place or measure it.
 */
#include "dsp.h"

#include <algorithm>
#include <cmath>

namespace synth {

double notehz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

float dbtogain(float db) { return std::pow(10.0f, db / 20.0f); }

float Noise::white()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(state) / 2147483648.0f - 1.0f;
}

// White noise reaches exactly 1 when the largest states round up to 2^32 as floats, so hi itself
// can come back. A caller picking an index below 5 has to pass a hi under 5.
float Noise::uniform(float lo, float hi) { return lo + (hi - lo) * (white() * 0.5f + 0.5f); }

double Osc::advance(double hz)
{
    // The saw and square read step for their edge correction, so advance has to run before blep in
    // the same sample.
    step = std::clamp(hz / rate, -0.5, 0.5);
    const double now = phase;
    phase += step;
    phase -= std::floor(phase);
    return now;
}

float Osc::sine(double hz) { return std::sin(float(2 * pi * advance(hz))); }

// Phase 0 gives 1, 0.25 gives 0 and 0.5 gives -1, so a fresh oscillator starts on its crest.
float Osc::tri(double hz) { return float(4 * std::abs(advance(hz) - 0.5) - 1); }

// The polynomial correction that rounds off a step in the waveform at phase
// 0, one sample either side, which removes most of its aliasing.
static double blep(double t, double dt)
{
    // With dt at 0 neither branch is taken, so a stopped oscillator never divides by zero.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

float Osc::saw(double hz)
{
    const double t = advance(hz);
    // At the wrap the naive wave jumps from 1 to -1; blep is near 1 just before it and -1 at it,
    // so both sides meet at 0.
    return float(2 * t - 1 - blep(t, step));
}

float Osc::square(double hz, double width)
{
    const double t = advance(hz);
    const double naive = t < width ? 1 : -1;
    // Phase measured from the falling edge, wrapped into 0..1: with width 0.3, t = 0.2 gives 0.9,
    // just before the fall.
    const double fall = t - width + (t < width ? 1 : 0);
    return float(naive + blep(t, step) - blep(fall, step));
}

// The coefficients are kept while the cutoff and resonance stay put: a voice
// moves its cutoff only every few samples, and the tangent is the dear part.
Filter::Out Filter::run(float x, double cutoffhz, double res)
{
    if (cutoffhz != lastcutoff || res != lastres) {
        lastcutoff = cutoffhz;
        lastres = res;
        // The tangent blows up at half the sample rate, so the cutoff stops at 19845 Hz.
        const double g = std::tan(pi * std::clamp(cutoffhz, 10.0, rate * 0.45) / rate);
        k = 2 - 2 * std::clamp(res, 0.0, 0.98);
        a1 = 1 / (1 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    const double v3 = x - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = float(2 * v1 - ic1);
    ic2 = float(2 * v2 - ic2);
    return {float(v2), float(v1), float(x - k * v1 - v2)};
}

float decay(double t, double tau) { return t < 0 ? 0.0f : float(std::exp(-t / tau)); }

float ramp(double t, double attack)
{
    if (t <= 0)
        return 0;
    return t >= attack ? 1.0f : float(t / attack);
}

float adsr(double t, double len, double a, double d, float s, double r)
{
    if (t < 0)
        return 0;
    const auto held = [&](double u) {
        if (u < a)
            return float(u / a);
        return s + (1 - s) * float(std::exp(-(u - a) / d));
    };
    if (t < len)
        return held(t);
    // Release starts from the level reached, even mid-attack: a = 0.1 and len = 0.05 release from
    // 0.5, without a jump.
    return held(len) * float(std::exp(-(t - len) / r));
}

double glide(double t, double len, double a, double b)
{
    const double f = std::clamp(t / len, 0.0, 1.0);
    // Equal times give equal ratios: 300 to 1200 passes 600 halfway. Both ends must be nonzero and
    // share a sign, and len must not be 0.
    return a * std::pow(b / a, f);
}

float softclip(float x, float knee, float ceiling)
{
    const float m = std::abs(x);
    if (m <= knee)
        return x;
    const float room = ceiling - knee;
    // The slope is 1 at the knee, so the curve joins smoothly; ceiling must lie above knee.
    const float bent = knee + room * std::tanh((m - knee) / room);
    return std::copysign(bent, x);
}

Echo::Echo(std::size_t delayframes, float fb, double tone)
    : left(delayframes), right(delayframes), feedback(fb), tonehz(tone)
{
}

// Both sides enter on the left, and each side's echo feeds the other: the
// repeats bounce left, right, left.
void Echo::run(float& l, float& r)
{
    const float outl = left[pos];
    const float outr = right[pos];
    left[pos] = (l + r) * 0.7f + tonel.low(outr, tonehz) * feedback;
    right[pos] = toner.low(outl, tonehz) * feedback;
    if (++pos == left.size())
        pos = 0;
    // Only the echoes come out, so a caller wanting the dry sound must keep its own copy.
    l = outl;
    r = outr;
}

Reverb::Reverb(float size, float damp) : feedback(size), damping(damp)
{
    static constexpr int comblengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int allpasslengths[4] = {556, 441, 341, 225};
    for (int s = 0; s < 2; ++s) {
        const int spread = s * 23;
        for (int i = 0; i < 8; ++i)
            sides[s].combs[std::size_t(i)].buf.assign(std::size_t(comblengths[i] + spread), 0.0f);
        for (int i = 0; i < 4; ++i)
            sides[s].allpasses[std::size_t(i)].buf.assign(std::size_t(allpasslengths[i] + spread), 0.0f);
    }
}

float Reverb::runside(Side& side, float in)
{
    float out = 0;
    for (Comb& c : side.combs) {
        const float y = c.buf[c.pos];
        // A one-pole low-pass inside the loop: higher damping makes treble die sooner than bass.
        c.store = y * (1 - damping) + c.store * damping;
        c.buf[c.pos] = in + c.store * feedback;
        if (++c.pos == c.buf.size())
            c.pos = 0;
        out += y;
    }
    for (Allpass& a : side.allpasses) {
        const float y = a.buf[a.pos];
        a.buf[a.pos] = out + y * 0.5f;
        if (++a.pos == a.buf.size())
            a.pos = 0;
        out = y - out;
    }
    return out;
}

void Reverb::run(float in, float& l, float& r)
{
    // The combs sum eight copies: scale the input so the tail sits near the
    // level of the dry sound.
    const float scaled = in * 0.015f;
    l = runside(sides[0], scaled);
    r = runside(sides[1], scaled);
}

void fadeends(std::vector<float>& mono, double fadein, double fadeout)
{
    const std::size_t n = mono.size();
    const std::size_t in = std::min(n, seconds(fadein));
    const std::size_t out = std::min(n, seconds(fadeout));
    // A fade of no samples skips its loop, and with it the division by zero.
    for (std::size_t i = 0; i < in; ++i)
        mono[i] *= float(0.5 - 0.5 * std::cos(pi * double(i) / double(in)));
    for (std::size_t i = 0; i < out; ++i)
        mono[n - 1 - i] *= float(0.5 - 0.5 * std::cos(pi * double(i) / double(out)));
}

float peak(const std::vector<float>& samples)
{
    float p = 0;
    for (float s : samples)
        p = std::max(p, std::abs(s));
    return p;
}

float rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0f : float(std::sqrt(sum / double(samples.size())));
}

void scale(std::vector<float>& samples, float gain)
{
    for (float& s : samples)
        s *= gain;
}

} // namespace synth
