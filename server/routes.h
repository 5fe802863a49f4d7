// The server's answers: one function per route, from a request to a
// response, knowing nothing of sockets (server/http.cpp carries the bytes).
//
//   POST /api/v1/games?name=NAME    a replay file as the body: 202 once stored
//   GET  /api/v1/games/{id}         its status and what the file says
//   GET  /api/v1/games/{id}/replay  the file
//   GET  /api/v1/scores             verified games, best first
//   GET  /api/v1/players/{name}     a player's games; with a key, 401 unless it is the name's
//   POST /api/v1/live?name=NAME     a live game's ticket (server/live.h)
//   GET  /api/v1/live/{id}          what the live game is now
//   GET  /api/v1/live               the live games being played here now
//   GET  /api/v1/live/{id}/stream   the player's WebSocket (server/livesocket.h)
//   GET  /api/v1/live/{id}/watch    a watcher's WebSocket
//   GET  /?offset=N                 the hall of fame, as a page, a hundred ranks a page
//   GET  /players?name=NAME         the search by name: a redirect to the player's page
//   GET  /send, POST /send          the form that sends a game from a file, and
//                                   its answer: a redirect to /sent/{token}
//   GET  /sent/{token}              what became of the game sent with the form
//   GET  /games/{id}                a game, as a page
//   GET  /players/{name}            a player's games, as a page
//   GET  /play/...                  the browser build
//   GET  /healthz, /readyz          alive; ready to take games
//   GET  /metrics                   Prometheus' text format
// docs/server.md gives every field and status.
#pragma once

#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/limits.h"
#include "server/live.h"
#include "server/metrics.h"
#include "server/ranking.h"
#include "server/store.h"

namespace hall {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using RequestHeader = http::request_header<>;
using Response = http::response<http::string_body>;

// The largest replay file taken unless the server is told otherwise.
constexpr std::size_t defaultupload = 4 << 20;

// A refusal: the status and a JSON body {"error": MESSAGE}, one sentence.
Response refusal(http::status status, const std::string& message);

// What a route answers: a whole response, or the header of a replay file
// whose body is read from the store a piece at a time (Routes::piece).
struct Answer {
    struct Replay {
        std::int64_t game, size;
    };
    Answer(Response response, const char* route = "other", std::optional<Replay> replay = {})
        : response(std::move(response)), route(route), replay(replay)
    {
    }
    Response response;
    const char* route;            // the route's name in the metrics
    std::optional<Replay> replay; // the file that follows the header
};
// The deepest `offset` of the board: deeper pages are reached with `after`.
constexpr std::int64_t deepestoffset = 10000;

struct RouteSettings {
    std::size_t largestupload = defaultupload; // bytes of a replay file
    int submissionsperminute = 30;        // from one address
    int uploadsatonce = 4;                // from one address
    std::int64_t queuelimit = 10000;      // games waiting to be verified
    std::int64_t queueshare = 1000;       // of those, from one address prefix or under one name
    std::filesystem::path site;           // the browser build's folder
};

class Routes {
public:
    // `stored` is called when a game was stored, for the workers; `unready`
    // tells why the server should not be sent games yet, empty when it
    // should (the database is asked besides).
    Routes(StorePool& pool, Ranking& ranking, RouteSettings settings, std::function<void()> stored, Metrics& metrics,
           std::function<std::string()> unready, Live& live);

    // Looks at a request before its body is read: a refusal (413, 429), or
    // nothing, and then `upload` holds the address's upload slot until the
    // answer is made. `address` is the client's prefix (addressprefix()).
    std::optional<Response> admit(const RequestHeader& header, const std::string& address, AddressLimits::Upload& upload);
    // The most bytes of body a request may bring: none but for a game sent.
    std::size_t bodylimit(const RequestHeader& header) const;
    // True for what is answered from memory, neither the store nor the disk
    // (the style sheet, the kept ranking's pages): handled on the
    // connection's own thread.
    bool atonce(const RequestHeader& header) const;
    // Answers the request; `address` is the client's prefix, kept with a game sent.
    Answer handle(const Request& request, const std::string& address);
    // Up to `size` bytes of a game's replay file from `offset`.
    std::vector<std::uint8_t> piece(std::int64_t game, std::int64_t offset, std::int64_t size);

private:
    // What became of a game sent: the status, why not, the game, the new name's key.
    struct Sent {
        explicit Sent(int status, std::string error = "", std::optional<std::int64_t> id = {}, std::string key = "")
            : status(status), error(std::move(error)), id(id), key(std::move(key))
        {
        }
        int status;
        std::string error;
        std::optional<std::int64_t> id;
        std::string key;
    };
    Sent submit(const std::string& rawname, const std::string& key, std::string&& file, const std::string& address);
    Answer route(const Request& request, const std::string& address);
    Response postgame(const Request& request, const std::string& address);
    Response postform(const Request& request, const std::string& address);
    Response getsent(const std::string& token);
    Answer getgame(std::int64_t id, bool file);
    Response getgamepage(std::int64_t id);
    Response getplayerpage(const std::string& name);
    Response getscores(const std::map<std::string, std::string>& query);
    Response getplaying();
    Response getplayer(const std::string& name, const std::string& key);
    Response gethalloffame(const std::map<std::string, std::string>& query);
    Response findplayer(const std::map<std::string, std::string>& query);
    Response getsite(const std::string& path);
    Response getready();

    // A board the database makes (every game, or the top page with the
    // recent games beside it) is answered again as it was within the second
    // it was made; pages of the kept ranking are made at each request. One
    // request makes a board again: meanwhile the others are answered the
    // one before, or wait for it when there was none.
    std::string board(const std::string& key, const std::function<std::string()>& make);
    struct Board {
        std::chrono::steady_clock::time_point made, used;
        std::optional<std::string> body;
        bool remaking = false;
        int waiting = 0; // requests waiting for its first body
    };
    // Forgets the board least lately asked for, past the most kept.
    void forgetboard(); // holding `cachelock`

    StorePool& pool;
    Ranking& ranking;
    const RouteSettings settings;
    const std::function<void()> stored;
    Metrics& metrics;
    const std::function<std::string()> unready;
    Live& live;
    AddressLimits limits;
    // The form's answers by their token, the oldest first in `outcomeorder`.
    std::mutex outcomelock;
    std::map<std::string, Sent> outcomes;   // under outcomelock
    std::deque<std::string> outcomeorder;   // under outcomelock
    std::mutex cachelock;
    std::condition_variable boardmade;
    std::map<std::string, Board> boards; // under cachelock
};

} // namespace hall
