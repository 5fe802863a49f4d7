// Verification in worker processes of their own. The game's code was written
// for a player's input, not an attacker's, so each game is played by a fresh
// process (this program started again with --verifier) in a box: an empty
// environment, a user of its own where the server may change users, limits
// of CPU time, memory, files, file size (none) and processes (none), a
// process group of its own killed whole, and a system call filter once the
// file is read. A file that crashes or stalls the game costs that one job,
// refused as "the verifier failed", never the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/store.h"

namespace hall {

struct VerifierLimits {
    std::int64_t frames = 216000; // an hour of play
    int cpuseconds = 120;         // an hour of play verifies in about 5 s
    std::int64_t memory = 1024ll << 20;
    // The user and group it runs as, or -1: the server's own.
    int uid = -1, gid = -1;
};

// How a verification ended.
struct Outcome {
    enum Ending {
        played,  // `verdict` is the game's
        unplayed, // the server's fault (`fault` says which): the game goes back to the queue
        lost,    // the lease went to another worker, which plays it
    } ending = played;
    Verdict verdict;
    std::string fault;
};

// The worker process's side: reads one replay file from stdin, plays it and
// writes the verdict on stdout as one line, "verified WAVE" or "refused
// REASON". Returns the process's exit status.
int runverifier(const VerifierLimits& limits);

// The server's side: plays game `id`'s `replay` in a worker process, its
// stderr to the server's with the game's id on each line. While it waits it
// calls `keepalive` every `every` seconds (false: the game is no longer
// ours); the process is killed when `keepalive` says so or throws, or
// `stopping` is set. Nothing of the process outlives the call.
Outcome verify(std::int64_t id, const std::vector<std::uint8_t>& replay, const VerifierLimits& limits, int every,
               const std::function<bool()>& keepalive, const std::atomic<bool>& stopping);

} // namespace hall
