// Frame pacing from absolute deadlines: frame n is due at start + n / 60 s,
// whatever the display's refresh rate. A pure function of timestamps, so that
// it is tested without a clock.
#pragma once

#include <cstdint>

namespace plat {

class Pacer {
public:
    static constexpr double period = 1.0 / 60.0; // seconds

    explicit Pacer(double now) : deadline(now + period) {}
    // The time at which the frame being presented may be shown.
    double due() const { return deadline; }
    // Called once the frame is shown at `now`: sets the next deadline one
    // period on. After a stall of more than `maxlate` periods the schedule
    // starts again from `now` instead of racing to catch up.
    void advance(double now);

    static constexpr int maxlate = 4;

private:
    double deadline;
};

} // namespace plat
