// What `quillorb --verify` does, shared with the browser build's own check
// under node: load a replay file and play it back without a window, as fast
// as it goes, telling whether it comes out as recorded.
#pragma once

#include <optional>

#include "game/game.h"
#include "game/replayfile.h"

// The replay in the file at `path`, or one line on stderr and nothing.
std::optional<Replay> loadreplay(const char* path);

// Plays `replay` headless and prints its final score, wave, frame count and
// frame hash, and where it differs from the recording if it does; 0 when it
// matches, 1 when not.
int verifyreplay(const Replay& replay);

// Prints how a playback came out, as --verify does; 0 when it matches the
// recording, 1 when not.
int tellplayback(const Game& game, const Game::Playback& seen, const Replay& replay);
