/*
 * Drives the headless backend by hand and checks its virtual clock, scripted events and sound log.
 * Each test builds its own Headless, so time and frames start from zero and move on through
 * present and delay.
 */
#include "platform/backends/headless.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Headless, EachPresentIsOneFrameOfTheVirtualClock)
{
    plat::Headless h;
    std::vector<long> seen;
    h.onpresent = [&](plat::Headless& s) { seen.push_back(s.frame()); };
    for (int i = 0; i < 3; ++i)
        h.present();
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(h.millisecs(), 50u);
    // A delay moves the clock and leaves the frame count at 3.
    h.delay(500);
    EXPECT_EQ(h.millisecs(), 550u);
    EXPECT_EQ(h.frame(), 3);
}

TEST(Headless, TheClockDoesNotDriftOverTenMinutes)
{
    plat::Headless h;
    h.delay(7);
    for (long n = 1; n <= 36000; ++n) {
        h.present();
        // The fraction is cut from the total, not from each frame: frame 1 reads 7 + 16 = 23.
        // Adding 16 per frame would lose 24 seconds by the end.
        ASSERT_EQ(h.millisecs(), std::uint32_t(7 + n * 1000 / 60)) << n;
    }
}

TEST(Headless, SuspensionAndCloseRequestsAreScripted)
{
    plat::Headless h;
    h.suspend(2);
    EXPECT_TRUE(h.suspended());
    EXPECT_TRUE(h.suspended());
    // Each query uses up one scripted answer.
    EXPECT_FALSE(h.suspended());

    EXPECT_FALSE(h.closerequested());
    h.requestclose();
    EXPECT_TRUE(h.closerequested());
    EXPECT_FALSE(h.closerequested());
}

TEST(Headless, RecordsEachStartedSoundWithItsVolumeAndFrame)
{
    plat::Headless h;
    ::testing::internal::CaptureStderr(); // the file is missing, which is said
    const plat::Sound shot = plat::loadsound("data/nosuch.ogg", false);
    ::testing::internal::GetCapturedStderr();
    h.present();
    h.present();
    h.mixer.onstart(shot, 0.5f);
    ASSERT_EQ(h.sounds.size(), 1u);
    EXPECT_EQ(h.sounds[0].name, "data/nosuch.ogg");
    EXPECT_EQ(h.sounds[0].volume, 0.5f);
    EXPECT_EQ(h.sounds[0].frame, 2);
}

} // namespace
