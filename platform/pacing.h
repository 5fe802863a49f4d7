// Frame pacing from absolute deadlines: frame n is due at start + n / 60 s,
// whatever the display's refresh rate. Pure functions of timestamps, so that
// they are tested without a clock.
#pragma once

#include <array>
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

// Pacing for a backend told of each of the display's refreshes (a browser's
// requestAnimationFrame) rather than one that sleeps to a deadline: at each
// refresh it says how many game frames are due, the last of which is the one
// that refresh shows.
//
// A display within `tolerance` of 60 Hz sets the clock itself: each refresh
// is one frame, so none is shown twice and none is lost to the beat between
// two clocks that differ by a hair (the game then runs at 59.94 frames a
// second on a 59.94 Hz display). A refresh the browser missed counts as the
// frames it covers. Any other display gets frames from absolute deadlines,
// 60 a second, each due half a refresh early (half a frame at most) so that a refresh's jitter never
// moves a frame to the next one: two refreshes a frame at 120 Hz, two or
// three in turn at 144 Hz, now and then two frames in one refresh at 50 Hz.
class RefreshPacer {
public:
    // Frames due at the refresh at `now` (seconds): 0 or more, 1 the first time.
    int refresh(double now);
    // Whether frames follow the display's refreshes one for one.
    bool locked() const;
    // The display's refresh interval as measured so far (seconds), 0 until known.
    double interval() const { return measured; }

    static constexpr double tolerance = 0.02;
    // Refreshes measured before the interval is known.
    static constexpr int settling = 8;

private:
    void measure(double gap);

    double last = -1;     // the previous refresh, -1 before the first
    double deadline = 0;  // when the next frame is due off the lock
    double measured = 0;
    // The latest gaps between refreshes; their median is the interval, which
    // a missed refresh or a late one does not move.
    std::array<double, 15> gaps{};
    int gapcount = 0;
};

} // namespace plat
