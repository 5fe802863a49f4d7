// Loading sounds and mixing channels, on small tones made for each run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "tests/oggfixture.h"

namespace fs = std::filesystem;
using plat::Channel;
using plat::Mixer;
using plat::Sound;
using Samples = std::vector<std::int16_t>;

namespace {

// Every tone lasts a tenth of a second: 4410 frames at the mixer's rate.
constexpr int toneframes = 4410;

// The empty braces stand for the end-of-stream iterator, so the whole file is copied. A file that
// can't be opened gives an empty string rather than an error.
std::string readbytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writebytes(const fs::path& p, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the caller's next line loads them. An existing file is overwritten.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Where the Ogg pages of a file start. Pages 0 to 2 hold the headers, the
// rest the sound.
std::vector<std::size_t> pagestarts(const std::string& bytes)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1))
        starts.push_back(at);
    return starts;
}

Samples mixframes(Mixer& mixer, int frames)
{
    // A frame is one left and one right sample side by side, so the buffer holds twice as many
    // samples as frames: 100 frames give 200 samples.
    Samples out(2 * std::size_t(frames));
    mixer.mix(out.data(), frames);
    return out;
}

// Everything a channel plays, a frame per mix so that the count is exact.
Samples playout(Mixer& mixer, Channel c)
{
    mixer.resume(c);
    Samples out;
    // A looping track would never leave this loop by itself; the bound ends it after a million
    // frames, some 22 seconds of sound.
    while (mixer.playing(c) && out.size() < 2'000'000) {
        const Samples frame = mixframes(mixer, 1);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Plays on a mixer of its own, so that the reference samples hold nothing of the channels a test
// has on the fixture's mixer.
Samples playout(const Sound& sound)
{
    Mixer mixer;
    return playout(mixer, mixer.cue(sound));
}

// Picks one side out of the interleaved frames: 0 takes samples 0, 2, 4 and so on, 1 takes samples
// 1, 3, 5.
Samples side(const Samples& frames, int which)
{
    Samples out;
    for (std::size_t i = std::size_t(which); i < frames.size(); i += 2)
        out.push_back(frames[i]);
    return out;
}

// Zero counts as positive, so a wave that touches zero on its way up, as in -5, 0, 5, is counted
// once and not twice.
int signchanges(const Samples& v)
{
    int n = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        n += (v[i - 1] < 0) != (v[i] < 0);
    return n;
}

// True for an empty list as well, so callers have to mix at least one frame for it to prove
// anything.
bool silent(const Samples& v)
{
    return std::ranges::all_of(v, [](std::int16_t s) { return s == 0; });
}

// Takes the sum in a wider type and clamps before narrowing: 40000 becomes 32767, where a plain
// cast to 16 bits would wrap to a negative sample.
std::int16_t saturated(long x)
{
    return std::int16_t(std::clamp(x, -32768L, 32767L));
}

// The tones are encoded once and shared by the whole suite through the static folder, while
// googletest builds a new fixture, and so a new mixer, for each test. Channels left playing by one
// test therefore can't be heard in the next.
class SoundTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs that go on at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("quillorb_sound_test." + std::to_string(getpid()));
        fs::create_directories(dir);
        writetone(file("mono.ogg"), {});
        writetone(file("stereo.ogg"), {.channels = 2});
        writetone(file("loud.ogg"), {.amplitude = 0.9f});
        writetone(file("slow.ogg"), {.rate = 22050});
        writetone(file("fast.ogg"), {.rate = 48000});
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        // Removing entries needs write access to the folder itself. Both calls take an error code,
        // so a failed clean-up doesn't throw.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    static std::string file(const std::string& name) { return (dir / name).string(); }

    static inline fs::path dir;
    Mixer mixer;
};

TEST_F(SoundTest, EffectsDecodeToStereoAtTheMixerRate)
{
    struct Case {
        const char* file;
        bool stereo;
    };
    for (const Case& c : {Case{"mono.ogg", false}, Case{"stereo.ogg", true}, Case{"slow.ogg", false},
                          Case{"fast.ogg", false}}) {
        SCOPED_TRACE(c.file);
        const Sound sound = plat::loadsound(file(c.file), false);
        EXPECT_TRUE(sound.ok());
        EXPECT_EQ(sound.name(), file(c.file));
        const Samples all = playout(sound);
        const int frames = int(all.size() / 2);
        // The slow and fast tones are resampled, which may cost or add a frame at the ends; hence
        // the tolerance of 2.
        EXPECT_NEAR(frames, toneframes, 2);
        // The pitch survives resampling: a tenth of a second of 441 Hz
        // crosses zero 88 times.
        EXPECT_NEAR(signchanges(side(all, 0)), 2 * tonehz(0) / 10, 2);
        if (c.stereo)
            EXPECT_NEAR(signchanges(side(all, 1)), 2 * tonehz(1) / 10, 2);
        else
            EXPECT_EQ(side(all, 0), side(all, 1));
    }
    // The tone written with the default settings has to come out at its exact length, 4410 frames
    // or 8820 samples, with no tolerance. Later tests rely on this when they count frames.
    EXPECT_EQ(playout(plat::loadsound(file("mono.ogg"), false)).size(), 2u * toneframes);
}

TEST_F(SoundTest, CuedChannelWaitsAtTheStartUntilResumed)
{
    const Samples whole = playout(plat::loadsound(file("mono.ogg"), false));
    const Channel c = mixer.cue(plat::loadsound(file("mono.ogg"), false));
    EXPECT_NE(c, 0u);
    EXPECT_TRUE(mixer.playing(c));
    // These 1000 frames must not use up any of the sound. If they did, the comparison after the
    // resume would start too late in the tone and fail.
    EXPECT_TRUE(silent(mixframes(mixer, 1000)));

    mixer.resume(c);
    EXPECT_EQ(mixframes(mixer, 100), Samples(whole.begin(), whole.begin() + 200));
    mixer.pause(c);
    EXPECT_TRUE(silent(mixframes(mixer, 1000)));
    EXPECT_TRUE(mixer.playing(c));
    mixer.resume(c);
    // The first 100 frames were samples 0 to 199, so after the pause the sound has to go on at
    // sample 200, with nothing lost or repeated.
    EXPECT_EQ(mixframes(mixer, 100), Samples(whole.begin() + 200, whole.begin() + 400));
}

// Mixed, or moved on where nobody listens (a replay verified), a channel
// holds while paused and is gone with its last sample, so that effects started
// one after another never pile up.
TEST_F(SoundTest, ChannelEndsWithItsLastSampleMixedOrNot)
{
    // The same steps run once by mixing and once by skipping, so both ways of moving on have to
    // agree to the frame on where a channel ends.
    const std::function<void(int)> moves[] = {[this](int n) { mixframes(mixer, n); }, [this](int n) { mixer.skip(n); }};
    for (const auto& move : moves) {
        const Channel c = mixer.cue(plat::loadsound(file("mono.ogg"), false));
        mixer.resume(c);
        move(toneframes / 2);
        mixer.pause(c);
        // Twice the length of the tone, so a pause that let the channel move at all would end it
        // here.
        move(2 * toneframes);
        EXPECT_TRUE(mixer.playing(c));
        mixer.resume(c);
        // After 2205 frames this moves on 2204 more, 4409 in all, which leaves exactly one frame.
        // The channel must still be playing now and be gone after the next.
        move(toneframes - toneframes / 2 - 1);
        EXPECT_TRUE(mixer.playing(c));
        move(1);
        EXPECT_FALSE(mixer.playing(c));
    }
}

// Muted (a replay watched fast), everything mixes to silence while the
// channels move on; unmuted, the sound goes on from where it has got to.
TEST_F(SoundTest, MutedTheChannelsMoveOnInSilence)
{
    const Samples whole = playout(plat::loadsound(file("mono.ogg"), false));
    const Channel c = mixer.cue(plat::loadsound(file("mono.ogg"), false));
    mixer.resume(c);
    mixer.mute(true);
    EXPECT_TRUE(silent(mixframes(mixer, 1000)));
    mixer.mute(false);
    // The 1000 muted frames used up 2000 samples, so the sound is heard again from sample 2000 and
    // not from the start.
    EXPECT_EQ(mixframes(mixer, 100), Samples(whole.begin() + 2000, whole.begin() + 2200));
}

TEST_F(SoundTest, StoppedChannelIsGoneForGood)
{
    const Sound sound = plat::loadsound(file("mono.ogg"), false);
    const Channel c = mixer.cue(sound);
    mixer.resume(c);
    mixframes(mixer, 100);
    mixer.stop(c);
    EXPECT_FALSE(mixer.playing(c));
    // Calls on a channel that is gone have to do nothing, neither failing nor bringing it back.
    mixer.resume(c);
    mixer.setvolume(c, 1);
    EXPECT_FALSE(mixer.playing(c));
    EXPECT_TRUE(silent(mixframes(mixer, 1000)));

    const Channel next = mixer.cue(sound);
    // A new channel must not get the number just stopped, or code still holding the old number
    // would control the new sound.
    EXPECT_NE(next, c);
    EXPECT_FALSE(mixer.playing(0));
}

TEST_F(SoundTest, SoundThatPlaysNothingStillGivesAChannel)
{
    testing::internal::CaptureStderr();
    // A broken file is reported at its first load only. This name differs from those in
    // BrokenFilesPlayNothingAndSaySoOnce, so that loading it here doesn't use up a message that
    // test expects.
    const Sound missing = plat::loadsound(file("nowhere.ogg"), false);
    testing::internal::GetCapturedStderr();
    for (const Sound& sound : {Sound(), missing}) {
        EXPECT_FALSE(sound.ok());
        const Channel c = mixer.cue(sound);
        EXPECT_NE(c, 0u);
        mixframes(mixer, 10);
        EXPECT_TRUE(mixer.playing(c)) << "a cued channel waits";
        mixer.resume(c);
        EXPECT_TRUE(silent(mixframes(mixer, 10)));
        EXPECT_FALSE(mixer.playing(c));
    }
}

TEST_F(SoundTest, VolumeScalesAndIsClampedToTheRange)
{
    const Samples whole = playout(plat::loadsound(file("mono.ogg"), false));
    const Sound sound = plat::loadsound(file("mono.ogg"), false);
    struct Case {
        float volume;
        float heard;
    };
    // Volumes outside 0 to 1 are heard as the nearer end. NaN needs a case of its own: it fails
    // every comparison, so an ordinary clamp would let it through; it has to be heard as silence.
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.3f, 0.3f}, Case{2.f, 1.f}, Case{-1.f, 0.f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0.f}}) {
        SCOPED_TRACE(c.volume);
        const Channel ch = mixer.cue(sound);
        mixer.setvolume(ch, c.volume);
        mixer.resume(ch);
        // Mixes the full length of the tone, which also ends the channel, so the next volume
        // starts on an empty mixer.
        const Samples out = mixframes(mixer, toneframes);
        // Half a step is the most that rounding to the nearest whole sample can be off: 1001 at
        // volume 0.5 is 500.5, and both 500 and 501 pass.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], whole[i] * c.heard, 0.5f) << "sample " << i;
    }
}

