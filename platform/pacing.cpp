#include "platform/pacing.h"

#include <algorithm>
#include <cmath>

namespace plat {

// Each deadline follows the previous one, not the moment the frame was shown,
// so an early or late frame does not shift the ones after it and the average
// stays exactly 60 a second. A long stall (a dragged window, a debugger)
// would otherwise be followed by a burst of frames racing to catch up.
void Pacer::advance(double now)
{
    if (now - deadline > maxlate * period)
        deadline = now;
    deadline += period;
}

int RefreshPacer::refresh(double now)
{
    const double gap = last < 0 ? 0 : now - last;
    last = now;
    if (gap <= 0) {
        deadline = now + Pacer::period;
        return 1;
    }
    measure(gap);
    if (locked()) {
        const int covered = std::max(1, int(std::lround(gap / measured)));
        deadline = now + Pacer::period;
        // A long stall (a hidden page, a wait in the game) starts again with
        // one frame, as Pacer does.
        return covered > Pacer::maxlate ? 1 : covered;
    }
    // Until the display is measured it is taken for 60 Hz, the commonest. On
    // a display slower than 60 Hz a frame is due half a frame early, so that
    // at 30 Hz the frame due between two refreshes stays clear of both.
    const double early = (measured > 0 ? std::min(measured, Pacer::period) : Pacer::period) / 2;
    if (now + early - deadline > Pacer::maxlate * Pacer::period)
        deadline = now;
    int due = 0;
    for (; deadline <= now + early; deadline += Pacer::period)
        due += 1;
    return due;
}

bool RefreshPacer::locked() const
{
    return measured > 0 && std::abs(measured - Pacer::period) <= tolerance * Pacer::period;
}

void RefreshPacer::measure(double gap)
{
    gaps[size_t(gapcount % int(gaps.size()))] = gap;
    gapcount += 1;
    if (gapcount < settling)
        return;
    const int n = std::min(gapcount, int(gaps.size()));
    std::array<double, 15> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
    const double median = sorted[size_t(n / 2)];
    // The mean of the gaps near the median: the jitter of one refresh's
    // moment then counts only once, not once for each gap.
    double sum = 0;
    int near = 0;
    for (int i = 0; i < n; ++i)
        if (std::abs(gaps[size_t(i)] - median) < median / 4) {
            sum += gaps[size_t(i)];
            near += 1;
        }
    measured = sum / near;
}

} // namespace plat
