// The fifteen sound effects. Each is short, mono, and brought to its own peak
// level: the laser, which fires seven and a half times a second, and the
// sounds of every ring of bees sit lower than the rare big events.
#include "recipes.h"

#include "music.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

Pcm finish(Mono s, float peakdb)
{
    scale(s, dbtogain(peakdb) / peak(s));
    fadeends(s, 0.002, 0.015);
    return {1, std::move(s)};
}

void mixin(Mono& out, const Mono& sound, double at, float gain)
{
    const std::size_t start = seconds(at);
    for (std::size_t i = 0; i < sound.size() && start + i < out.size(); ++i)
        out[start + i] += sound[i] * gain;
}

// A tune as melody text, played with one patch from time 0, `step` seconds a
// sixteenth, into a sound `length` seconds long.
Mono tune(const Patch& p, const std::string& text, double step, double length)
{
    Mono out(seconds(length));
    for (const Note& n : melody(text))
        mixin(out, voice(p, n.midi, n.steps * step * 0.9), n.step * step, 1);
    return out;
}

// The laser: a bright pulse diving from a whistle to a growl in a tenth of
// a second.
Pcm shot()
{
    Osc pulse, edge;
    Noise noise(1);
    Filter tone;
    return finish(render(0.16, [&](double t) {
                      const double hz = glide(t, 0.12, 1900, 260);
                      float s = 0.6f * pulse.square(hz, 0.3) + 0.4f * edge.saw(hz * 1.006);
                      s = tone.low(s, glide(t, 0.15, 9000, 1500), 0.3);
                      s += 0.15f * noise.white() * decay(t, 0.01);
                      return s * ramp(t, 0.002) * decay(t, 0.05);
                  }),
                  -5);
}

// Hyperspace: a warbling tone rising out of a rushing band of noise that
// sweeps up and falls away.
Pcm hyperspace()
{
    Osc tone, fifth;
    Noise noise(2);
    Filter band;
    return finish(render(0.8, [&](double t) {
                      const double sweep = t < 0.35 ? glide(t, 0.35, 300, 5000) : glide(t - 0.35, 0.45, 5000, 700);
                      const float rush = band.band(noise.white(), sweep, 0.75);
                      const double hz = glide(t, 0.6, 150, 1800) * (1 + 0.04 * std::sin(2 * pi * 14 * t));
                      const float warble = 0.6f * tone.sine(hz) + 0.3f * fifth.tri(hz * 1.5);
                      const float env = ramp(t, 0.06) * (t < 0.4 ? 1.0f : decay(t - 0.4, 0.13));
                      return (rush * 1.4f + warble * 0.5f) * env;
                  }),
                  -3);
}

const Patch chip{.wave = Patch::square, .width = 0.25, .decay = 0.12, .release = 0.06, .sustain = 0.5f,
                 .cutoff = 5000, .vibratohz = 7, .vibratodepth = 0.1};
const Patch bell{.wave = Patch::fm, .decay = 0.3, .release = 0.15, .cutoff = 9000, .fmratio = 3.5, .fmindex = 1.5,
                 .fmdecay = 0.1};
const Patch brass{.wave = Patch::saw, .voices = 2, .detune = 0.06, .attack = 0.025, .decay = 0.3, .release = 0.15,
                  .sustain = 0.7f, .cutoff = 900, .envoctaves = 1.6, .filterdecay = 0.12, .res = 0.2,
                  .vibratohz = 5.5, .vibratodepth = 0.12};

// Game start: a quick climb up the C major chord, ringing out on top.
Pcm gamestart()
{
    Mono s = tune(chip, "C5:1 E5:1 G5:1 C6:1 E6:8", 0.075, 1.05);
    mixin(s, tune(bell, "C6:1 E6:1 G6:1 C7:1 G6:8", 0.075, 1.05), 0, 0.5f);
    return finish(std::move(s), -3);
}

// Wave complete: a brass "ta-ta-ta-taaa" ending on a full C major chord.
Pcm endwave()
{
    Mono s = tune(brass, "G4:1 G4:1 G4:1 C5:3", 0.1, 1.5);
    mixin(s, voice(brass, std::vector<double>{60, 64, 67, 72}, 0.75, 5), 0.6, 1.0f);
    mixin(s, tune(chip, "G5:1 G5:1 G5:1 C6:3 -:1 E6:2 G6:6", 0.1, 1.5), 0, 0.25f);
    return finish(std::move(s), -2);
}

