// The replay fixtures, and a recorded game cut into the messages of live play, as the game would send
// them while playing it: the start, then a piece whenever about `calls` more
// calls have been made (never between two records of one call), each with
// the kept hashes of the frames played by then, then the end.
#pragma once

#include <cstdint>
#include <vector>

#include "game/replayfile.h"

struct LiveMessage {
    std::vector<std::uint8_t> bytes;
    std::int64_t calls = 0;  // the calls the game had made when it was sent
    std::int64_t frames = 0; // and the frames it had presented
    double ms = 0;           // the time it was sent at, from the game's start
};

std::vector<LiveMessage> livemessages(const Replay& replay, std::int64_t calls);

// The replay file tests/replays/NAME, read (a test fails if it cannot be).
Replay fixture(const char* name);
