// What `quillorb --verify` does, shared with the browser build's own check
// under node: load a replay file and play it back without a window, as fast
// as it goes, telling whether it comes out as recorded.
#pragma once

#include <optional>

#include "game/game.h"
#include "game/replayfile.h"

// Plays `replay` on a fresh headless game that nobody sees or hears, as fast
// as it goes: each frame draws only the rows its frame hash reads. Should a
// frame ever read a row it left undrawn, the replay is played again drawing
// everything, so the answer is always that of the whole frames.
Game::Playback playunseen(const Replay& replay);
// The same for a game that comes in as it is played: played again from its
// start, drawing everything, with what it holds by then and what comes after.
Game::Playback playunseen(GameFeed& feed);

// The replay in the file at `path`, or one line on stderr and nothing.
std::optional<Replay> loadreplay(const char* path);

// Plays `replay` headless and prints its final score, wave, frame count and
// frame hash, and where it differs from the recording if it does; 0 when it
// matches, 1 when not.
int verifyreplay(const Replay& replay);

// Prints how a playback came out, as --verify does; 0 when it matches the
// recording, 1 when not.
int tellplayback(const Game::Playback& seen, const Replay& replay);
