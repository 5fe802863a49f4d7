// The four music loops. Each is a whole number of bars built from sections of
// four or eight bars, so that its last bar runs into its first as any bar runs
// into the next.
#include "recipes.h"

#include "music.h"

#include <array>
#include <cmath>
#include <map>

namespace synth {

namespace {

constexpr int rest = -99;

struct Chord {
    double root;               // the bass note
    std::vector<double> tones; // the stab and pad voicing, low to high
};

struct Kit {
    Mono kick, clap, snare, openhat, crash;
    std::array<Mono, 4> closedhats; // four takes, so a run of hats never repeats exactly
};

Kit makekit(double kickhz, double punch, float kickdrive, double hatbrightness)
{
    Kit kit;
    kit.kick = kick(kickhz, punch, 0.42, kickdrive);
    kit.clap = clap(11, 0.09);
    kit.snare = snare(12, 190);
    kit.openhat = hat(13, 0.11, hatbrightness);
    kit.crash = hat(14, 0.5, hatbrightness * 0.8);
    for (std::uint32_t i = 0; i < 4; ++i)
        kit.closedhats[i] = hat(20 + i, 0.028, hatbrightness);
    return kit;
}

void kicks(Session& s, const Kit& kit, int bar, const char* pattern, float gain)
{
    for (int step = 0; step < 16; ++step) {
        if (hit(pattern, step)) {
            s.play(kit.kick, bar, step, {gain});
            s.pump(bar, step);
        }
    }
}

// Closed hats on the pattern, accented ones louder; open hats replace them
// where the open pattern hits. Swing pushes every second sixteenth late.
void hats(Session& s, const Kit& kit, int bar, const char* closed, const char* open, double swing, float gain)
{
    for (int step = 0; step < 16; ++step) {
        const double at = step + (step % 2 ? swing : 0);
        const float pan = step % 4 == 2 ? 0.15f : -0.1f;
        if (hit(open, step))
            s.play(kit.openhat, bar, at, {gain * 0.8f, pan, 0, 0.1f});
        else if (hit(closed, step))
            s.play(kit.closedhats[std::size_t(step + bar) % 4], bar, at, {gain * (accent(closed, step) ? 1.0f : 0.45f), pan});
    }
}

void hits(Session& s, const Mono& sound, int bar, const char* pattern, const Send& send)
{
    for (int step = 0; step < 16; ++step)
        if (hit(pattern, step))
            s.play(sound, bar, step, send);
}

// A fill of sixteenth snares over the last `steps` steps of a bar, swelling.
void snareroll(Session& s, const Kit& kit, int bar, int steps, float gain)
{
    for (int i = 0; i < steps; ++i)
        s.play(kit.snare, bar, 16 - steps + i, {gain * float(0.4 + 0.6 * i / steps), 0, 0, 0.15f});
}

// The notes of one patch and one length, each pitch rendered once: a bar of
// bass or arpeggio repeats a few pitches many times.
class Notes {
public:
    Notes(const Patch& p, double gate) : patch(p), gate(gate) {}
    const Mono& get(double midi)
    {
        auto found = rendered.find(midi);
        if (found == rendered.end())
            found = rendered.emplace(midi, voice(patch, midi, gate)).first;
        return found->second;
    }

private:
    const Patch& patch;
    double gate;
    std::map<double, Mono> rendered;
};

// A bass line: one offset from the chord's root per step, or `rest`.
void bassline(Session& s, const Patch& p, const Chord& c, int bar, const std::array<int, 16>& line, double gatesteps,
              const Send& send)
{
    Notes notes(p, gatesteps * s.stepseconds());
    for (int step = 0; step < 16; ++step)
        if (line[std::size_t(step)] != rest)
            s.play(notes.get(c.root + line[std::size_t(step)]), bar, step, send);
}

void stabs(Session& s, const Patch& p, const Chord& c, int bar, const char* pattern, const Send& send)
{
    const Mono chord = voice(p, c.tones, s.stepseconds() * 0.6);
    for (int step = 0; step < 16; ++step)
        if (hit(pattern, step))
            s.play(chord, bar, step, {send.gain * (accent(pattern, step) ? 1.0f : 0.7f), send.pan, send.echo, send.reverb, send.ducked});
}

// An arpeggio over the chord's tones raised by `octaves`; `order` indexes the
// tones, and an index past the top starts over an octave up. The notes
// alternate left and right, as far as the send's pan says.
void arpeggio(Session& s, const Patch& p, const Chord& c, int bar, const std::array<int, 16>& order, double octaves,
              const Send& send)
{
    Notes notes(p, s.stepseconds() * 0.7);
    for (int step = 0; step < 16; ++step) {
        const int k = order[std::size_t(step)];
        if (k == rest)
            continue;
        const std::size_t n = c.tones.size();
        const double midi = c.tones[std::size_t(k) % n] + 12 * (octaves + double(std::size_t(k) / n));
        const float pan = step % 2 ? 0.35f : -0.35f;
        s.play(notes.get(midi), bar, step, {send.gain, pan * send.pan, send.echo, send.reverb, send.ducked});
    }
}

void pad(Session& s, const Patch& p, const Chord& c, int bar, int bars, const Send& send)
{
    s.play(voice(p, c.tones, bars * 16 * s.stepseconds() - p.release, 3), bar, 0, send);
}

// The notes that fall into bar `bar` of a phrase `phrasebars` long, which
// repeats from the start of the loop.
void phrase(Session& s, const Patch& p, const std::vector<Note>& notes, int phrasebars, int bar, const Send& send)
{
    const int within = bar % phrasebars;
    for (const Note& n : notes) {
        if (int(n.step) / 16 != within)
            continue;
        s.play(voice(p, n.midi, n.steps * s.stepseconds() * 0.92), bar, std::fmod(n.step, 16.0), send);
    }
}

// The riser of a breakdown ends exactly on the downbeat of bar `end`.
void rise(Session& s, int end, int bars, std::uint32_t seed, float gain)
{
    s.play(riser(bars * 16 * s.stepseconds(), seed), end - bars, 0, {gain, 0, 0, 0.3f});
}

// Wave music of the first kind: E minor at 128 beats a minute, straight ahead.
Pcm drivingtrack()
{
    Session s(5168, 32); // 5168 frames a sixteenth: 128 beats a minute
    const Kit kit = makekit(48, 3.2, 0.6f, 1.0);
    const std::array<Chord, 4> chords = {{
        {40, {55, 59, 62, 64}}, // Em7
        {36, {55, 59, 60, 64}}, // Cmaj7
        {38, {54, 57, 62, 64}}, // D add 9
        {35, {54, 57, 59, 62}}, // Bm7
    }};
    Patch bass{.wave = Patch::saw, .suboctave = 0.5, .attack = 0.003, .decay = 0.15, .release = 0.03, .sustain = 0.5f,
               .cutoff = 260, .envoctaves = 2.6, .filterdecay = 0.06, .res = 0.3, .drive = 0.6f};
    const Patch stab{.wave = Patch::saw, .voices = 2, .detune = 0.1, .decay = 0.16, .release = 0.08,
                     .cutoff = 900, .envoctaves = 2.2, .filterdecay = 0.06, .res = 0.35};
    Patch pluck{.wave = Patch::saw, .voices = 2, .detune = 0.06, .decay = 0.1, .release = 0.05,
                .cutoff = 700, .envoctaves = 3, .filterdecay = 0.07, .res = 0.4};
    const Patch lead{.wave = Patch::square, .voices = 2, .detune = 0.05, .width = 0.3, .attack = 0.01, .decay = 0.3,
                     .release = 0.12, .sustain = 0.6f, .cutoff = 2200, .envoctaves = 1, .filterdecay = 0.15,
                     .vibratohz = 5.5, .vibratodepth = 0.12};
    const Patch strings{.wave = Patch::saw, .voices = 5, .detune = 0.12, .attack = 0.5, .decay = 1.5, .release = 0.8,
                        .sustain = 0.8f, .cutoff = 1100, .res = 0.15};
    const auto hook = melody("E5:3 D5:3 B4:2 -:4 G4:2 A4:2 B4:6 -:2 D5:4 B4:4 "
                             "C5:3 B4:3 G4:2 -:4 E4:2 G4:2 B4:8 A4:4 G4:4 "
                             "A4:3 B4:3 D5:2 -:4 F#5:2 E5:2 D5:6 -:2 A4:4 F#4:4 "
                             "B4:3 A4:3 F#4:2 -:4 D5:2 C#5:2 B4:12 -:4");
    const std::array<int, 16> roll = {rest, 0, 0, 0, rest, 0, 0, 12, rest, 0, 0, 0, rest, 0, 12, 0};
    const std::array<int, 16> arp = {0, 1, 2, 3, 4, 2, 3, 1, 0, 1, 2, 3, 4, 3, 2, 4};
    for (int bar = 0; bar < s.bars(); ++bar) {
        const Chord& c = chords[std::size_t(bar % 8 / 2)];
        const bool breakdown = bar >= 24 && bar < 28;
        const bool full = bar >= 8 && !breakdown;
        // The arpeggio's filter opens and closes once every eight bars.
        pluck.cutoff = 500 + 900 * (0.5 - 0.5 * std::cos(2 * pi * bar / 8.0));
        if (bar % 8 == 0)
            s.play(kit.crash, bar, 0, {0.5f, 0, 0, 0.3f});
        if (breakdown) {
            if (bar % 2 == 0)
                pad(s, strings, c, bar, 2, {0.5f, 0, 0.2f, 0.6f});
            arpeggio(s, pluck, c, bar, arp, 2, {0.35f, 1, 0.5f, 0.3f});
            hits(s, kit.clap, bar, "............x...", {0.4f, 0, 0.3f, 0.4f});
            continue;
        }
        kicks(s, kit, bar, "x...x...x...x...", 1.0f);
        hats(s, kit, bar, full ? "xxXxxxXxxxXxxxXx" : "x.X.x.X.x.X.x.X.", full ? "..x...x...x...x." : "", 0, 0.5f);
        hits(s, kit.clap, bar, "....x.......x...", {0.7f, 0, 0, 0.15f});
        bass.cutoff = bar < 8 ? 220 : 280;
        bassline(s, bass, c, bar, roll, 0.8, {0.75f, 0, 0, 0, true});
        if (full)
            stabs(s, stab, c, bar, "..X..x....X..x..", {0.75f, 0.2f, 0.45f, 0.25f, true});
        if (bar >= 16)
            arpeggio(s, pluck, c, bar, arp, 2, {0.3f, 1, 0.35f, 0.15f, true});
        if (bar >= 16 && bar < 24)
            phrase(s, lead, hook, 8, bar, {0.45f, -0.1f, 0.3f, 0.25f});
    }
    rise(s, 28, 2, 31, 0.25f);
    snareroll(s, kit, 31, 4, 0.5f);
    snareroll(s, kit, 23, 8, 0.45f);
    return s.mixdown({.echosteps = 3, .pumpdepth = 0.45f});
}

// Wave music of the second kind: F phrygian at 140 beats a minute, with a
// squelching resonant bass line and heavier drums.
Pcm darktrack()
{
    Session s(4725, 32); // 4725 frames a sixteenth: 140 beats a minute
    const Kit kit = makekit(45, 4, 1.4f, 0.85);
    const std::array<Chord, 4> chords = {{
        {41, {53, 56, 60, 63}}, // Fm7
        {42, {54, 58, 61, 65}}, // Gbmaj7
        {39, {51, 54, 58, 61}}, // Ebm7
        {41, {53, 56, 60, 65}}, // Fm
    }};
    Patch acid{.wave = Patch::saw, .attack = 0.002, .decay = 0.15, .release = 0.02, .sustain = 0.3f, .cutoff = 300,
               .envoctaves = 2.4, .filterdecay = 0.09, .res = 0.82, .drive = 1.5f};
    const Patch stab{.wave = Patch::square, .voices = 2, .detune = 0.08, .width = 0.35, .decay = 0.18, .release = 0.1,
                     .cutoff = 450, .envoctaves = 2, .filterdecay = 0.06, .res = 0.5};
    const Patch lead{.wave = Patch::saw, .voices = 3, .detune = 0.1, .attack = 0.05, .decay = 0.5, .release = 0.3,
                     .sustain = 0.8f, .cutoff = 1500, .res = 0.3, .vibratohz = 5, .vibratodepth = 0.15};
    const Patch drone{.wave = Patch::saw, .voices = 5, .detune = 0.15, .attack = 0.6, .decay = 2, .release = 0.8,
                      .sustain = 0.8f, .cutoff = 700, .res = 0.3};
    const auto theme = melody("C5:8 Db5:8 C5:4 Ab4:4 F4:8 Gb4:8 Bb4:8 Db5:12 C5:4 "
                              "Eb5:8 Db5:8 Bb4:16 C5:8 Ab4:4 G4:4 F4:16");
    const std::array<int, 16> squelch = {0, rest, 0, 12, 0, rest, 1, 0, 0, 12, rest, 0, 3, rest, 1, 0};
    const Mono ride = hat(40, 0.22, 0.7);
    for (int bar = 0; bar < s.bars(); ++bar) {
        const Chord& c = chords[std::size_t(bar % 8 / 2)];
        const bool breakdown = bar >= 24 && bar < 28;
        const bool full = bar >= 8 && !breakdown;
        // The bass line's filter sweeps open and shut over sixteen bars,
        // starting half open: wide open in bars 4 and 20, shut in 12 and 28.
        acid.cutoff = 260 * std::pow(2.0, 2.2 * (0.5 - 0.5 * std::cos(2 * pi * (bar + 4) / 16.0)));
        if (bar % 8 == 0)
            s.play(kit.crash, bar, 0, {0.45f, 0, 0, 0.35f});
        bassline(s, acid, c, bar, squelch, 0.55, {0.6f, 0, 0.15f, 0, !breakdown});
        if (breakdown) {
            if (bar % 2 == 0)
                pad(s, drone, c, bar, 2, {0.4f, 0, 0.2f, 0.6f});
            phrase(s, lead, theme, 8, bar, {0.25f, 0.1f, 0.4f, 0.5f});
            continue;
        }
        kicks(s, kit, bar, "x...x...x...x...", 1.0f);
        hats(s, kit, bar, "xxXxxxXxxxXxxxXx", "", 0, 0.4f);
        hits(s, kit.clap, bar, "....x.......x...", {0.5f, 0, 0, 0.3f});
        if (full) {
            hits(s, ride, bar, "..x...x...x...x.", {0.22f, 0.3f});
            stabs(s, stab, c, bar, "......X.......x.", {0.6f, -0.2f, 0.55f, 0.4f, true});
        }
        if (bar >= 16 && bar < 24)
            phrase(s, lead, theme, 8, bar, {0.38f, 0.1f, 0.35f, 0.35f, true});
    }
    rise(s, 28, 2, 41, 0.25f);
    snareroll(s, kit, 31, 8, 0.5f);
    snareroll(s, kit, 15, 4, 0.4f);
    return s.mixdown({.echosteps = 3, .echofeedback = 0.5f, .echotone = 2500, .roomsize = 0.88f, .pumpdepth = 0.5f});
}

// The bonus round: C major at 132 beats a minute, a hopping octave bass,
// swung hats and a cowbell.
Pcm bonustrack()
{
    Session s(5011, 32); // 5011 frames a sixteenth: 132 beats a minute
    const Kit kit = makekit(52, 3, 0.4f, 1.1);
    const std::array<Chord, 4> chords = {{
        {36, {60, 64, 67, 74}}, // C add 9
        {31, {59, 62, 67, 69}}, // G add 9
        {33, {60, 64, 69, 71}}, // Am add 9
        {29, {60, 65, 69, 72}}, // F
    }};
    const Patch bass{.wave = Patch::saw, .suboctave = 0.4, .decay = 0.1, .release = 0.03, .sustain = 0.3f,
                     .cutoff = 450, .envoctaves = 2, .filterdecay = 0.05, .res = 0.25, .drive = 0.3f};
    const Patch stab{.wave = Patch::square, .voices = 2, .detune = 0.07, .width = 0.4, .decay = 0.1, .release = 0.06,
                     .cutoff = 1600, .envoctaves = 1.5, .filterdecay = 0.05, .res = 0.2};
    const Patch bell{.wave = Patch::fm, .decay = 0.25, .release = 0.1, .cutoff = 8000, .fmratio = 3.5, .fmindex = 1.2,
                     .fmdecay = 0.08};
    const Patch lead{.wave = Patch::square, .voices = 2, .detune = 0.05, .width = 0.25, .attack = 0.005, .decay = 0.15,
                     .release = 0.08, .sustain = 0.5f, .cutoff = 3000, .envoctaves = 1, .filterdecay = 0.1,
                     .vibratohz = 6, .vibratodepth = 0.1};
    const Patch organ{.wave = Patch::triangle, .voices = 3, .detune = 0.08, .attack = 0.2, .decay = 1, .release = 0.5,
                      .sustain = 0.8f, .cutoff = 3000};
    const auto hook = melody("G5:2 E5:2 G5:2 C6:4 B5:2 A5:2 G5:2 E5:6 -:2 D5:2 E5:2 G5:4 "
                             "D5:2 B4:2 D5:2 G5:4 F5:2 E5:2 D5:2 B4:6 -:2 C5:2 D5:2 B4:4 "
                             "C5:2 A4:2 C5:2 E5:4 D5:2 C5:2 B4:2 A4:6 -:2 B4:2 C5:2 E5:4 "
                             "F5:2 E5:2 F5:2 A5:4 G5:2 F5:2 E5:2 D5:4 E5:4 F5:4 G5:4");
    const std::array<int, 16> hop = {rest, rest, 0, 12, rest, rest, 0, 12, rest, rest, 0, 12, rest, 7, 0, 12};
    const std::array<int, 16> arp = {0, 2, 4, 2, 1, 3, 5, 3, 0, 2, 4, 6, 5, 3, 1, 3};
    const Mono bellhit = cowbell();
    for (int bar = 0; bar < s.bars(); ++bar) {
        const Chord& c = chords[std::size_t(bar % 8 / 2)];
        const bool breakdown = bar >= 24 && bar < 28;
        if (bar % 8 == 0)
            s.play(kit.crash, bar, 0, {0.45f, 0, 0, 0.3f});
        stabs(s, stab, c, bar, "..X...x...X...x.", {0.3f, 0.15f, 0.2f, 0.2f, true});
        if (bar >= 8)
            arpeggio(s, bell, c, bar, arp, 1, {0.3f, 1, 0.3f, 0.2f, !breakdown});
        if (bar >= 16)
            phrase(s, lead, hook, 8, bar, {0.3f, -0.1f, 0.25f, 0.2f});
        hits(s, kit.clap, bar, "....x.......x...", {0.5f, 0, 0, 0.2f});
        if (breakdown) {
            if (bar % 2 == 0)
                pad(s, organ, c, bar, 2, {0.35f, 0, 0, 0.5f});
            continue;
        }
        kicks(s, kit, bar, "x...x...x...x...", 1.0f);
        hats(s, kit, bar, "xxXxxxXxxxXxxxXx", "..x...x...x...x.", 0.14, 0.45f);
        bassline(s, bass, c, bar, hop, 0.7, {0.7f, 0, 0, 0, true});
        if (bar >= 8)
            hits(s, bellhit, bar, "...x..x....x.x..", {0.25f, 0.4f, 0.15f});
    }
    rise(s, 28, 2, 51, 0.2f);
    snareroll(s, kit, 31, 4, 0.45f);
    return s.mixdown({.echosteps = 3, .echofeedback = 0.3f, .echotone = 5000, .pumpdepth = 0.35f});
}

// The title music: D minor at 110 beats a minute, pads and a slow melody in
// a lot of room, the beat building up bar by bar.
Pcm titletrack()
{
    Session s(6014, 24); // 6014 frames a sixteenth: 110 beats a minute
    const Kit kit = makekit(50, 2.5, 0.2f, 0.9);
    const std::array<Chord, 4> chords = {{
        {38, {50, 53, 57, 60, 64}}, // Dm9
        {34, {46, 53, 57, 62}},     // Bbmaj7
        {31, {50, 53, 55, 58}},     // Gm7
        {33, {48, 52, 57, 60}},     // Am7
    }};
    const Patch sub{.wave = Patch::sine, .attack = 0.01, .decay = 0.5, .release = 0.15, .sustain = 0.9f, .cutoff = 400};
    const Patch strings{.wave = Patch::saw, .voices = 5, .detune = 0.12, .attack = 0.9, .decay = 2, .release = 1.2,
                        .sustain = 0.8f, .cutoff = 750, .res = 0.15};
    const Patch bell{.wave = Patch::fm, .decay = 0.4, .release = 0.2, .cutoff = 5000, .fmratio = 2.0, .fmindex = 1.5,
                     .fmdecay = 0.1};
    const Patch lead{.wave = Patch::saw, .voices = 2, .detune = 0.07, .attack = 0.04, .decay = 0.4, .release = 0.3,
                     .sustain = 0.7f, .cutoff = 1300, .res = 0.2, .vibratohz = 5, .vibratodepth = 0.15};
    const auto theme = melody("A4:6 F4:2 E4:4 D4:4 E4:4 F4:4 A4:6 -:2 D5:6 C5:2 A4:4 F4:4 G4:12 -:4 "
                              "Bb4:6 A4:2 G4:4 F4:4 G4:4 A4:4 Bb4:4 D5:4 C5:6 A4:2 E5:4 D5:4 C5:4 A4:4 E4:8");
    const std::array<int, 16> pulse = {0, rest, rest, rest, rest, rest, 0, rest, 12, rest, rest, rest, rest, rest, 0, rest};
    const std::array<int, 16> arp = {0, rest, 2, 4, rest, 3, rest, 1, 0, rest, 2, 4, rest, 5, rest, 3};
    for (int bar = 0; bar < s.bars(); ++bar) {
        const Chord& c = chords[std::size_t(bar % 8 / 2)];
        if (bar % 2 == 0)
            pad(s, strings, c, bar, 2, {0.45f, 0, 0.1f, 0.5f, true});
        for (int step = 0; step < 16; ++step)
            if (pulse[std::size_t(step)] != rest)
                s.play(voice(sub, c.root + pulse[std::size_t(step)], s.stepseconds() * (step == 8 ? 5.5 : 3)), bar, step,
                       {0.35f, 0, 0, 0, true});
        kicks(s, kit, bar, bar < 8 ? "x.......x......." : "x...x...x...x...", 0.85f);
        hats(s, kit, bar, bar < 16 ? "..x...x...x...x." : "x.X.x.Xxx.X.x.Xx", "", 0, 0.35f);
        if (bar >= 8) {
            hits(s, kit.clap, bar, bar < 16 ? "............x..." : "....x.......x...", {0.4f, 0, 0.2f, 0.6f});
            arpeggio(s, bell, c, bar, arp, 1, {0.26f, 1, 0.5f, 0.35f});
        }
        if (bar >= 16)
            phrase(s, lead, theme, 8, bar, {0.42f, 0, 0.35f, 0.5f});
    }
    return s.mixdown({.echosteps = 3, .echofeedback = 0.45f, .echotone = 2500, .roomsize = 0.9f, .roomdamp = 0.4f,
                      .pumpdepth = 0.25f});
}

} // namespace

std::vector<Recipe> musicrecipes()
{
    return {
        {"techno1.ogg", drivingtrack, 0.4f},
        {"techno4.ogg", darktrack, 0.4f},
        {"techno2.ogg", bonustrack, 0.4f},
        {"techno3.ogg", titletrack, 0.4f},
    };
}

} // namespace synth
