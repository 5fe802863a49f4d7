#include "server/routes.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "game/replayfile.h"
#include "server/names.h"
#include "server/pages.h"
#include "server/request.h"
#include "server/site.h"

namespace hall {
namespace {

using nlohmann::json;

// Headers every answer carries: nothing of it may be framed, sniffed or run
// beyond what its policy allows.
Response answer(http::status status, std::string body, const char* type, const std::string& policy = pagepolicy)
{
    Response r{status, 11};
    r.set(http::field::server, "quillorb-server");
    r.set(http::field::content_type, type);
    r.set("Content-Security-Policy", policy);
    r.set("X-Content-Type-Options", "nosniff");
    r.set("Referrer-Policy", "no-referrer");
    r.set(http::field::cache_control, "no-cache");
    r.body() = std::move(body);
    r.prepare_payload();
    return r;
}

Response jsonanswer(http::status status, const json& value)
{
    return answer(status, value.dump(), "application/json");
}

Response error(http::status status, const std::string& message)
{
    return jsonanswer(status, json{{"error", message}});
}

json gamejson(const GameRecord& g)
{
    json j = {{"id", g.id},
              {"status", g.status},
              {"name", g.name},
              {"score", g.score},
              {"wave", g.wave ? json(*g.wave) : json(nullptr)},
              {"frames", g.frames},
              {"build", g.build},
              {"submitted", isotime(g.submitted)},
              {"url", "/api/v1/games/" + std::to_string(g.id)},
              {"replay", "/api/v1/games/" + std::to_string(g.id) + "/replay"}};
    if (g.status == "refused")
        j["reason"] = g.reason;
    return j;
}

} // namespace

Routes::Routes(StorePool& pool, RouteSettings settings, std::function<void()> stored)
    : pool(pool), settings(std::move(settings)), stored(std::move(stored)),
      limits(this->settings.submissionsperminute, this->settings.uploadsatonce)
{
}

std::size_t Routes::bodylimit(const RequestHeader& header) const
{
    // A form brings a few fields beside the file.
    return header.method() == http::verb::post ? settings.largestupload + 65536 : 0;
}

std::optional<Response> Routes::admit(const RequestHeader& header, const std::string& address,
                                      AddressLimits::Upload& upload)
{
    if (header.method() != http::verb::post)
        return std::nullopt;
    const auto length = header[http::field::content_length];
    std::size_t declared = 0;
    if (!length.empty() && (std::from_chars(length.data(), length.data() + length.size(), declared).ec != std::errc() ||
                            declared > bodylimit(header)))
        return error(http::status::payload_too_large,
                     "the file is larger than this server takes (" + std::to_string(settings.largestupload) + " bytes)");
    const auto busy = [](int seconds, const std::string& message) {
        auto r = error(http::status::too_many_requests, message);
        r.set(http::field::retry_after, std::to_string(seconds));
        return r;
    };
    upload = limits.upload(address);
    if (!upload)
        return busy(5, "too many uploads at once from this address");
    if (const int wait = limits.submission(address))
        return busy(wait, "too many games sent from this address; try again in " + std::to_string(wait) + " s");
    return std::nullopt;
}

Response Routes::handle(const Request& request)
{
    const std::string_view target = request.target();
    const auto mark = target.find('?');
    const auto rawpath = target.substr(0, mark);
    const auto query = parsequery(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
    const auto path = unescape(rawpath, false);
    if (!path)
        return error(http::status::bad_request, "the path is not well-formed");
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool post = request.method() == http::verb::post;

    constexpr std::string_view games = "/api/v1/games/", players = "/api/v1/players/";
    if (*path == "/api/v1/games")
        return post ? postgame(request) : error(http::status::method_not_allowed, "send a game with POST");
    if (path->starts_with(games) && get) {
        std::string_view rest = std::string_view(*path).substr(games.size());
        const bool file = rest.ends_with("/replay");
        if (file)
            rest.remove_suffix(7);
        std::int64_t id = 0;
        const auto [end, fault] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        if (fault != std::errc() || end != rest.data() + rest.size() || rest.empty())
            return error(http::status::not_found, "no such game");
        return getgame(id, file);
    }
    if (*path == "/api/v1/scores" && get)
        return getscores(query);
    if (path->starts_with(players) && get)
        return getplayer(path->substr(players.size()));
    if (*path == "/" && get)
        return gethalloffame();
    if (*path == "/style.css" && get)
        return answer(http::status::ok, stylesheet, "text/css");
    if (*path == "/submit" && post)
        return postform(request);
    if (*path == "/play" && get) {
        auto r = answer(http::status::permanent_redirect, "", "text/plain");
        r.set(http::field::location, "/play/");
        return r;
    }
    if (path->starts_with("/play/") && get)
        return getsite(path->substr(6));
    return error(http::status::not_found, "nothing here");
}

Routes::Sent Routes::submit(const std::string& rawname, const std::string& key, std::string&& file)
{
    std::string problem;
    const auto name = cleanname(rawname, problem);
    if (!name)
        return Sent(400, problem);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const auto replay = readreplay(bytes, problem);
    if (!replay)
        return Sent(400, problem);

    Submission s;
    s.name = *name;
    s.folded = foldname(*name);
    if (!key.empty())
        s.keyhash = sha256hex(key);
    const std::string fresh = newkey();
    s.newkeyhash = sha256hex(fresh);
    s.sha256 = sha256hex(bytes);
    s.replay.assign(bytes.begin(), bytes.end());
    s.build = replay->build;
    s.score = replay->score;
    s.frames = replay->frames;
    s.queuelimit = settings.queuelimit;
    const Accepted accepted = pool.take()->submit(s);
    switch (accepted.outcome) {
    case Accepted::stored:
        stored();
        return Sent(202, "", accepted.id, accepted.newplayer ? fresh : "");
    case Accepted::duplicate:
        return Sent(200, "", accepted.id);
    case Accepted::unauthorized:
        return Sent(401, key.empty() ? "the name is taken: its games need its key" : "the key is not this name's");
    case Accepted::queuefull:
        break;
    }
    return Sent(503, "the server has too many games waiting to be verified; try again later");
}

Response Routes::postgame(const Request& request)
{
    const std::string_view target = request.target();
    const auto mark = target.find('?');
    const auto query = parsequery(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
    std::string key;
    const std::string_view authorization = request[http::field::authorization];
    if (authorization.starts_with("Bearer "))
        key = authorization.substr(7);
    const auto name = query.find("name");
    std::string file = request.body();
    const Sent sent = submit(name == query.end() ? "" : name->second, key, std::move(file));
    if (sent.status == 200)
        return getgame(*sent.id, false);
    if (sent.status != 202) {
        auto r = error(http::status(sent.status), sent.error);
        if (sent.status == 401)
            r.set(http::field::www_authenticate, "Bearer");
        if (sent.status == 503)
            r.set(http::field::retry_after, "60");
        return r;
    }
    json j = {{"id", *sent.id}, {"status", "queued"}, {"url", "/api/v1/games/" + std::to_string(*sent.id)}};
    if (!sent.key.empty())
        j["key"] = sent.key;
    auto r = jsonanswer(http::status::accepted, j);
    r.set(http::field::location, "/api/v1/games/" + std::to_string(*sent.id));
    return r;
}

Response Routes::postform(const Request& request)
{
    auto fields = formfields(request.body(), request[http::field::content_type]);
    Sent sent = submit(fields["name"], fields["key"], std::move(fields["replay"]));
    const std::string message = sent.status == 202   ? "The game is stored and waits to be played again."
                                : sent.status == 200 ? "This game was sent before."
                                                     : sent.error;
    return answer(http::status(sent.status == 202 ? 200 : sent.status), sentpage(sent.status, message, sent.id, sent.key),
                  "text/html; charset=utf-8");
}

Response Routes::getgame(std::int64_t id, bool file)
{
    if (file) {
        const auto bytes = pool.take()->replay(id);
        if (!bytes)
            return error(http::status::not_found, "no such game");
        auto r = answer(http::status::ok, std::string(bytes->begin(), bytes->end()), "application/octet-stream");
        r.set(http::field::content_disposition, "attachment; filename=\"game-" + std::to_string(id) + ".qbr\"");
        r.set(http::field::cache_control, "public, max-age=31536000, immutable");
        return r;
    }
    const auto game = pool.take()->game(id);
    if (!game)
        return error(http::status::not_found, "no such game");
    return jsonanswer(http::status::ok, gamejson(*game));
}

Response Routes::getscores(const std::map<std::string, std::string>& query)
{
    const auto limit = number(query, "limit", 50, 1, 500);
    const auto offset = number(query, "offset", 0, 0, 1000000);
    const auto all = number(query, "all", 0, 0, 1);
    if (!limit || !offset || !all)
        return error(http::status::bad_request, "limit is 1 to 500, offset 0 or more, all 0 or 1");
    const std::string key = "scores " + std::to_string(*limit) + " " + std::to_string(*offset) + " " + std::to_string(*all);
    auto body = cached(key);
    if (!body) {
        json scores = json::array();
        std::int64_t rank = *offset;
        for (const auto& g : pool.take()->scores(int(*limit), int(*offset), *all == 1)) {
            json j = gamejson(g);
            j["rank"] = ++rank;
            scores.push_back(std::move(j));
        }
        body = json{{"scores", std::move(scores)}, {"limit", *limit}, {"offset", *offset}}.dump();
        keep(key, *body);
    }
    return answer(http::status::ok, std::move(*body), "application/json");
}

Response Routes::getplayer(const std::string& rawname)
{
    std::string problem;
    const auto name = cleanname(rawname, problem);
    if (!name)
        return error(http::status::not_found, "no such player");
    std::vector<GameRecord> games;
    const auto player = pool.take()->player(foldname(*name), 100, games);
    if (!player)
        return error(http::status::not_found, "no such player");
    json list = json::array();
    for (const auto& g : games)
        list.push_back(gamejson(g));
    return jsonanswer(http::status::ok, json{{"name", *player}, {"games", std::move(list)}});
}

Response Routes::gethalloffame()
{
    auto body = cached("/");
    if (!body) {
        body = halloffame(pool.take()->scores(100, 0, false));
        keep("/", *body);
    }
    return answer(http::status::ok, std::move(*body), "text/html; charset=utf-8");
}

Response Routes::getsite(const std::string& path)
{
    std::string problem;
    auto file = sitefile(settings.site, path, problem);
    if (!file)
        return error(http::status::not_found, problem);
    auto r = answer(http::status::ok, std::move(file->body), file->type, file->policy);
    // Where the page sends its games and asks after them: a page served by a
    // plain web host has no such header, and offers nothing.
    r.set("X-Hall-Of-Fame", "/api/v1/");
    return r;
}

std::optional<std::string> Routes::cached(const std::string& key)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard hold(cachelock);
    const auto found = boards.find(key);
    if (found == boards.end())
        return std::nullopt;
    Board& board = found->second;
    if (now - board.made <= std::chrono::seconds(1))
        return board.body;
    // One request makes the board again; the others are answered the one
    // before meanwhile, rather than all asking the database at once.
    if (now - board.remaking > std::chrono::seconds(5)) {
        board.remaking = now;
        return std::nullopt;
    }
    return board.body;
}

void Routes::keep(const std::string& key, const std::string& body)
{
    std::lock_guard hold(cachelock);
    // Pages of the board that few ask for are not worth keeping many of.
    if (boards.size() >= 64)
        boards.clear();
    boards[key] = Board{std::chrono::steady_clock::now(), {}, body};
}

} // namespace hall