TEST_F(SoundTest, ChannelsAddUpAndSaturateAtFullScale)
{
    const Sound loud = plat::loadsound(file("loud.ogg"), false);
    const Sound stereo = plat::loadsound(file("stereo.ogg"), false);
    const Samples a = playout(loud), b = playout(stereo);
    struct Case {
        const Sound& first;
        const Sound& second;
        const Samples& x;
        const Samples& y;
    };
    // The second case plays one sound on two channels at once, so each channel needs its own
    // position in it.
    for (const Case& c : {Case{loud, stereo, a, b}, Case{loud, loud, a, a}}) {
        // Both channels are resumed before anything is mixed, so they start on the same frame and
        // the sums can be compared sample by sample.
        for (const Sound* s : {&c.first, &c.second})
            mixer.resume(mixer.cue(*s));
        const Samples out = mixframes(mixer, toneframes);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], saturated(long(c.x[i]) + c.y[i])) << "sample " << i;
    }
    // The loud tone peaks at 0.9 of full scale, so twice it runs past both
    // ends of the range: the sums above saturate there rather than wrap.
    EXPECT_TRUE(std::ranges::any_of(a, [](std::int16_t s) { return 2 * s > 32767; }));
    EXPECT_TRUE(std::ranges::any_of(a, [](std::int16_t s) { return 2 * s < -32768; }));
}

