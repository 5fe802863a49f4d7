// Live play (docs/server.md, "Live play"): games sent to the hall of fame as
// they are played, a few messages a second. A ticket deals a game's start;
// the player's connection brings its messages (game/livestream.h), each kept
// durably with its arrival time and acknowledged once kept (many to one
// transaction), and played as it comes by a live verifier
// (server/liveverifier.h), which tells how far the game has come and ends a
// game that stops matching its kept hashes; a connection lost is taken up
// again where the store stands, by this server or by one started again. At
// the game's end its replay file is put together, stored as a game,
// verified by the queue, and the verdict sent with how the game kept to its
// pace.
//
// Anyone may watch a game being played: a watcher is sent every message kept
// so far, then each as it is kept, then the verdict.
//
// This class knows no sockets: a player's or a watcher's connection is a
// Connection that it sends messages to and closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/http.hpp>

#include "game/livestream.h"
#include "server/limits.h"
#include "server/liveverifier.h"
#include "server/store.h"

namespace hall {

struct LiveSettings {
    std::chrono::seconds ticketlife{600}; // unused until then, a ticket is void
    std::int64_t playing = 1000;          // live games at once
    std::int64_t playingshare = 8;        // of those, from one address prefix
    int ticketsperminute = 10;            // from one address prefix, or for one name
    std::chrono::seconds abandoned{600};  // a game without a message for this long is ended
};

// A message kept, as it is sent to every watcher.
using Kept = std::shared_ptr<const std::vector<std::uint8_t>>;

// A connection as the live games see it; safe to call from any thread.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void send(std::string text) = 0;
    // A message of the game, binary. `backlog`: one of those kept before the
    // watcher came, which do not count against its queue's bound.
    virtual void send(Kept message, bool backlog) = 0;
    // Sends {"error": sentence} (none for 1000) and closes with `code`.
    virtual void close(int code, const std::string& sentence) = 0;
};

// A game being played, as the lists of them show it.
struct Playing {
    std::int64_t id = 0;
    std::string name;
    std::int64_t frames = 0;  // played so far, as its live verifier has played them
    int wave = 0;
    std::int64_t score = 0;
    std::int64_t started = 0; // seconds since 1970
    std::size_t watchers = 0;
};

// The closes of the protocol.
namespace closes {
constexpr int normal = 1000, policy = 1008, toobig = 1009, fault = 1011, later = 1013;
}

// Whether a game's messages kept to the pace of its play: for each piece, the
// frames played by its end and the time the tape shows it in the background
// up to there, against the time since the start arrived (milliseconds).
struct Pace {
    std::int64_t arrived = 0, frames = 0, background = 0;
};
// The attestation of a game whose start arrived at `start`, of its pieces and
// of its end, in order.
Attestation attest(std::int64_t start, std::span<const Pace> pieces, const Pace& end);

class Live {
public:
    // `stored`: a game was stored, for the workers.
    // `db`: the store's URL, where a PostgreSQL announces the messages other
    // servers keep, for the watchers here of their games.
    Live(StorePool& pool, std::string db, LiveSettings settings, const VerifierLimits& limits,
         std::function<void()> stored);
    ~Live() { stop(); }
    // Keeps the messages taken, then lets every connection go: called once
    // the connections' threads have stopped, before their io_context goes.
    void stop();
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    // POST /api/v1/live: a ticket for the name, as JSON, or a refusal.
    boost::beast::http::response<boost::beast::http::string_body> ticket(const std::string& rawname,
                                                                         const std::string& key,
                                                                         const std::string& prefix);
    // GET /api/v1/live/{id}: what the game is now.
    boost::beast::http::response<boost::beast::http::string_body> state(std::int64_t id);

    // The player's key arrived on `connection` for game `id` (on a thread
    // that may wait for the store): "" and the held point sent, or why not,
    // with the close code. A connection already streaming the game is
    // replaced.
    struct Refusal {
        int code = 0;
        std::string sentence;
    };
    std::optional<Refusal> join(std::int64_t id, const std::string& key, const std::shared_ptr<Connection>& connection);
    // A binary message of the game joined, as it arrived: nothing when it is
    // taken (acknowledged once kept), else why not.
    std::optional<Refusal> take(std::int64_t id, const std::shared_ptr<Connection>& connection,
                                std::span<const std::uint8_t> bytes);
    // The connection is gone.
    void leave(std::int64_t id, const Connection* connection);

    // A watcher of game `id` (on a thread that may wait for the store): sent
    // {"name", "id", "state"} and the messages kept so far, or why not.
    std::optional<Refusal> watch(std::int64_t id, const std::shared_ptr<Connection>& connection);
    // The games being played here now, the longest played first.
    std::vector<Playing> playing();

private:
    struct Game;
    struct Entry {
        std::shared_ptr<Game> game;
        LiveMessage message;
        std::string held; // the held point once it is kept
        bool end = false;
    };

    std::shared_ptr<Game> load(std::int64_t id, std::string& error);
    // A message kept, here or by another server, taken into what the game
    // holds (holding `lock`, or before the game is shared).
    Kept absorb(Game& game, const LiveMessage& message);
    // Takes the messages other servers keep of the games held here.
    void listen();
    void catchup(std::int64_t id);
    // A message just kept goes to the game's live verifier (started with
    // its first) and its watchers (holding `lock`).
    void spread(const std::shared_ptr<Game>& game, const Kept& message);
    // The game here, or read from the store; nothing and why when there is none.
    std::shared_ptr<Game> find(std::int64_t id, std::string& error);
    // A refusal of a connection to `game`, forgotten here if nothing holds it.
    std::optional<Refusal> refuse(const std::shared_ptr<Game>& game, std::string sentence);
    // A game whose end was kept is stored, or its verdict told (holding `lock`).
    void settle(const std::shared_ptr<Game>& game);
    void journal();
    void referee();
    // False when the game waits for its live verifier's verdict a while longer.
    bool endgame(const std::shared_ptr<Game>& game);
    // Plays the game's messages kept so far in a live verifier of its own.
    void verify(const std::shared_ptr<Game>& game);
    // Ends a game its live verifier refused before its end.
    void endrefused(const std::shared_ptr<Game>& game);
    bool tellverdict(const std::shared_ptr<Game>& game);
    void abandon();
    void forget(const std::shared_ptr<Game>& game);

    StorePool& pool;
    const std::string db;
    const LiveSettings settings;
    const VerifierLimits verifierlimits;
    const std::function<void()> stored;
    AddressLimits limits;

    std::mutex lock;
    std::map<std::int64_t, std::shared_ptr<Game>> games; // under `lock`: those with a connection or an end to tell
    std::condition_variable kept;                        // with `lock`: a game's messages were kept

    std::mutex queuelock;
    std::condition_variable queued;
    std::vector<Entry> queue;                    // under `queuelock`: messages to keep
    std::vector<std::shared_ptr<Game>> ending;   // under `queuelock`: ends kept, their games to store
    std::vector<std::shared_ptr<Game>> told;     // under `queuelock`: games stored, their verdicts to tell
    std::vector<std::weak_ptr<Game>> refused;    // under `queuelock`: games their live verifiers refused
    std::vector<std::shared_ptr<Game>> awaiting; // the referee's own: games stored, verdicts to tell
    bool stopping = false;                       // under `queuelock`
    std::thread journaling, refereeing, listening;
};

} // namespace hall
