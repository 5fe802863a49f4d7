#include "server/routes.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <sstream>

#include "game/replayfile.h"
#include "server/names.h"
#include "server/pages.h"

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

int hexdigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// %XX decoded (and + as a space in a query); nothing when malformed.
std::optional<std::string> unescape(std::string_view text, bool query)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexdigit(text[i + 1]), low = hexdigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            plain += char(high * 16 + low);
            i += 2;
        } else {
            plain += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return plain;
}

std::map<std::string, std::string> parsequery(std::string_view query)
{
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        const auto key = unescape(pair.substr(0, eq), true);
        const auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (key && value)
            values.emplace(*key, *value);
    }
    return values;
}

// A whole number within [least, most], or `otherwise` when absent.
std::optional<std::int64_t> number(const std::map<std::string, std::string>& query, const std::string& key,
                                   std::int64_t otherwise, std::int64_t least, std::int64_t most)
{
    const auto found = query.find(key);
    if (found == query.end())
        return otherwise;
    std::int64_t value = 0;
    const auto& text = found->second;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (fault != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

// A game's id as a path writes it, or nothing when it is not one.
std::optional<std::int64_t> gameid(std::string_view text)
{
    std::int64_t id = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (fault != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return id;
}

// The key of `Authorization: Bearer KEY`, empty without one.
std::string bearer(const Request& request)
{
    const std::string_view authorization = request[http::field::authorization];
    return authorization.starts_with("Bearer ") ? std::string(authorization.substr(7)) : std::string();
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

// The fields of a multipart/form-data body, by name.
std::map<std::string, std::string> formfields(const std::string& body, std::string_view contenttype)
{
    std::map<std::string, std::string> fields;
    const auto at = contenttype.find("boundary=");
    if (at == std::string_view::npos)
        return fields;
    auto boundary = contenttype.substr(at + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The first delimiter has no line break before it.
    std::size_t part = body.find(delimiter.substr(2));
    while (part != std::string::npos) {
        const std::size_t headers = body.find("\r\n", part + delimiter.size() - 2);
        const std::size_t content = body.find("\r\n\r\n", part);
        if (headers == std::string::npos || content == std::string::npos)
            break;
        const std::size_t next = body.find(delimiter, content + 4);
        if (next == std::string::npos)
            break;
        const std::string_view head(body.data() + headers, content - headers);
        const auto named = head.find("name=\"");
        if (named != std::string_view::npos) {
            const auto name = head.substr(named + 6, head.find('"', named + 6) - named - 6);
            fields.emplace(std::string(name), body.substr(content + 4, next - content - 4));
        }
        part = next + 2;
    }
    return fields;
}

const std::map<std::string, const char*> filetypes = {
    {".html", "text/html; charset=utf-8"}, {".js", "text/javascript"}, {".wasm", "application/wasm"},
    {".data", "application/octet-stream"}, {".css", "text/css"},         {".png", "image/png"},
    {".json", "application/json"},         {".ico", "image/x-icon"},
};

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
        const auto id = gameid(rest);
        if (!id)
            return error(http::status::not_found, "no such game");
        return getgame(*id, file);
    }
    if (*path == "/api/v1/scores" && get)
        return getscores(query);
    if (path->starts_with(players) && get)
        return getplayer(path->substr(players.size()), bearer(request));
    if (*path == "/" && get)
        return gethalloffame(query);
    if (*path == "/players" && get)
        return findplayer(query);
    if (*path == "/style.css" && get)
        return answer(http::status::ok, stylesheet, "text/css");
    if (*path == "/send")
        return post ? postform(request)
               : get ? answer(http::status::ok, sendpage(), "text/html; charset=utf-8")
                     : error(http::status::method_not_allowed, "send a game with POST");
    if (path->starts_with("/sent/") && get)
        return getsent(path->substr(6));
    if (path->starts_with("/players/") && get)
        return getplayerpage(path->substr(9));
    if (path->starts_with("/games/") && get) {
        const auto id = gameid(std::string_view(*path).substr(7));
        return id ? getgamepage(*id) : error(http::status::not_found, "no such game");
    }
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
    const std::string key = bearer(request);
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

// The form's answer is a page of its own that the browser is sent to, so
// that reloading it asks again what became of the game and never sends the
// file again.
Response Routes::postform(const Request& request)
{
    auto fields = formfields(request.body(), request[http::field::content_type]);
    const Sent sent = submit(fields["name"], fields["key"], std::move(fields["replay"]));
    const std::string token = newkey();
    {
        std::lock_guard hold(outcomelock);
        // Answers not looked at for a long while are forgotten first.
        if (outcomeorder.size() >= 1000) {
            outcomes.erase(outcomeorder.front());
            outcomeorder.pop_front();
        }
        outcomes.emplace(token, sent);
        outcomeorder.push_back(token);
    }
    auto r = answer(http::status::see_other, "", "text/plain");
    r.set(http::field::location, "/sent/" + token);
    return r;
}

Response Routes::getsent(const std::string& token)
{
    std::optional<Sent> sent;
    {
        std::lock_guard hold(outcomelock);
        const auto found = outcomes.find(token);
        if (found != outcomes.end()) {
            sent = found->second;
            // The key is shown once: a reload shows the rest without it.
            found->second.key.clear();
        }
    }
    if (!sent)
        return answer(http::status::not_found, sentpage("This answer is no longer kept: the game's own page tells "
                                                        "what became of it.", std::nullopt, ""),
                      "text/html; charset=utf-8");
    const auto game = sent->id ? pool.take()->game(*sent->id) : std::nullopt;
    std::string outcome = "The game was not taken: " + sent->error + ".";
    if (game && sent->status == 202)
        outcome = "Your game is stored.";
    else if (game)
        outcome = game->status == "verified" ? "This game was sent before and is already verified."
                  : game->status == "refused" ? "This game was sent before and was refused."
                                              : "This game was sent before and already waits to be played again.";
    return answer(http::status::ok, sentpage(outcome, game, sent->key), "text/html; charset=utf-8");
}

Response Routes::getplayerpage(const std::string& rawname)
{
    std::string problem;
    const auto name = cleanname(rawname, problem);
    std::vector<GameRecord> games;
    const auto player = name ? pool.take()->player(foldname(*name), 100, games) : std::nullopt;
    if (!player)
        return error(http::status::not_found, "no such player");
    return answer(http::status::ok, playerpage(*player, games), "text/html; charset=utf-8");
}

Response Routes::getgamepage(std::int64_t id)
{
    const auto game = pool.take()->game(id);
    if (!game)
        return error(http::status::not_found, "no such game");
    return answer(http::status::ok, gamepage(*game), "text/html; charset=utf-8");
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

Response Routes::getplayer(const std::string& rawname, const std::string& key)
{
    std::string problem;
    const auto name = cleanname(rawname, problem);
    if (!name)
        return error(http::status::not_found, "no such player");
    const auto store = pool.take();
    // A key presented is checked, so that a page can sign in with it before
    // it keeps it.
    if (!key.empty()) {
        const auto hash = store->keyhash(foldname(*name));
        if (!hash)
            return error(http::status::not_found, "no such player");
        if (*hash != sha256hex(key)) {
            auto r = error(http::status::unauthorized, "the key is not this name's");
            r.set(http::field::www_authenticate, "Bearer");
            return r;
        }
    }
    std::vector<GameRecord> games;
    const auto player = store->player(foldname(*name), 100, games);
    if (!player)
        return error(http::status::not_found, "no such player");
    json list = json::array();
    for (const auto& g : games)
        list.push_back(gamejson(g));
    return jsonanswer(http::status::ok, json{{"name", *player}, {"games", std::move(list)}});
}

Response Routes::gethalloffame(const std::map<std::string, std::string>& query)
{
    const auto offset = number(query, "offset", 0, 0, 1000000);
    if (!offset)
        return error(http::status::bad_request, "offset is 0 or more");
    const std::string key = "/ " + std::to_string(*offset);
    auto body = cached(key);
    if (!body) {
        const auto store = pool.take();
        // One more than a page tells whether there is a next one.
        auto board = store->scores(boardpage + 1, int(*offset), false);
        const bool more = board.size() > std::size_t(boardpage);
        board.resize(std::min(board.size(), std::size_t(boardpage)));
        body = halloffame(board, *offset, more, *offset ? std::vector<GameRecord>() : store->recent(10));
        keep(key, *body);
    }
    return answer(http::status::ok, std::move(*body), "text/html; charset=utf-8");
}

// The search by name: to the player's page, whatever the case it was typed in.
Response Routes::findplayer(const std::map<std::string, std::string>& query)
{
    const auto asked = query.find("name");
    const std::string typed = asked == query.end() ? "" : asked->second;
    std::string problem;
    const auto name = cleanname(typed, problem);
    std::vector<GameRecord> games;
    const auto player = name ? pool.take()->player(foldname(*name), 1, games) : std::nullopt;
    if (!player)
        return answer(http::status::not_found, nosuchplayer(typed), "text/html; charset=utf-8");
    auto r = answer(http::status::see_other, "", "text/plain");
    r.set(http::field::location, playerpath(*player));
    return r;
}

Response Routes::getsite(const std::string& path)
{
    // Only plain names below the folder: no "..", no ".", no hidden files.
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.starts_with('.') || part.find('\\') != std::string::npos || part.find('\0') != std::string::npos)
            return error(http::status::not_found, "nothing here");
    namespace fs = std::filesystem;
    std::error_code fault;
    const fs::path root = fs::canonical(settings.site, fault);
    if (fault)
        return error(http::status::not_found, "the browser build is not here; make it with tools/setup --web");
    fs::path file = root / (path.empty() || path.ends_with('/') ? path + "index.html" : path);
    // No link may lead out of the folder.
    file = fs::canonical(file, fault);
    const auto inside = std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
    if (fault || !inside || !fs::is_regular_file(file))
        return error(http::status::not_found, "nothing here");
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto type = filetypes.find(file.extension().string());
    const char* contenttype = type == filetypes.end() ? "application/octet-stream" : type->second;
    const std::string policy = file.extension() == ".html" ? sitepolicy(body) : pagepolicy;
    auto r = answer(http::status::ok, std::move(body), contenttype, policy);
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
