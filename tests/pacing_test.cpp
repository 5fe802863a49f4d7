#include "platform/pacing.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using plat::Pacer;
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

} // namespace
