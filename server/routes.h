// The server's answers: one function per route, from a request to a
// response, knowing nothing of sockets (server/http.cpp carries the bytes).
//
//   POST /api/v1/games?name=NAME    a replay file as the body: 202 once stored
//   GET  /api/v1/games/{id}         its status and what the file says
//   GET  /api/v1/games/{id}/replay  the file
//   GET  /api/v1/scores             verified games, best first
//   GET  /api/v1/players/{name}     a player's games; with a key, 401 unless it is the name's
//   GET  /?offset=N                 the hall of fame, as a page, a hundred ranks a page
//   GET  /players?name=NAME         the search by name: a redirect to the player's page
//   GET  /send, POST /send          the form that sends a game from a file, and
//                                   its answer: a redirect to /sent/{token}
//   GET  /sent/{token}              what became of the game sent with the form
//   GET  /games/{id}                a game, as a page
//   GET  /players/{name}            a player's games, as a page
//   GET  /play/...                  the browser build
// docs/server.md gives every field and status.
#pragma once

#include <boost/beast/http.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/limits.h"
#include "server/store.h"

namespace hall {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using RequestHeader = http::request_header<>;
using Response = http::response<http::string_body>;

struct RouteSettings {
    std::size_t largestupload = 16 << 20; // bytes of a replay file
    int submissionsperminute = 30;        // from one address
    int uploadsatonce = 4;                // from one address
    std::int64_t queuelimit = 10000;      // games waiting to be verified
    std::filesystem::path site;           // the browser build's folder
};

class Routes {
public:
    // `stored` is called when a game was stored, for the workers.
    Routes(StorePool& pool, RouteSettings settings, std::function<void()> stored);

    // Looks at a request before its body is read: a refusal (413, 429), or
    // nothing, and then `upload` holds the address's upload slot until the
    // answer is made.
    std::optional<Response> admit(const RequestHeader& header, const std::string& address, AddressLimits::Upload& upload);
    // The most bytes of body a request may bring.
    std::size_t bodylimit(const RequestHeader& header) const;
    Response handle(const Request& request);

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
    Sent submit(const std::string& rawname, const std::string& key, std::string&& file);
    Response postgame(const Request& request);
    Response postform(const Request& request);
    Response getsent(const std::string& token);
    Response getgame(std::int64_t id, bool file);
    Response getgamepage(std::int64_t id);
    Response getplayerpage(const std::string& name);
    Response getscores(const std::map<std::string, std::string>& query);
    Response getplayer(const std::string& name, const std::string& key);
    Response gethalloffame(const std::map<std::string, std::string>& query);
    Response findplayer(const std::map<std::string, std::string>& query);
    Response getsite(const std::string& path);

    // A board answered within the last second is answered again as it was.
    struct Board {
        std::chrono::steady_clock::time_point made, remaking;
        std::string body;
    };
    std::optional<std::string> cached(const std::string& key);
    void keep(const std::string& key, const std::string& body);

    StorePool& pool;
    const RouteSettings settings;
    const std::function<void()> stored;
    AddressLimits limits;
    // The form's answers by their token, the oldest first in `outcomeorder`.
    std::mutex outcomelock;
    std::map<std::string, Sent> outcomes;   // under outcomelock
    std::deque<std::string> outcomeorder;   // under outcomelock
    std::mutex cachelock;
    std::map<std::string, Board> boards; // under cachelock
};

} // namespace hall
