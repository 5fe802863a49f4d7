// The instruments and the mixing desk of the music. A track is a loop of whole
// bars: every note is rendered on its own and added at its place in the loop,
// wrapping past the end to the start, and the echo and reverb run twice round
// the loop so their tails also carry over. The waveform after the last sample
// is therefore the one at the first sample, and the game can loop it forever.
#pragma once

#include "dsp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace synth {

using Mono = std::vector<float>;

// A subtractive voice: oscillators through a low-pass filter with its own
// envelope, the whole under an amplitude envelope.
struct Patch {
    enum Wave { saw, square, sine, triangle, fm };
    Wave wave = saw;
    int voices = 1;          // detuned copies (a super saw with 5 to 7)
    double detune = 0.0;     // spread of the copies, in semitones either side
    double width = 0.5;      // pulse width of the square
    double suboctave = 0.0;  // level of a sine an octave below
    double attack = 0.002, decay = 0.2, release = 0.05;
    float sustain = 0.0f;
    double cutoff = 2000, envoctaves = 0, filterdecay = 0.1, res = 0.1;
    double fmratio = 2, fmindex = 0, fmdecay = 0.2; // for the fm wave
    double vibratohz = 0, vibratodepth = 0;          // depth in semitones
    float drive = 0.0f; // tanh saturation after the filter
};

// The notes sound together through one filter (a chord) for `gate` seconds,
// followed by the release.
Mono voice(const Patch& p, const std::vector<double>& midis, double gate, std::uint32_t seed = 1);
Mono voice(const Patch& p, double midi, double gate);

Mono kick(double pitchhz, double punch, double length, float drive);
Mono clap(std::uint32_t seed, double tail);
Mono snare(std::uint32_t seed, double tonehz);
Mono hat(std::uint32_t seed, double length, double brightness);
Mono cowbell();
Mono riser(double length, std::uint32_t seed); // rising filtered noise

// A 16-step pattern: a character other than '.' is a hit, 'X' an accented one;
// an empty pattern has no hits.
bool hit(const char* pattern, int step);
bool accent(const char* pattern, int step);

// Melody text: tokens "NOTE:STEPS" such as "A4:4 C#5:2 -:2" ('-' rests).
struct Note {
    double step;  // from the start of the phrase, in sixteenths
    double steps; // length
    double midi;
};
std::vector<Note> melody(const std::string& text);
double midiof(const std::string& name); // "C4" = 60, "F#2" = 42, "Bb3" = 58

struct Send {
    float gain = 1, pan = 0, echo = 0, reverb = 0;
    bool ducked = false; // pumped by the kick
};

struct Master {
    double echosteps = 3;   // echo time in sixteenths
    float echofeedback = 0.4f;
    double echotone = 3500;
    float roomsize = 0.84f, roomdamp = 0.3f;
    float echoreturn = 1, reverbreturn = 1;
    float pumpdepth = 0.5f;
    float rmsdb = -17;      // every track is brought to this loudness
};

// One loop of `bars` bars of sixteen steps, each `stepframes` long.
class Session {
public:
    Session(std::size_t stepframes, int bars);
    std::size_t at(int bar, double step) const;
    double stepseconds() const { return double(stepframes) / rate; }
    int bars() const { return barcount; }
    void play(const Mono& sound, int bar, double step, const Send& send);
    void pump(int bar, double step); // a kick here ducks the pumped sounds
    Pcm mixdown(const Master& m) const;

private:
    struct Bus {
        Mono left, right;
    };
    void addto(Bus& bus, const Mono& sound, std::size_t start, float gain, float pan);
    Mono pumpcurve(float depth) const;
    static constexpr std::size_t lead = 256; // 6 ms
    std::size_t stepframes;
    int barcount;
    std::size_t loop;
    Bus dry, ducked, echo, room;
    std::vector<std::size_t> kicks;
};

} // namespace synth