TEST_F(SoundTest, OnStartTellsTheFirstResumeWithTheVolumeThen)
{
    struct Start {
        std::string name;
        float volume;
    };
    std::vector<Start> starts;
    // The callback gets the volume as set at that moment. The later change to 0.8 and the second
    // resume must add no entry, since going on after a pause is not a start.
    mixer.onstart = [&](const Sound& s, float volume) { starts.push_back({s.name(), volume}); };
    const Channel c = mixer.cue(plat::loadsound(file("mono.ogg"), false));
    mixer.setvolume(c, 0.3f);
    EXPECT_TRUE(starts.empty()) << "cueing is no start";
    mixer.resume(c);
    mixer.pause(c);
    mixer.setvolume(c, 0.8f);
    mixer.resume(c);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].name, file("mono.ogg"));
    EXPECT_EQ(starts[0].volume, 0.3f);
}

TEST_F(SoundTest, TrackLoopsWithoutASeam)
{
    const Samples once = playout(plat::loadsound(file("stereo.ogg"), false));
    const Sound track = plat::loadsound(file("stereo.ogg"), true);
    ASSERT_TRUE(track.ok());
    const Channel c = mixer.cue(track);
    mixer.resume(c);
    // A presented frame's worth at a time, as the headless backend mixes.
    Samples heard;
    // Two and a half times through the sound, so the join between end and start is crossed twice.
    while (heard.size() < 5 * once.size() / 2) {
        const Samples frame = mixframes(mixer, Mixer::rate / 60);
        heard.insert(heard.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(mixer.playing(c));
    // The index wraps at the length of one play, so with 8820 samples, sample 8820 has to equal
    // sample 0. One sample too many or too few at the join would shift everything after it.
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], once[i % once.size()]) << "sample " << i;
}

