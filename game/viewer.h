// The replay viewer, `quillorb --replay FILE` on the desktop and in the
// browser alike. Space pauses and resumes; while paused the Right arrow steps
// one frame; 1, 2, 3 and 4 choose x1, x2, x4 and x8 (the higher speeds show
// every second, fourth or eighth frame and compute them all, with the sound
// muted); Home starts the game over from its start; Esc leaves. A thin bar
// across the bottom gives the frame, the time and the speed, and from the frame
// where the replay stops matching its recording, says so.
//
// A game watched as it is played (`quillorb --watch-live`, which the browser's
// page runs for `/play/?watch=ID` of a game being played) takes its messages
// from the platform's receivelive() as they come. Up to about a second behind
// the newest frame come it computes without showing, as fast as it goes, then
// plays at x1; the bar says "live" and how far behind. Pausing holds it and
// resuming catches up again; when the input runs out the frame is held until
// about a second more has come. The speeds are the stream's own, x1.
//
// The viewer's keys come through the platform's input like any other (so a
// page's button can press one) and never reach the replayed game, which reads
// only its tape; the bar is drawn over the frame after its hash is taken and
// taken off again once it is shown, so the game computes, and hashes, exactly
// what it does unwatched.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "game/livefeed.h"
#include "game/replayfile.h"
#include "platform/platform.h"
#include "platform/tape.h"

class ReplayViewer final : public plat::Watcher {
public:
    ReplayViewer(plat::Platform& platform, const Replay& replay);
    // Watching live: what has come is in livefeed(), which the game is played
    // back from.
    explicit ReplayViewer(plat::Platform& platform);
    void show(plat::Tape& tape) override;

    LiveFeed& livefeed() { return *streamed; }
    // Watching live, waits for the game's start with the screen as it is;
    // false when the viewer closed the window or pressed Esc first, or what
    // came was no game's start (livefeed().fault() says why).
    bool awaitstart();
    // How many frames the frame shown is behind the newest that has come
    // (counted from the calls, three a frame in play).
    std::int64_t behind(const plat::Tape& tape) const;
    // Watching live, catching up: the frames are computed and not shown.
    bool catchingup() const { return catching; }

    // Whether Home asked for the game to be played again from its start;
    // asking clears it.
    bool startingover();
    int speed() const { return pace; }
    bool paused() const { return holding; }
    // The frame after which the hashes first differ from the recording (the
    // difference lies within the 60 frames after it), or -1.
    std::int64_t firstdifference() const { return differs; }

    static constexpr int barrows = 18; // the bottom rows of the frame
    // Watching live, it plays about this far behind the newest frame come.
    static constexpr std::int64_t lag = 60; // frames

private:
    void takekeys(plat::Tape& tape);
    std::optional<std::vector<std::uint8_t>> next(plat::Tape& tape);
    void receive();
    bool buffered(const plat::Tape& tape) const;
    bool skipped(const plat::Tape& tape);
    void present(plat::Tape& tape);
    void drawbar(const plat::Tape& tape);

    plat::Platform& sys;
    std::optional<LiveFeed> streamed; // watching live
    const Replay& replay;             // the file's, or what has come live
    int pace = 1; // frames computed for each shown
    bool holding = false, stepping = false, again = false;
    // Watching live: the messages come and not yet taken by the feed, the
    // calls made by the end of the newest, and whether the end has come.
    std::deque<std::vector<std::uint8_t>> arrived;
    std::int64_t newestcalls = 0;
    bool endcome = false;
    bool catching = false, starved = false;
    std::int64_t differs = -1;
    plat::Renderer bar;                // the bar is drawn here, in its rows
    std::vector<plat::Pixel> under;    // the frame's rows under the bar
};
