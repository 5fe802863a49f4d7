// The verification queue's workers: threads of the server, each claiming the
// oldest game free of a lease, playing it in a worker process of its own
// (server/verifier.h), keeping the lease while it plays, and writing the
// result. A game the server could not play for a fault of its own goes back
// to the queue, never refused for it. Several servers on one PostgreSQL share the queue through the
// database alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/metrics.h"
#include "server/ranking.h"
#include "server/store.h"
#include "server/verifier.h"

namespace hall {

class Workers {
public:
    // `lease`: seconds a claim holds without being renewed.
    Workers(StorePool& pool, Ranking& ranking, const VerifierLimits& limits, int lease, Metrics& metrics)
        : pool(pool), ranking(ranking), limits(limits), lease(lease), metrics(metrics)
    {
    }
    ~Workers() { stop(); }
    void start(int count);
    // A game was stored: a waiting worker looks at once.
    void wake();
    // Stops the workers; the games under way go back to the queue at once.
    void stop();
    // Workers started and still working.
    int alive() const { return working; }

private:
    // A worker's pause after a fault of the server's own (a store that
    // fails, a verifier that cannot start): growing from a second to a
    // minute, and told in the log once when the fault starts or changes and
    // once when it ends, not at every try.
    struct Backoff {
        void failed(std::string fault);
        void recovered();
        std::chrono::milliseconds delay{500};
        std::string last;
    };
    void work();
    // Writes the verdict if the lease is still the job's; false otherwise.
    // A game verified is on this server's board before anyone sees it verified.
    bool write(const Job& job, const Verdict& verdict);
    // Waits `delay`, or less when the server stops.
    void pause(std::chrono::milliseconds delay);

    StorePool& pool;
    Ranking& ranking;
    const VerifierLimits limits;
    const int lease;
    Metrics& metrics;
    std::atomic<bool> stopping{false};
    std::atomic<int> working{0};
    std::mutex lock;
    std::condition_variable stored;
    std::uint64_t wakes = 0; // games stored here so far, under `lock`
    std::vector<std::thread> threads;
};

} // namespace hall
