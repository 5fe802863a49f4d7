#include "platform/pacing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using plat::Pacer;
using plat::RefreshPacer;
constexpr double period = Pacer::period;

// The backend waits for due(), shows the frame and reports when it was shown.
// Here a frame is shown at the first refresh of a display at `hz` on or after
// its deadline, as a compositor would show it.
std::vector<double> showtimes(double hz, double start, int frames)
{
    Pacer pacer(start);
    std::vector<double> shown;
    for (int i = 0; i < frames; ++i) {
        shown.push_back(std::ceil(pacer.due() * hz) / hz);
        pacer.advance(shown.back());
    }
    return shown;
}

TEST(Pacing, SixtyFramesASecondOnAnyDisplay)
{
    const double start = 0.0042;
    const int frames = 6000; // 100 seconds
    for (double hz : {60.0, 144.0, 59.94, 75.0}) {
        SCOPED_TRACE(hz);
        const auto shown = showtimes(hz, start, frames);
        // Frame n is shown within one refresh of start + n / 60 s, however
        // long the run: no drift, and no restart of the schedule.
        for (int n = 0; n < frames; n += 599) {
            const double due = start + (n + 1) * period;
            EXPECT_GE(shown[n], due - 1e-9) << n;
            EXPECT_LT(shown[n], due + 1 / hz) << n;
        }
    }
}

TEST(Pacing, OnASixtyHertzDisplayEveryFrameTakesOneRefresh)
{
    const auto shown = showtimes(60, 0.0042, 600);
    for (size_t n = 1; n < shown.size(); ++n)
        EXPECT_NEAR(shown[n] - shown[n - 1], period, 1e-9) << n;
}

TEST(Pacing, ALateFrameCatchesUpButAStallRestartsTheSchedule)
{
    // How late a frame is shown, in periods past its deadline.
    const struct {
        double late;
        bool restarts;
    } cases[] = {{-0.2, false}, {0, false}, {3.9, false}, {4.1, true}, {600, true}};
    for (const auto& c : cases) {
        Pacer pacer(10);
        pacer.advance(pacer.due());
        const double due = pacer.due();
        const double shown = due + c.late * period;
        pacer.advance(shown);
        EXPECT_DOUBLE_EQ(pacer.due(), (c.restarts ? shown : due) + period) << c.late;
    }
}

// The frames due at each of `refreshes` refreshes of a display at `hz`,
// each refresh's moment off by up to `jitter` seconds, as a browser's
// timestamps are; `missed` refreshes never come (their frames are due at the
// next one).
std::vector<int> framesperrefresh(double hz, int refreshes, double jitter = 0, std::vector<int> missed = {})
{
    RefreshPacer pacer;
    std::vector<int> due;
    for (int i = 0; i < refreshes; ++i) {
        if (std::find(missed.begin(), missed.end(), i) != missed.end())
            continue;
        const double wobble = jitter * std::sin(i * 2.7); // not periodic with the frames
        due.push_back(pacer.refresh(3.25 + i / hz + wobble));
    }
    return due;
}

TEST(RefreshPacing, DisplaysNearSixtyHertzShowEveryFrameOnceAndSetTheClock)
{
    for (double hz : {60.0, 59.94, 60.05, 59.5, 60.5}) {
        SCOPED_TRACE(hz);
        const auto due = framesperrefresh(hz, 3600, 0.0015);
        for (size_t i = 0; i < due.size(); ++i)
            ASSERT_EQ(due[i], 1) << i;
    }
}

TEST(RefreshPacing, AMissedRefreshIsCaughtUpAndAStallStartsAgain)
{
    // Refresh 100 missed: its frame and the next are due at 101; 200 to 209
    // missed (a stall of 11 refreshes): one frame, then on as before.
    const auto due = framesperrefresh(60, 400, 0.001, {100, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209});
    for (size_t i = 0; i < due.size(); ++i)
        EXPECT_EQ(due[i], i == 100 ? 2 : 1) << i;
}

// Off the lock the game keeps its 60 frames a second of real time, spread as
// evenly over the refreshes as their rate allows.
TEST(RefreshPacing, OtherDisplaysGetSixtyFramesASecondInAnEvenShare)
{
    const struct {
        double hz;
        std::vector<int> shares; // the frames a refresh may be due
        int longest;             // the most refreshes one frame may be shown for
    } cases[] = {
        {120, {0, 1}, 2}, {144, {0, 1}, 3}, {75, {0, 1}, 2}, {50, {1, 2}, 1}, {30, {2}, 1}, {100, {0, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const int seconds = 100;
        const auto due = framesperrefresh(c.hz, int(seconds * c.hz), 0.05 / c.hz);
        int frames = 0, run = 0;
        for (size_t i = 1; i < due.size(); ++i) {
            if (i <= RefreshPacer::settling) { // taken for 60 Hz until measured
                frames += due[i];
                continue;
            }
            frames += due[i];
            EXPECT_NE(std::find(c.shares.begin(), c.shares.end(), due[i]), c.shares.end()) << i;
            run = due[i] ? 1 : run + 1;
            EXPECT_LE(run, c.longest) << i;
        }
        EXPECT_NEAR(frames, 60 * seconds, 2);
    }
}

} // namespace
