// The verification queue's workers: threads of the server, each claiming the
// oldest game free of a lease, playing it in a worker process of its own
// (server/verifier.h), keeping the lease while it plays, and writing the
// result. Several servers on one PostgreSQL share the queue through the
// database alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store.h"
#include "server/verifier.h"

namespace hall {

class Workers {
public:
    // `lease`: seconds a claim holds without being renewed.
    Workers(StorePool& pool, const VerifierLimits& limits, int lease) : pool(pool), limits(limits), lease(lease) {}
    ~Workers() { stop(); }
    void start(int count);
    // A game was stored: a waiting worker looks at once.
    void wake();
    // Stops the workers; the games under way go back to the queue at once.
    void stop();

private:
    void work();

    StorePool& pool;
    const VerifierLimits limits;
    const int lease;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable stored;
    std::uint64_t wakes = 0; // games stored here so far, under `lock`
    std::vector<std::thread> threads;
};

} // namespace hall
