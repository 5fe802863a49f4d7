// Verification in worker processes of their own. The game's code was written
// for a player's input, not an attacker's, so each game is played by a fresh
// process (this program started again with --verifier) in a box: an empty
// environment, a user of its own where the server may change users, limits
// of CPU time, memory, files, file size (none) and processes (none), a
// process group of its own killed whole, and a system call filter once the
// file is read. A file that crashes or stalls the game costs that one job,
// refused as "the verifier failed", never the server.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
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

// A descriptor closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    operator int() const { return fd; }

private:
    int fd = -1;
};

// A worker process in the box: this program started again with
// `arguments`, its stdin, stdout and stderr pipes to the server. When it
// goes, its whole group is killed and it is reaped, whatever way the
// server's side leaves (a throw included).
class Worker {
public:
    // Started, or nothing and errno set.
    static std::unique_ptr<Worker> start(std::initializer_list<const char*> arguments, const VerifierLimits& limits);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    Descriptor tochild, fromchild, errors;
    // Ends what the process started, once it has ended (the group lives on
    // while the process is unreaped), and gives its status.
    int finish();
    // Exit statuses of a worker process that never came to the game.
    static constexpr int nouser = 126, noexec = 127;

private:
    Worker() = default;
    int wait();
    pid_t pid = -1;
};

// Writes each whole line of a worker's stderr, `text`, to the server's log
// as game `id`'s, and keeps what is left of the last.
void logworker(std::int64_t id, std::string& text);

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
// The same for a game played live (--verifier --live): reads its messages
// (game/livestream.h) from stdin as they come, each as its length (4 bytes,
// little-endian) then its bytes, and plays along, waiting when it has played
// every call it holds. Writes a line each time it has played a piece:
// "at CALLS FRAMES BACKGROUNDMS WAVE SCORE" (the calls and frames played, the
// milliseconds the game waited in the background, its wave and score), and
// at the end "verified WAVE", or "refused REASON" as soon as the game is
// known not to be what it says: a message that does not follow those before
// it, or a kept hash that differs ("it differs after frame N: ...").
int runliveverifier(const VerifierLimits& limits);

// The server's side: plays game `id`'s `replay` in a worker process, its
// stderr to the server's with the game's id on each line. While it waits it
// calls `keepalive` every `every` seconds (false: the game is no longer
// ours); the process is killed when `keepalive` says so or throws, or
// `stopping` is set. Nothing of the process outlives the call.
Outcome verify(std::int64_t id, const std::vector<std::uint8_t>& replay, const VerifierLimits& limits, int every,
               const std::function<bool()>& keepalive, const std::atomic<bool>& stopping);

} // namespace hall