// Each broken file plays nothing and is named in one line on stderr the first
// time it is loaded, as an effect here, and not again as a track. Only a hole
// in the middle lets a track play on: it skips it, while an effect refuses it.
TEST_F(SoundTest, BrokenFilesPlayNothingAndSaySoOnce)
{
    const std::string good = readbytes(file("mono.ogg"));
    const std::vector<std::size_t> pages = pagestarts(good);
    // Halfway between the first sound page, page 3, and the end. The next page's start is read
    // too, so the tone has to fill at least three sound pages.
    const std::size_t middlepage = (3 + pages.size()) / 2;
    const std::size_t middle = (pages[middlepage] + pages[middlepage + 1]) / 2;
    std::string damaged = good;
    // Flipping bits always changes the byte, so the page no longer fits its Ogg checksum and is
    // dropped by the decoder, which leaves a hole while the pages around it stay good.
    damaged[middle] ^= 0x5a;
    std::string noise(3000, '\0');
    // Noise by formula and not from a random generator, so every run tests the same bytes.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char(i * 2654435761u >> 13);

    writebytes(dir / "empty.ogg", "");
    // Cut inside the last header page, so the headers are incomplete; the next file has them whole
    // but no sound after them.
    writebytes(dir / "cutheaders.ogg", good.substr(0, (pages[2] + pages[3]) / 2));
    writebytes(dir / "headersonly.ogg", good.substr(0, pages[3]));
    writebytes(dir / "cutmiddle.ogg", good.substr(0, middle));
    writebytes(dir / "damaged.ogg", damaged);
    writebytes(dir / "noise.ogg", noise);
    fs::create_directory(dir / "folder.ogg");
    writebytes(dir / "locked.ogg", good);
    fs::permissions(dir / "locked.ogg", fs::perms::none);

    struct Case {
        const char* file;
        bool trackplays;
    };
    for (const Case& c : {Case{"missing.ogg", false}, Case{"empty.ogg", false}, Case{"cutheaders.ogg", false},
                          Case{"headersonly.ogg", false}, Case{"cutmiddle.ogg", false}, Case{"damaged.ogg", true},
                          Case{"noise.ogg", false}, Case{"folder.ogg", false}, Case{"locked.ogg", false}}) {
        SCOPED_TRACE(c.file);
        const std::string path = file(c.file);
        // One side has to be a std::string, as comparing two char pointers would compare addresses
        // and not text.
        if (c.file == std::string("locked.ogg") && access(path.c_str(), R_OK) == 0)
            continue; // root reads it anyway
        // The order matters: the effect is loaded first and draws the one message, so the track
        // after it has to stay quiet.
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(loop ? "track" : "effect");
            testing::internal::CaptureStderr();
            const Sound sound = plat::loadsound(path, loop);
            const std::string said = testing::internal::GetCapturedStderr();
            const Channel ch = mixer.cue(sound);
            mixer.resume(ch);
            // Twice the length of the tone, so a channel still playing afterwards must have
            // looped.
            const Samples out = mixframes(mixer, 2 * toneframes);
            if (loop && c.trackplays) {
                EXPECT_EQ(said, "");
                EXPECT_TRUE(mixer.playing(ch)) << "the hole is skipped and the track loops on";
                // A looping track doesn't end by itself and would break the silence expected in
                // the cases that follow.
                mixer.stop(ch);
                continue;
            }
            EXPECT_FALSE(sound.ok());
            EXPECT_TRUE(silent(out));
            EXPECT_FALSE(mixer.playing(ch));
            // Named at its first load only: the track is the same file again.
            EXPECT_EQ(said.find(path) != std::string::npos, !loop) << said;
            EXPECT_EQ(std::ranges::count(said, '\n'), loop ? 0 : 1) << said;
        }
    }
}

} // namespace
