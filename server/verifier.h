// Verification in worker processes of their own. The game's code was written
// for a player's input, not an attacker's, so each game is played by a fresh
// process (this program started again with --verifier) under limits of CPU
// time, memory, files and processes, holding nothing of the server's: a file
// that crashes or stalls the game costs that one job, refused as "the
// verifier failed", never the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "server/store.h"

namespace hall {

struct VerifierLimits {
    std::int64_t frames = 216000; // an hour of play
    int cpuseconds = 120;         // an hour of play verifies in about 5 s
    std::int64_t memory = 1024ll << 20;
};

// The worker process's side: reads one replay file from stdin, plays it and
// writes the verdict on stdout as one line, "verified WAVE" or "refused
// REASON". Returns the process's exit status.
int runverifier(const VerifierLimits& limits);

// The server's side: plays `replay` in a worker process and gives its verdict.
// While it waits it calls `keepalive` every `every` seconds (false: the game
// is no longer ours); it gives nothing, the process killed, when `keepalive`
// says so or `stopping` is set.
std::optional<Verdict> verify(const std::vector<std::uint8_t>& replay, const VerifierLimits& limits, int every,
                              const std::function<bool()>& keepalive, const std::atomic<bool>& stopping);

} // namespace hall
