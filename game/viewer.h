// The replay viewer, `quillorb --replay FILE` on the desktop and in the
// browser alike. Space pauses and resumes; while paused the Right arrow steps
// one frame; 1, 2, 3 and 4 choose x1, x2, x4 and x8 (the higher speeds show
// every second, fourth or eighth frame and compute them all, with the sound
// muted); Home starts the game over from its start; Esc leaves. A thin bar
// across the bottom gives the frame, the time and the speed, and from the frame
// where the replay stops matching its recording, says so.
//
// The viewer's keys come through the platform's input like any other (so a
// page's button can press one) and never reach the replayed game, which reads
// only its tape; the bar is drawn over the frame after its hash is taken and
// taken off again once it is shown, so the game computes, and hashes, exactly
// what it does unwatched.
#pragma once

#include <cstdint>
#include <vector>

#include "game/replayfile.h"
#include "platform/platform.h"
#include "platform/tape.h"

class ReplayViewer final : public plat::Watcher {
public:
    ReplayViewer(plat::Platform& platform, const Replay& replay);
    void show(plat::Tape& tape) override;

    // Whether Home asked for the game to be played again from its start;
    // asking clears it.
    bool startingover();
    int speed() const { return pace; }
    bool paused() const { return holding; }
    // The frame after which the hashes first differ from the recording (the
    // difference lies within the 60 frames after it), or -1.
    std::int64_t firstdifference() const { return differs; }

    static constexpr int barrows = 18; // the bottom rows of the frame

private:
    void takekeys(plat::Tape& tape);
    void present(plat::Tape& tape);
    void drawbar(const plat::Tape& tape);

    plat::Platform& sys;
    const Replay& replay;
    int pace = 1; // frames computed for each shown
    bool holding = false, stepping = false, again = false;
    std::int64_t differs = -1;
    plat::Renderer bar;                // the bar is drawn here, in its rows
    std::vector<plat::Pixel> under;    // the frame's rows under the bar
};