// Bonus round: a slide up into two chord hits.
Pcm bonusround()
{
    Osc slide;
    Mono s = render(0.95, [&](double t) {
        const float env = ramp(t, 0.01) * std::clamp(float((0.27 - t) / 0.03), 0.0f, 1.0f);
        return slide.square(glide(t, 0.25, 300, 1200), 0.3) * env * 0.35f;
    });
    mixin(s, voice(chip, std::vector<double>{70, 74, 77}, 0.1, 3), 0.3, 0.6f);
    mixin(s, voice(chip, std::vector<double>{72, 76, 79, 84}, 0.35, 4), 0.45, 0.7f);
    return finish(std::move(s), -3);
}

// A diving bee hit: a thump with a burst of grit, coarsened to a crunch by
// holding every sample for three; the hold's mirror image at 14.7 kHz, a thin
// whistle, is filtered off.
Pcm beehit()
{
    Osc thump;
    Noise noise(6);
    Filter dark, whistle[2];
    float held = 0;
    int hold = 0;
    return finish(render(0.45, [&](double t) {
                      const float body = thump.sine(glide(t, 0.12, 220, 55)) * decay(t, 0.12);
                      const float grit = dark.low(noise.white(), glide(t, 0.2, 6000, 400)) * decay(t, 0.07);
                      const float s = std::tanh(3 * (body + grit * 1.3f));
                      if (hold++ % 3 == 0)
                          held = s;
                      return whistle[1].low(whistle[0].low(held, 8000), 8000) * ramp(t, 0.001);
                  }),
                  -3);
}

// A ring bee popping: a blip falling an octave and more in thirty
// milliseconds.
Pcm ringbeepop()
{
    Osc blip;
    Noise noise(7);
    Filter click;
    return finish(render(0.12, [&](double t) {
                      const float body = blip.sine(glide(t, 0.03, 1400, 350)) * decay(t, 0.025);
                      const float tick = click.band(noise.white(), 3000, 0.3) * decay(t, 0.002);
                      return (body + tick * 0.5f) * ramp(t, 0.0005);
                  }),
                  -6);
}

// The buzz of many wings: two saws and a square a hair apart, fluttering at
// the rate of a wing beat.
struct Buzz {
    Osc a, b, c, flutter;
    float run(double hz, double beathz)
    {
        const float s = a.saw(hz) + b.saw(hz * 1.01) + 0.6f * c.square(hz * 0.503);
        return s * (0.6f + 0.4f * flutter.sine(beathz));
    }
};

// A ring closing into one bee: the buzz rises and its colour swirls.
Pcm swarmmerge()
{
    Buzz buzz;
    Filter band;
    return finish(render(0.6, [&](double t) {
                      const float s = buzz.run(glide(t, 0.6, 110, 330), 28 + 20 * t);
                      const double centre = glide(t, 0.6, 500, 3000) * (1 + 0.3 * std::sin(2 * pi * 7 * t));
                      return band.band(s, centre, 0.6) * ramp(t, 0.25);
                  }),
                  -5);
}

// A bonus bee arriving: the buzz swoops down and back up, loudest at the
// bottom of the swoop, as if it flew past.
Pcm bonusbeeswoop()
{
    Buzz buzz;
    Filter band;
    return finish(render(0.8, [&](double t) {
                      const double arc = std::sin(pi * t / 0.8);
                      const double hz = 520 * (1 - 0.55 * arc);
                      const float s = band.band(buzz.run(hz, 35), hz * 3, 0.5);
                      return s * float(std::pow(arc, 0.7));
                  }),
                  -4);
}

// A bonus bee hit: a bonk, then a spring wobbling its pitch as it settles.
Pcm bonusbeehit()
{
    Osc spring, octave, bonk;
    Noise noise(9);
    return finish(render(0.5, [&](double t) {
                      const double hz = 160 * (1 + 0.35 * std::sin(2 * pi * 11 * t) * decay(t, 0.15));
                      const float boing = (spring.tri(hz) + 0.4f * octave.sine(hz * 2)) * decay(t, 0.18);
                      const float knock = bonk.sine(glide(t, 0.02, 900, 500)) * decay(t, 0.02) + noise.white() * decay(t, 0.002);
                      return (boing + knock * 0.8f) * ramp(t, 0.001);
                  }),
                  -3);
}

// A big bee bursting: a hiss, then a spray of high pings on a pentatonic
// scale, thinning out as they fly apart.
Pcm sparkleburst()
{
    static constexpr int scale[5] = {0, 2, 4, 7, 9};
    Noise noise(10);
    Filter air;
    Mono s = render(0.85, [&](double t) { return air.high(noise.white(), 3000) * decay(t, 0.05) * 0.6f; });
    const Patch ping{.wave = Patch::sine, .decay = 0.08, .release = 0.04, .cutoff = 12000};
    Noise pick(11);
    for (int i = 0; i < 28; ++i) {
        const float u = pick.uniform(0, 1);
        const double midi = 84 + 12 * (i % 2) + scale[std::size_t(pick.uniform(0, 4.99f))];
        mixin(s, voice(ping, midi, 0.02 + 0.04 * u), 0.6 * double(u * u), 0.5f + 0.5f * pick.uniform(0, 1));
    }
    return finish(std::move(s), -3);
}

