// The sound files in data/, as the set-up's synthesizer leaves them: every
// effect and music track the game loads must decode, at the mixer's rate, with
// headroom, and each music track must loop without a click at its seam.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Decoded {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> samples; // one vector a channel
    double seconds() const { return samples.empty() ? 0 : double(samples[0].size()) / double(rate); }
};

Decoded decode(const std::string& path)
{
    Decoded d;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return d;
    const vorbis_info* info = ov_info(&file, -1);
    d.rate = info->rate;
    d.channels = info->channels;
    d.samples.resize(std::size_t(d.channels));
    for (;;) {
        float** pcm;
        int section;
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n <= 0) {
            d.ok = n == 0;
            break;
        }
        for (int c = 0; c < d.channels; ++c)
            d.samples[std::size_t(c)].insert(d.samples[std::size_t(c)].end(), pcm[c], pcm[c] + n);
    }
    ov_clear(&file);
    return d;
}

float peak(const Decoded& d)
{
    float p = 0;
    for (const auto& channel : d.samples)
        for (float s : channel)
            p = std::max(p, std::abs(s));
    return p;
}

// The step from sample to sample that only one step in a hundred exceeds.
float usualstep(const std::vector<float>& s)
{
    std::vector<float> steps(s.size() - 1);
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        steps[i] = std::abs(s[i + 1] - s[i]);
    auto at = steps.begin() + std::ptrdiff_t(steps.size() * 99 / 100);
    std::nth_element(steps.begin(), at, steps.end());
    return *at;
}

// Made at -1 dBFS at most; a little room for the codec's own overshoot. And
// not practically silent.
void expectratepeak(const Decoded& d)
{
    EXPECT_EQ(d.rate, 44100);
    EXPECT_LE(peak(d), 0.95f);
    EXPECT_GT(peak(d), 0.05f);
}

Decoded load(const std::string& stem)
{
    return decode("data/" + stem + ".ogg");
}

// The files of the game's sound table and of its music table.
const char* const effects[] = {"shot1", "hypersp", "gstart", "endwave", "bround", "bhit", "bhit1", "lswarm",
                               "sswarm", "sbhit", "sbdie", "shipdie", "flyaway", "beewarp", "hscore"};
const char* const tracks[] = {"techno1", "techno4", "techno2", "techno3"};

const auto stemname = [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); };
const char* const missing = " is missing or broken; tools/setup makes it";

class Effect : public testing::TestWithParam<const char*> {};

TEST_P(Effect, IsAShortSoundWithHeadroom)
{
    const Decoded d = load(GetParam());
    ASSERT_TRUE(d.ok) << GetParam() << missing;
    expectratepeak(d);
    EXPECT_TRUE(d.channels == 1 || d.channels == 2) << d.channels;
    EXPECT_GE(d.seconds(), 0.05);
    EXPECT_LE(d.seconds(), 3.0);
    // Faded in and out: starting or stopping at a loud sample would click.
    for (const auto& channel : d.samples) {
        EXPECT_LT(std::abs(channel.front()), 0.02f);
        EXPECT_LT(std::abs(channel.back()), 0.02f);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, Effect, testing::ValuesIn(effects), stemname);

class Music : public testing::TestWithParam<const char*> {};

TEST_P(Music, IsALongStereoTrackWithHeadroom)
{
    const Decoded d = load(GetParam());
    ASSERT_TRUE(d.ok) << GetParam() << missing;
    expectratepeak(d);
    EXPECT_EQ(d.channels, 2);
    EXPECT_GE(d.seconds(), 45.0);
}

// Looping plays the first sample right after the last: the jump between them
// must be no bigger than the waveform's ordinary steps.
TEST_P(Music, LoopsWithoutAClick)
{
    const Decoded d = load(GetParam());
    ASSERT_TRUE(d.ok) << GetParam() << missing;
    for (const auto& channel : d.samples) {
        const float seam = std::abs(channel.front() - channel.back());
        EXPECT_LE(seam, 3 * usualstep(channel)) << "first " << channel.front() << ", last " << channel.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Data, Music, testing::ValuesIn(tracks), stemname);

} // namespace
