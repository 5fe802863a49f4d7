// A replay file (.qbr): one game, from the pass after the click that started
// it to the pass that ended it, as the state it started from and the tape of
// what it read (platform/tape.h). The layout is in docs/replay.md. Reading
// checks every field, so that a file that is cut short, damaged, too large or
// not a replay at all is turned away with a reason and never played.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/shellstate.h"
#include "platform/input.h"

// The game at its start: the shell's state under the game's own names, and
// the generator, the stars and the input.
struct StartState : ShellState {
    std::uint64_t rng = 0;
    struct Star {
        int x = 0, y = 0, size = 0;
    };
    std::vector<Star> stars;
    plat::Input input;
};

struct Replay {
    std::string build;  // the program that recorded it
    std::int64_t passes = 0; // passes of the main loop
    std::int64_t calls = 0;  // platform calls made through the tape
    std::int64_t frames = 0; // frames presented
    std::int32_t score = 0;  // the final score
    std::vector<std::uint64_t> checkpoints; // the frame hash after every 60th frame
    std::uint64_t hash = 0;                 // and after the last
    StartState start;
    std::vector<std::uint8_t> tape;
};

// This program's build: its version, the compiler and the machine.
std::string buildidentity();

std::vector<std::uint8_t> writereplay(const Replay& replay);
// The start state alone, as a replay file holds it; reading it checks that it
// is a new game's, as reading a whole file does.
std::vector<std::uint8_t> writestart(const StartState& start);
std::optional<StartState> readstart(std::span<const std::uint8_t> bytes, std::string& error);
// The replay in `bytes`, or nothing and the reason in `error`.
std::optional<Replay> readreplay(std::span<const std::uint8_t> bytes, std::string& error);

// The most platform calls a game of `frames` frames makes; the reader turns
// away a file that declares more.
std::int64_t mostcalls(std::int64_t frames);

// A replay file is never larger than this: a day of play fits many times.
constexpr std::size_t largestreplay = 16 << 20;
