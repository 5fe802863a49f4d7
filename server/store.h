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

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hall {

// How a game streamed as it was played kept to its own pace (docs/server.md,
// "Live play"); times in milliseconds.
struct Attestation {
    bool live = false;
    std::int64_t wall = 0;       // from its start's arrival to its end's
    std::int64_t background = 0; // the time its tape shows it in the background
    std::int64_t gap = 0;        // the longest time between two of its messages
    std::string why;             // why it is not live
};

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
    std::optional<Attestation> attested; // a game streamed live; nothing for a file sent
};

// What a submission brings once the route has read the file and the name.
struct Submission {
    std::string name;       // as the player wrote it, trimmed and in NFKC
    std::string skeleton;   // what it looks like (server/names.h): names that look alike are one
    std::string keyhash;    // the hash of the key presented, empty without one
    std::string newkeyhash; // the hash of the key a new name receives
    std::string sha256;     // of the file, in hex
    std::string prefix;     // of the sender's address (server/limits.h)
    std::string playhash;   // of what is played: the same game under any name or build text
    std::vector<std::uint8_t> replay;
    std::string build;
    int score = 0;
    std::int64_t frames = 0;
    std::int64_t queuelimit = 0; // games waiting beyond which nothing more is taken
    std::int64_t sharelimit = 0; // of those, the most from one prefix or under one name
    std::optional<Attestation> attested; // a game streamed live
};

// Where a player stands: the best game and its rank on the board.
struct Standing {
    std::int64_t game = 0, rank = 0;
};

// A player's rank at a moment: when one of its games was verified (`game`),
// or, without a game, when the hall of fame began keeping ranks.
struct RankPoint {
    std::int64_t ranked = 0; // seconds since 1970, UTC
    std::int64_t rank = 0;
    std::optional<std::int64_t> game;
};

// A name's best verified game as the ranking keeps it: the player, and the
// count of the ranking's changes (one more for each game verified) when it
// last changed.
struct Best {
    std::int64_t player = 0, changed = 0;
    GameRecord game;
};

// Where a page of the board begins: after the row with this score and id.
struct Place {
    int score = 0;
    std::int64_t id = 0;
};

struct Accepted {
    enum Outcome { stored, duplicate, unauthorized, queuefull, sharefull } outcome = stored;
    std::int64_t id = 0;    // the new game's, or the game already held
    bool newplayer = false; // the submission created the name (and so its key)
};

// A game claimed for verification.
struct Job {
    std::int64_t id = 0;
    std::uint64_t lease = 0; // the claim's own token: only it can write the result
    std::vector<std::uint8_t> replay;
    int tries = 0; // claims of the game, this one included, that were not handed back
};

struct Verdict {
    bool verified = false;
    int wave = 0;
    std::string reason; // when refused
};

// The games waiting to be verified.
struct QueueState {
    std::int64_t games = 0;
    std::int64_t oldest = 0; // when the oldest was sent, seconds since 1970; 0 with none
};

// A live game asked for: its ticket, the player's (made as a submission
// makes one) and the generator state dealt to it.
struct TicketRequest {
    std::string name, skeleton, keyhash, newkeyhash, prefix; // as in a Submission
    std::string generator;          // 16 hex digits
    std::int64_t expires = 0;       // seconds since 1970: unused until then, it is void
    std::int64_t playinglimit = 0;  // live games at once, beyond which no ticket is given
    std::int64_t sharelimit = 0;    // of those, the most from one prefix
    std::int64_t perminute = 0;     // tickets a name may be given a minute
};

struct Ticketed {
    enum Outcome { issued, unauthorized, streaming, sharefull, full } outcome = issued;
    std::int64_t id = 0;
    bool newplayer = false;
};

// A live game: `ticket` until its stream starts, then `playing`, and
// `ended` (its game stored as `game`) or `abandoned` (and why, in `reason`).
struct LiveRecord {
    std::int64_t id = 0;
    std::string name, keyhash, generator, status, reason;
    std::int64_t expires = 0, game = 0;
};

// One message of a live game's stream, as it arrived: the `seq`th, at
// `arrived` (milliseconds since 1970).
struct LiveMessage {
    std::int64_t live = 0, seq = 0, arrived = 0;
    std::vector<std::uint8_t> bytes;
};

// What a store throws when its disk is full: nothing was written, and the
// same request may succeed once there is room.
struct StoreFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Store {
public:
    virtual ~Store() = default;

