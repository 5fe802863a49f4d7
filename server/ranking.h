// The board of each name's best game, kept in the server's memory: a page
// anywhere down it is a binary search (`after`) or an index (`offset`) into
// a sorted array, never the database. The array is read whole at start,
// then only the names whose best changed since (Store::bestsince): by the
// worker that has just written a verdict, before the verdict is seen (the
// board waits for it), and once a second for the games other servers on the
// same database verified, the second the board may be behind. Each change
// makes a new array beside the one readers hold, which goes with its last
// reader, so that a reader never waits for a change in the making.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/store.h"

namespace hall {

class Ranking {
public:
    // Reads the whole ranking, throwing as the store does when it cannot.
    explicit Ranking(StorePool& pool);
    ~Ranking();

    // Up to `limit` rows of the board, after the place `after` when given,
    // else from `offset`.
    std::vector<GameRecord> page(int limit, std::int64_t offset, const std::optional<Place>& after);

    // Held while this server writes a verdict and reads what it changed,
    // during which the board waits (up to a second), so that no page is
    // made without a game already seen verified.
    class Writing {
    public:
        explicit Writing(Ranking& ranking);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        Ranking& ranking;
    };
    // True when no verdict is being written, so that a page is made at once.
    bool quiet();
    // Reads the names' best games changed since the last read.
    void refresh();

private:
    // A row as the board shows it. Builds are few, and shared by their rows.
    struct Row {
        std::int64_t id = 0, player = 0, frames = 0, submitted = 0;
        int score = 0;
        std::optional<int> wave;
        std::string name;
        std::shared_ptr<const std::string> build;
        std::optional<Attestation> attested;
    };
    using Rows = std::vector<Row>;
    // The board's order: the higher score first, ties by the earlier game.
    static bool before(const Row& a, const Row& b) { return a.score > b.score || (a.score == b.score && a.id < b.id); }
    std::shared_ptr<const Rows> current();
    // Refreshes once a second until the server stops, telling a fault once.
    void keep();

    StorePool& pool;
    std::mutex refreshing;  // one refresh at a time
    std::int64_t read = -1; // the count of changes read, under `refreshing`
    std::map<std::string, std::shared_ptr<const std::string>> builds; // under `refreshing`
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<const Rows> rows; // under `lock`
    int writing = 0;                  // verdicts being written, under `lock`
    bool stopping = false;            // under `lock`
    std::thread keeper;
};

} // namespace hall
