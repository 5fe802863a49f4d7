// Live play: a game sent to the hall of fame while it is played, a few frames
// a message, so that the server can tell it was played at its own pace and
// others can watch it. docs/server.md ("Live play") has the protocol these
// messages travel in; this file is their bytes, shared by the game that sends
// them, the server that keeps and checks them and the page that watches.
//
// Three kinds, each one binary message, integers little-endian:
//   'S'  the start: the build text (1 + n bytes) and the start state (4 + n),
//        as a replay file holds them
//   'T'  a piece of the tape: the tape's length before it (4), the calls
//        made before it and after it (4 + 4), the index of its first kept
//        hash (4) and their number (2), the kept hashes (8 each), then its
//        tape bytes up to the message's end
//   'E'  the end: passes, calls, frames (4 each), the score (4, signed) and
//        the hash after the last frame (8)
// A stream is one 'S', then pieces that each start where the one before
// ended (in tape bytes, calls and kept hashes), then one 'E' whose counts
// agree with them. The replay file it makes is the one the game wrote, byte
// for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "game/replayfile.h"

namespace live {

struct Start {
    std::string build;
    StartState state;
};

struct Piece {
    std::int64_t offset = 0;    // tape bytes before it
    std::int64_t firstcall = 0; // calls made before it
    std::int64_t calls = 0;     // calls made after it: its records are of calls firstcall..calls-1
    std::int64_t firstkept = 0; // the index of its first kept hash
    std::vector<std::uint64_t> kept;
    std::vector<std::uint8_t> tape;
};

struct End {
    std::int64_t passes = 0, calls = 0, frames = 0;
    std::int32_t score = 0;
    std::uint64_t hash = 0;
};

using Message = std::variant<Start, Piece, End>;

// A message is never larger than this: a piece is a few frames of play.
constexpr std::size_t largestmessage = 64 << 10;
// The longest game the hall of fame takes is an hour; a stream may not claim
// more than a day, as a file may not.
constexpr std::int64_t mostframes = 60LL * 60 * 60 * 24;

std::vector<std::uint8_t> writemessage(const Message& message);
// The message in `bytes`, or nothing and the reason in `error`.
std::optional<Message> readmessage(std::span<const std::uint8_t> bytes, std::string& error);

// A stream put together message by message, each checked against those
// before it.
class Stream {
public:
    // Takes the next message: "" when it follows, else one sentence why not
    // (and the stream is as it was).
    std::string add(const Message& message);

    bool started() const { return isstarted; }
    bool ended() const { return isended; }
    std::int64_t bytes() const { return std::int64_t(game.tape.size()); }
    std::int64_t calls() const { return game.calls; }
    std::int64_t keptheld() const { return std::int64_t(game.checkpoints.size()); }

    // What is held: the build and the start, the tape (its records of the
    // calls before calls()) and the kept hashes; the counts once ended.
    const Replay& held() const { return game; }
    // The replay file, once ended.
    Replay replay() const { return game; }

private:
    Replay game;
    bool isstarted = false, isended = false;
    std::int64_t lastrecord = 0; // the call of the tape's last record
};

// The messages a game makes, cut from its recording as it is played: the
// start when recording starts, then a piece every few frames of whatever the
// tape and its kept hashes grew by, then the end.
struct Cutter {
    std::int64_t bytes = 0, calls = 0, kept = 0;

    // A piece of what `tape` and `checkpoints` grew by since the last cut,
    // with `calls` made so far.
    Piece cut(std::span<const std::uint8_t> tape, std::int64_t callsnow, std::span<const std::uint64_t> checkpoints);
};

} // namespace live
