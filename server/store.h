// Where the hall of fame keeps its players and games: one small interface,
// with SQLite (one file, the default) and PostgreSQL (several servers on one
// database) behind it. Every statement is prepared with its values bound,
// never pasted into the text.
//
// A game is stored with its replay file and answered 202 only once the store
// has it durably. It is then `queued` until a worker claims it with a lease,
// plays it, and writes `verified` or `refused` with the reason. A result is
// written only by the holder of the game's current lease, so each game's
// result is written exactly once even when a worker dies and its game is
// claimed again after the lease ran out.
#pragma once

#include <cstdint>
#include <memory>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hall {

struct GameRecord {
    std::int64_t id = 0;
    std::string status; // queued, verified or refused
    std::string name;
    int score = 0;            // as the file says; a verified game played to it
    std::optional<int> wave;  // known once played
    std::int64_t frames = 0;  // as the file says
    std::string build;        // the program that recorded it
    std::int64_t submitted = 0; // seconds since 1970, UTC
    std::string reason;       // why it was refused
};

// What a submission brings once the route has read the file and the name.
struct Submission {
    std::string name;   // as the player wrote it, trimmed
    std::string folded; // the same name in lower case: names differ only beyond case
    std::string keyhash;    // the hash of the key presented, empty without one
    std::string newkeyhash; // the hash of the key a new name receives
    std::string sha256;     // of the file, in hex
    std::vector<std::uint8_t> replay;
    std::string build;
    int score = 0;
    std::int64_t frames = 0;
    std::int64_t queuelimit = 0; // games waiting beyond which nothing more is taken
};

struct Accepted {
    enum Outcome { stored, duplicate, unauthorized, queuefull } outcome = stored;
    std::int64_t id = 0;    // the new game's, or the game already held
    bool newplayer = false; // the submission created the name (and so its key)
};

// A game claimed for verification.
struct Job {
    std::int64_t id = 0;
    std::uint64_t lease = 0; // the claim's own token: only it can write the result
    std::vector<std::uint8_t> replay;
};

struct Verdict {
    bool verified = false;
    int wave = 0;
    std::string reason; // when refused
};

class Store {
public:
    virtual ~Store() = default;

    // Stores the game (and the player when the name is new) in one
    // transaction, durably before it returns `stored`.
    virtual Accepted submit(const Submission& submission) = 0;
    virtual std::optional<GameRecord> game(std::int64_t id) = 0;
    virtual std::optional<std::vector<std::uint8_t>> replay(std::int64_t id) = 0;
    // Verified games, best first: each player's best, or every game with `all`.
    virtual std::vector<GameRecord> scores(int limit, int offset, bool all) = 0;
    // The player's games, newest first, and the name as first written.
    virtual std::optional<std::string> player(const std::string& folded, int limit, std::vector<GameRecord>& games) = 0;
    // The last verified games, newest first.
    virtual std::vector<GameRecord> recent(int limit) = 0;
    // The hash of the name's key, or nothing for no such name.
    virtual std::optional<std::string> keyhash(const std::string& folded) = 0;

    // The oldest queued game whose lease is free or has run out, leased for
    // `seconds`.
    virtual std::optional<Job> claim(int seconds) = 0;
    // Keeps the lease while the game is being played; false when it was lost.
    virtual bool renew(const Job& job, int seconds) = 0;
    // Writes the result if the lease is still this job's; false otherwise.
    virtual bool finish(const Job& job, const Verdict& verdict) = 0;
    // Hands the game back to the queue at once (the server is stopping).
    virtual void release(const Job& job) = 0;

    // For the benchmark: a game stored as verified, without a worker.
    virtual void storeverified(const Submission& submission, int wave) = 0;
};

// Connections to one store, one for each thread that uses it at a time,
// opened as they are first needed.
class StorePool {
public:
    explicit StorePool(std::string url) : url(std::move(url)) {}
    // A connection of the pool's own, given back when the handle goes.
    class Handle {
    public:
        Handle(StorePool& pool, std::unique_ptr<Store> store) : pool(pool), store(std::move(store)) {}
        // A connection is given back unless a throw passes: it may be broken.
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();
        Store* operator->() const { return store.get(); }

    private:
        StorePool& pool;
        std::unique_ptr<Store> store;
        const int throwing = std::uncaught_exceptions();
    };
    Handle take();

private:
    const std::string url;
    std::mutex lock;
    std::vector<std::unique_ptr<Store>> idle; // under `lock`
};

// The indexes of the games table, in the SQL both databases speak: the
// queue in order, the board, each player's best, a player's games.
extern const char* const gameindexes;

// Opens the store that `url` names: postgresql://... or postgres://... for
// PostgreSQL, anything else is the path of an SQLite file, made on first use.
// Throws std::runtime_error with the database's own message when it cannot.
std::unique_ptr<Store> openstore(const std::string& url);

} // namespace hall