// The ship exploding: a sinking boom, a roar of noise closing down, and
// crackle, all driven into a little distortion.
Pcm shipexplosion()
{
    Osc boom;
    Noise noise(12), sparks(13);
    Filter roar, crackle;
    return finish(render(1.6, [&](double t) {
                      const float low = boom.sine(glide(t, 0.4, 110, 35)) * decay(t, 0.35);
                      const float rumble = roar.low(noise.white(), glide(t, 1.2, 3500, 150), 0.2) * decay(t, 0.45);
                      const float spark = sparks.uniform(0, 1) < 0.02f * decay(t, 0.4) ? sparks.white() : 0.0f;
                      const float crack = crackle.band(spark * 6, 2000, 0.3) * decay(t, 0.5);
                      const float s = std::tanh(2 * (low * 0.9f + rumble * 1.6f + crack * 0.5f));
                      return s * ramp(t, 0.003) * std::min(1.0f, float((1.6 - t) / 0.3));
                  }),
                  -1.5f);
}

// The fly-off: an engine note climbing with a rush of air as the ship leaves
// the screen, fading as it goes.
Pcm flyaway()
{
    Osc engine, fifth, flicker;
    Noise noise(14);
    Filter tone, rush;
    return finish(render(1.5, [&](double t) {
                      const double hz = glide(t, 1.5, 70, 520);
                      float s = engine.saw(hz) + 0.5f * fifth.square(hz * 1.502);
                      s = tone.low(s, glide(t, 1.5, 600, 5000), 0.4);
                      s *= 0.85f + 0.15f * flicker.sine(15);
                      const float air = rush.band(noise.white(), glide(t, 1.5, 400, 6000), 0.5);
                      const float fade = std::clamp(float((1.5 - t) / 0.6), 0.0f, 1.0f);
                      return (s * 0.5f + air) * ramp(t, 0.1) * fade * fade;
                  }),
                  -3);
}

// Bees warping in: a cluster of tones sliding down into a chord, trembling.
Pcm beewarp()
{
    static constexpr double chord[5] = {79, 83, 86, 90, 93};
    Osc tones[5];
    Osc tremble;
    return finish(render(0.5, [&](double t) {
                      float s = 0;
                      for (int i = 0; i < 5; ++i) {
                          const double target = notehz(chord[i]);
                          const double hz = glide(t, 0.3, target * (2 + 0.1 * i), target);
                          s += tones[i].sine(hz * (1 + 0.01 * std::sin(2 * pi * (9 + i) * t)));
                      }
                      const float shimmer = 0.65f + 0.35f * tremble.sine(30);
                      const float env = t < 0.1 ? ramp(t, 0.1) : decay(t - 0.1, 0.15);
                      return s * shimmer * env;
                  }),
                  -6);
}

// A new high score: bells racing up the E major chord and ringing on top.
Pcm highscore()
{
    Mono s = tune(bell, "E5:1 G#5:1 B5:1 E6:1 G#6:1 B6:1 E7:6", 0.055, 1.1);
    mixin(s, voice(bell, std::vector<double>{76, 80, 83, 88}, 0.45, 8), 0.33, 0.5f);
    return finish(std::move(s), -3);
}

} // namespace

std::vector<Recipe> effectrecipes()
{
    return {
        {"shot1.ogg", shot, 0.5f},
        {"hypersp.ogg", hyperspace, 0.5f},
        {"gstart.ogg", gamestart, 0.5f},
        {"endwave.ogg", endwave, 0.5f},
        {"bround.ogg", bonusround, 0.5f},
        {"bhit.ogg", beehit, 0.5f},
        {"bhit1.ogg", ringbeepop, 0.5f},
        {"lswarm.ogg", swarmmerge, 0.5f},
        {"sswarm.ogg", bonusbeeswoop, 0.5f},
        {"sbhit.ogg", bonusbeehit, 0.5f},
        {"sbdie.ogg", sparkleburst, 0.5f},
        {"shipdie.ogg", shipexplosion, 0.5f},
        {"flyaway.ogg", flyaway, 0.5f},
        {"beewarp.ogg", beewarp, 0.5f},
        {"hscore.ogg", highscore, 0.5f},
    };
}

} // namespace synth