    // Stores the game (and the player when the name is new) in one
    // transaction, durably before it returns `stored`.
    virtual Accepted submit(const Submission& submission) = 0;
    virtual std::optional<GameRecord> game(std::int64_t id) = 0;
    // The size of the game's replay file, read then a piece at a time so that
    // a slow reader holds one piece of it, not the file.
    virtual std::optional<std::int64_t> replaysize(std::int64_t id) = 0;
    virtual std::vector<std::uint8_t> replaypiece(std::int64_t id, std::int64_t offset, std::int64_t size) = 0;
    // Verified games, best first (ties by the earlier game): each player's
    // best, or every game with `all`; from `after` when given, else from
    // `offset` (which the board walks, so it is bounded by the caller).
    virtual std::vector<GameRecord> scores(int limit, int offset, const std::optional<Place>& after, bool all) = 0;
    // Verified games played live, best first, from `offset`.
    virtual std::vector<GameRecord> livescores(int limit, int offset) = 0;
    // The player's games, newest first, and the name as first written.
    virtual std::optional<std::string> player(const std::string& skeleton, int limit, std::vector<GameRecord>& games) = 0;
    virtual QueueState queue() = 0;
    // Gives every player the key `skeletonof` makes of its name, for names
    // kept under an older rule; gives the number of players changed.
    virtual std::int64_t rekey(const std::function<std::string(const std::string&)>& skeletonof) = 0;
    // The player's best verified game and its rank on the board, or nothing
    // before one is verified.
    virtual std::optional<Standing> standing(const std::string& skeleton) = 0;
    // The player's kept ranks, oldest first: the last `limit` of them.
    virtual std::vector<RankPoint> ranks(const std::string& skeleton, int limit) = 0;
    // The names' best games that changed after the count `changed`, in no
    // order; all of them after -1.
    virtual std::vector<Best> bestsince(std::int64_t changed) = 0;
    // The last verified games, newest first.
    virtual std::vector<GameRecord> recent(int limit) = 0;
    // The hash of the name's key, or nothing for no such name.
    virtual std::optional<std::string> keyhash(const std::string& skeleton) = 0;

    // The oldest queued game whose lease is free or has run out, leased for
    // `seconds`, its tries counted.
    virtual std::optional<Job> claim(int seconds) = 0;
    // Keeps the lease while the game is being played; false when it was lost.
    virtual bool renew(const Job& job, int seconds) = 0;
    // Writes the result if the lease is still this job's; false otherwise.
    virtual bool finish(const Job& job, const Verdict& verdict) = 0;
    // Hands the game back to the queue at once, this try not counted: the
    // server stopped, or could not play it for a fault of its own.
    virtual void release(const Job& job) = 0;

    // Games played (verified or refused) after the game `after`, in order.
    virtual std::vector<GameRecord> played(std::int64_t after, int limit) = 0;

    // A new live game for the name, in place of its unused ticket, in one
    // transaction (the player made with it when the name is new).
    virtual Ticketed ticket(const TicketRequest& request) = 0;
    virtual std::optional<LiveRecord> live(std::int64_t id) = 0;
    // The ticket becomes a game being played unless it ran out or was used:
    // false then.
    virtual bool startlive(std::int64_t id) = 0;
    // Keeps the messages durably, in one transaction, before it returns.
    virtual void keeplive(const std::vector<LiveMessage>& messages) = 0;
    // The live game's messages from the `from`th on, in order.
    virtual std::vector<LiveMessage> livemessages(std::int64_t id, std::int64_t from = 0) = 0;
    // Ends the game being played: `ended` with its game, or `abandoned`.
    virtual void endlive(std::int64_t id, const std::string& status, std::int64_t game, const std::string& reason) = 0;
    // The games being played whose last message (or start) is older than
    // `before`, milliseconds since 1970.
    virtual std::vector<std::int64_t> stalelive(std::int64_t before) = 0;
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
    // Once one connection has brought the database up to date, the others
    // only connect: a pool grows at once under a crowd of requests.
    std::atomic<bool> current = false;
    std::mutex lock;
    std::vector<std::unique_ptr<Store>> idle; // under `lock`
};

// A player as rekeying sees it: the key is the `folded` column, which holds
// names' skeletons (it is named for the rule of older releases).
struct PlayerKey {
    std::int64_t id = 0;
    std::string name, key, keyhash;
};

// The players whose key changes, in id order, with their new key. When two
// names come to look alike the older keeps the skeleton; the younger keeps
// working for its own key's holder under keyfor(skeleton, keyhash), which no
// name's skeleton can be.
std::vector<std::pair<std::int64_t, std::string>>
rekeyed(const std::vector<PlayerKey>& players, const std::function<std::string(const std::string&)>& skeletonof);
std::string keyfor(const std::string& skeleton, const std::string& keyhash);
// A key of no name's, for a player between its old key and its new one.
std::string parkedkey(std::int64_t id);

// What the two stores share, in the SQL both databases speak (store.cpp).

