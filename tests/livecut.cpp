/*
 * Turns a finished replay into the messages of a live game. The tape gives the byte positions
 * where it may be cut, and an unseen playback gives the call count and time of each frame;
 * livemessages joins the two to decide what each piece holds and when it was sent.
 */
#include "tests/livecut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>
#include <utility>

#include "game/game.h"
#include "game/livestream.h"
#include "platform/backends/headless.h"
#include "platform/files.h"
#include "platform/tape.h"

namespace {

// Where each record of the tape ends, and its call: a record is the shortest
// run of bytes that reads as a whole one.
std::vector<std::pair<std::size_t, std::int64_t>> records(std::span<const std::uint8_t> tape)
{
    std::vector<std::pair<std::size_t, std::int64_t>> found;
    std::int64_t last = 0;
    for (std::size_t from = 0, to = 1; to <= tape.size(); ++to) {
        // Tried on a copy, so a run that is not yet whole cannot disturb the call the next attempt
        // starts from.
        std::int64_t call = last;
        if (plat::Tape::wellformed(tape.subspan(from, to - from), 0, std::numeric_limits<std::int64_t>::max(), call)) {
            found.emplace_back(to, call);
            last = call;
            from = to;
        }
    }
    return found;
}

// The call of each frame's present, and the time it was shown at, the game
// played back unseen.
struct Presents {
    std::vector<std::int64_t> calls;
    std::vector<double> ms;
};

Presents presents(const Replay& replay)
{
    plat::Headless sys;
    sys.mixing = false;
    Game game(sys);
    game.unseen = true;
    Presents p;
    sys.onpresent = [&](plat::Headless& s) {
        p.calls.push_back(game.tape.calls());
        p.ms.push_back(s.clock);
    };
    game.playback(replay);
    return p;
}

} // namespace

std::vector<LiveMessage> livemessages(const Replay& replay, std::int64_t calls)
{
    std::vector<LiveMessage> sent{{live::writemessage(live::Start{replay.build, replay.start}), 0, 0, 0}};
    const auto ends = records(replay.tape);
    const auto frameat = presents(replay);
    live::Cutter cutter;
    auto record = ends.begin();
    // The last step is capped at the total: 100 calls cut by 45 give pieces at 45, 90 and 100.
    // `calls` must be above zero, or the loop would not advance.
    for (std::int64_t upto = std::min(calls, replay.calls);; upto = std::min(upto + calls, replay.calls)) {
        // Records of one call are passed together. With upto at 45, those of call 44 go in and
        // those of call 45 wait for the next piece.
        while (record != ends.end() && record->second < upto)
            ++record;
        const std::size_t bytes = record == ends.begin() ? 0 : std::prev(record)->first;
        // Counts the presents made with fewer than upto calls behind them; the search relies on
        // call counts never falling from frame to frame.
        const auto frames = std::lower_bound(frameat.calls.begin(), frameat.calls.end(), upto) - frameat.calls.begin();
        // Sent at the end of its last pass, a frame before the next is shown.
        const double ms = std::size_t(frames) < frameat.ms.size() ? frameat.ms[std::size_t(frames)] - 1000.0 / 60
                                                                  : frameat.ms.back();
        // Only hashes of frames already played may go out: with one every 60 frames, 299 frames
        // give 4 and 300 give 5.
        const auto kept = std::min(replay.checkpoints.size(), std::size_t(frames / plat::Tape::checkpointevery));
        // Tape and hashes are handed over from their beginning each time, so one cutter must serve
        // the whole loop.
        const auto piece = cutter.cut(std::span(replay.tape).first(bytes), upto, std::span(replay.checkpoints).first(kept));
        sent.push_back({live::writemessage(piece), upto, frames, ms});
        if (upto == replay.calls)
            break;
    }
    sent.push_back({live::writemessage(live::End{replay.passes, replay.calls, replay.frames, replay.score, replay.hash}),
                    replay.calls, replay.frames, frameat.ms.back()});
    return sent;
}

Replay fixture(const char* name)
{
    std::string error;
    const auto path = std::filesystem::path(QUILLORB_SOURCE_DIR) / "tests" / "replays" / name;
    const auto bytes = plat::readfile(path.string(), largestreplay, error);
    // EXPECT is used since ASSERT cannot return from a function with a result; after a failure the
    // caller gets an empty Replay.
    EXPECT_TRUE(bytes) << name << ": " << error;
    auto replay = readreplay(bytes.value_or(std::vector<std::uint8_t>{}), error);
    EXPECT_TRUE(replay) << name << ": " << error;
    return replay.value_or(Replay{});
}
