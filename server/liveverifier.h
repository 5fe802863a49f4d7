// A game played live, verified as it arrives: a worker process of its own
// (quillorb-server --verifier --live, in the same box and under the same
// limits as verify()'s) fed the game's messages as they are stored, which
// plays along and tells how far it has come and, at the end or as soon as
// the game is known to be false, the verdict.
//
// How to use it, for one live game:
//
//   hall::LiveVerifier verifier(id, limits,
//       [](const hall::LiveVerifier::Progress& p) { ... },  // after each piece
//       [](const hall::Verdict& v) { ... });                // once, at the end
//   verifier.feed(message);  // each message as stored ('S', 'T'..., 'E'), in order
//
// feed() never blocks: the messages wait in a queue for the verifier's own
// thread, which writes them to the process and reads its lines. Both
// callbacks come on that thread, one at a time, never after the verifier is
// dropped; the verdict comes exactly once: "verified" after the end, or
// refused (a message that does not follow those before it, a kept hash that
// differs: "it differs after frame N: ...", the process failed or could not
// start). Dropping the verifier kills the process whole, whatever it was
// doing; an abandoned game is simply dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store.h"
#include "server/verifier.h"

namespace hall {

class LiveVerifier {
public:
    // Where the game's playback stands at the end of a piece.
    struct Progress {
        std::int64_t calls = 0, frames = 0;
        std::int64_t backgroundms = 0; // how long the tape shows the game in the background
        int wave = 0;
        std::int64_t score = 0;
    };

    LiveVerifier(std::int64_t id, const VerifierLimits& limits, std::function<void(const Progress&)> progress,
                 std::function<void(const Verdict&)> verdict);
    LiveVerifier(const LiveVerifier&) = delete;
    LiveVerifier& operator=(const LiveVerifier&) = delete;
    ~LiveVerifier();

    // The next message of the game, as it was stored.
    void feed(std::vector<std::uint8_t> message);

private:
    void run();
    void play(Worker& worker);
    bool takeline(const std::string& line);
    void decide(const Verdict& verdict);

    const std::int64_t id;
    const VerifierLimits limits;
    std::function<void(const Progress&)> onprogress;
    std::function<void(const Verdict&)> onverdict;
    bool decided = false;

    std::mutex lock;
    std::deque<std::vector<std::uint8_t>> waiting; // framed, for the process
    bool stopping = false;
    Descriptor wake, towake; // a byte written wakes the thread
    std::thread thread;
};

} // namespace hall