// The indexes of the games table (the queue in order, the board with all it
// shows, a player's games, the same play, the games waiting from each
// address prefix), and the kept ranking: each player's best verified game
// with what the board shows of it, made again whole from the games when it
// is missing; and each player's ranks over time.
extern const char* const gameindexes;

// The live games' tables (live play: tickets, the games being played, their
// messages), with each database's type of an id made as rows are added and
// of bytes.
std::string livetables(std::string_view id, std::string_view bytes);

// Statements both stores run, with ? for each value in order.
namespace shared {
// The first game of the same play.
extern const char* const samegame;
// A game verified counts a change of the ranking, and becomes its player's
// best, marked with that count, if it beats it; a writer waits here for the
// one before, so a count is seen only once all below it are.
extern const char* const countchange;
extern const char* const keepbest;
// A player's best game and its rank on the board.
extern const char* const standing;
// True when the ranking is missing though games were verified.
extern const char* const rankingmissing;
extern const char* const rankall;
// The best games changed after a count (Store::bestsince): the columns of
// `selectgames`, then the player and the count.
extern const char* const bestsince;
// True when no rank was kept though players are ranked: a database made
// before ranks were kept.
extern const char* const ranksmissing;
// A player's last ranks, oldest first. Values: the skeleton, the limit.
extern const char* const playerranks;
// Games with no play hash yet, from a database made before it, and one given.
extern const char* const unhashed;
extern const char* const sethash;
// Live games: being played, for a player, in all, from a prefix; a player's
// unused tickets made void; a live game; its ticket used; its last
// message's arrival kept; its messages in order; its end; those whose last
// message is older than a time.
extern const char* const playingfor;
extern const char* const playing;
extern const char* const playingfrom;
extern const char* const ticketsfor;
extern const char* const voidtickets;
extern const char* const livebyid;
extern const char* const uselive;
extern const char* const lastmessage;
extern const char* const messagesof;
extern const char* const closelive;
extern const char* const stale;
} // namespace shared

// Statements that read the database's clock, `now`: SQL for the seconds
// since 1970. The player's rank once its game just verified has changed the
// ranking (values: the game); every ranked player's rank now, from the
// ranking alone, where ranks were not kept before.
std::string keeprank(std::string_view now);
std::string rankeveryone(std::string_view now);

// The board's statement: every game or each player's best, after a place or
// at an offset. Values: limit and offset, or score, score, id and limit.
std::string boardquery(bool all, bool after);
// Games played after an id, in order. Values: the id, the limit.
std::string playedquery();
// Verified games played live, best first. Values: the limit, the offset.
std::string liveboardquery();

// The hash of what a replay plays, in hex: its start state, its tape and
// its counts, not its build text nor what it claims came of it.
std::string playhash(std::span<const std::uint8_t> file);

// "SELECT" the columns of a GameRecord, in its order, from games `g` joined
// to their players `p`, followed by `rest` (more joins, WHERE, ORDER BY...).
std::string selectgames(std::string_view rest);

// One row of a result, as each database's library reads it.
class Row {
public:
    virtual bool null(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;

protected:
    ~Row() = default;
};

// The GameRecord in a row of `selectgames`.
GameRecord gamerecord(const Row& row);
// The Best in a row of `shared::bestsince`.
Best bestrecord(const Row& row);

// The wall clock, in milliseconds since 1970.
std::int64_t millinow();

// A claim's token: random, never 0.
std::uint64_t leasetoken();

// Copies the database at `url` into `file`, whole and consistent, while
// servers use it (SQLite's online backup), making the file only when done.
// PostgreSQL is copied with its own tool: the message says which command.
void backup(const std::string& url, const std::string& file);
// Puts the backup `file` in place of the database at `url`.
void restore(const std::string& url, const std::string& file);
// The live games' messages kept by every server on one PostgreSQL, as the
// database announces them (NOTIFY on the channel quillorb_live, the payload
// "ID SEQ": game ID's message SEQ was kept).
class Announcements {
public:
    virtual ~Announcements() = default;
    // The (ID, SEQ) announced within `wait`, none when none was.
    virtual std::vector<std::pair<std::int64_t, std::int64_t>> next(std::chrono::milliseconds wait) = 0;
};
// Listens on the database at `url`; nothing for SQLite, which one server
// alone writes.
std::unique_ptr<Announcements> listenlive(const std::string& url);

// One SQLite database copied into another (store_sqlite.cpp).
void copysqlite(const std::string& from, const std::string& to);

// Opens the store that `url` names: postgresql://... or postgres://... for
// PostgreSQL, anything else is the path of an SQLite file, made on first use.
// The database is made or brought up to date first unless this process has
// done so already (`current`). Throws std::runtime_error with the database's
// own message when it cannot.
std::unique_ptr<Store> openstore(const std::string& url, bool current = false);

} // namespace hall
