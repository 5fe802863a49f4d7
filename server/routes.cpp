/*
 * Answers the server's HTTP requests: the JSON API, the HTML pages and the browser build's files.
 * atonce() and admit() judge a request by its header alone; handle() runs route() and turns
 * whatever it throws into an error answer. route() matches the decoded path and picks the method
 * that answers, which may read the store, the ranking in memory or the live games. Both ways to
 * send a game meet in submit(). The outcomes of forms sent and the cached pages of the board are
 * shared between requests, each under its own lock.
 */
#include "server/routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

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
    // Beast writes HTTP/1.1 as 11.
    Response r{status, 11};
    r.set(http::field::server, "quillorb-server");
    r.set(http::field::content_type, type);
    r.set("Content-Security-Policy", policy);
    r.set("X-Content-Type-Options", "nosniff");
    r.set("Referrer-Policy", "no-referrer");
    // A default: set() replaces a header, so a caller can put its own value in later, as getgame()
    // does for a replay.
    r.set(http::field::cache_control, "no-cache");
    r.body() = std::move(body);
    // Content-Length is worked out from the body, so this comes after the body is in place.
    // Headers may still be added to the answer afterwards, but a change of body would need this
    // call again.
    r.prepare_payload();
    return r;
}

Response jsonanswer(http::status status, const json& value)
{
    return answer(status, value.dump(), "application/json");
}

// The path of a request's target, still escaped.
std::string_view rawpath(std::string_view target) { return target.substr(0, target.find('?')); }

// Sends a game: the only request that brings a body.
bool sending(const RequestHeader& header)
{
    const auto path = rawpath(header.target());
    return header.method() == http::verb::post && (path == "/api/v1/games" || path == "/send");
}

// A refusal that may be asked again after `seconds`.
Response later(http::status status, const std::string& message, int seconds)
{
    auto r = refusal(status, message);
    r.set(http::field::retry_after, std::to_string(seconds));
    return r;
}

// Where a page of the board begins: `after` a page's last row (keyset, as
// fast at the millionth row as at the first), or at an `offset` walked from
// the top, and so bounded.
struct BoardPage {
    std::optional<Place> after;
    int offset = 0;
    // With an offset of 100 this is 100, and the page's first row is ranked 101.
    std::int64_t rank = 0; // of the row before the page's first
    std::string key;       // for the cache
};

// A page's `next`: the last row's score and id, and its rank for the next
// page's ranks to go on from. To a client it is a word to send back.
std::string cursor(const GameRecord& last, std::int64_t rank)
{
    // Score 4200, id 17 and rank 100 give 4200.17.100, which boardpage() takes apart again; the
    // two must change together.
    return std::to_string(last.score) + "." + std::to_string(last.id) + "." + std::to_string(rank);
}

std::optional<BoardPage> boardpage(const std::map<std::string, std::string>& query)
{
    const auto after = query.find("after");
    if (after == query.end()) {
        const auto offset = number(query, "offset", 0, 0, deepestoffset);
        if (!offset)
            return std::nullopt;
        return BoardPage{std::nullopt, int(*offset), *offset, "offset " + std::to_string(*offset)};
    }
    // The two ways to place a page exclude each other, so a query with both is refused rather than
    // one being preferred.
    if (query.contains("offset"))
        return std::nullopt;
    std::int64_t values[3] = {};
    const char* at = after->second.data();
    const char* const end = at + after->second.size();
    for (int i = 0; i < 3; ++i) {
        const auto [next, fault] = std::from_chars(at, end, values[i]);
        // from_chars reads a minus sign, hence the test for negatives. The first two numbers must
        // have text after them and the third must end it, so 4200.17 and 4200.17.100.5 are both
        // refused. `*next` is read after the test that something is left there.
        if (fault != std::errc() || values[i] < 0 || (next != end) != (i < 2) || (i < 2 && *next != '.'))
            return std::nullopt;
        at = next + 1;
    }
    // A rank counts on from the client's word, so it must leave room to count.
    if (values[0] > std::numeric_limits<int>::max() || values[2] > std::int64_t(1) << 53)
        return std::nullopt;
    // The score was held to the range of int just above, so the cast loses nothing. The offset
    // stays 0, which lets gethalloffame() refuse a page placed by offset with one test.
    return BoardPage{Place{int(values[0]), values[1]}, 0, values[2], "after " + after->second};
}

// A game's id as a path writes it, or nothing when it is not one.
std::optional<std::int64_t> gameid(std::string_view text)
{
    std::int64_t id = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be the number, so 12x is no id. A negative number does pass, and is left
    // to the lookup that follows.
    if (fault != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return id;
}

// The key of `Authorization: Bearer KEY`, empty without one.
std::string bearer(const Request& request)
{
    // Beast gives an empty value for a header that is not there, which then fails the prefix test.
    // The word Bearer is matched with its capital, and 7 is its length with the space.
    const std::string_view authorization = request[http::field::authorization];
    return authorization.starts_with("Bearer ") ? std::string(authorization.substr(7)) : std::string();
}

// A game as the API shows it, written into `out`, with its rank on the board
// when it has one. Written out rather than built as a JSON object first, and
// appended a piece at a time rather than summed: a page holds up to 500, and
// building them cost more than the rest of a page.
void writegame(std::string& out, const GameRecord& g, std::optional<std::int64_t> rank = std::nullopt)
{
    const std::string id = std::to_string(g.id);
    // Text goes through dump(), which adds the quotes and escapes what JSON needs escaped; numbers
    // are appended as they are. The commas are part of the pieces, so a field put in or taken out
    // must keep them in step.
    out.append("{\"id\":").append(id).append(",\"status\":").append(json(g.status).dump());
    out.append(",\"name\":").append(json(g.name).dump()).append(",\"score\":").append(std::to_string(g.score));
    out.append(",\"wave\":").append(g.wave ? std::to_string(*g.wave) : "null");
    out.append(",\"frames\":").append(std::to_string(g.frames)).append(",\"build\":").append(json(g.build).dump());
    out.append(",\"submitted\":\"").append(isotime(g.submitted)).append("\",\"url\":\"/api/v1/games/").append(id);
    out.append("\",\"replay\":\"/api/v1/games/").append(id).append("/replay\"");
    if (g.status == "refused")
        out += ",\"reason\":" + json(g.reason).dump();
    // A game without an attestation is shown as not live, and then has none of the timing fields
    // below.
    out += ",\"live\":" + std::string(g.attested && g.attested->live ? "true" : "false");
    if (const auto& a = g.attested) {
        // The values are divided by 1000 for the answer, as doubles so that the fraction is kept:
        // 1500 is shown as 1.5.
        out += ",\"wall\":" + json(double(a->wall) / 1000).dump() + ",\"background\":" +
               json(double(a->background) / 1000).dump() + ",\"gap\":" + json(double(a->gap) / 1000).dump();
        if (!a->live)
            out += ",\"why\":" + json(a->why).dump();
    }
    if (rank)
        out += ",\"rank\":" + std::to_string(*rank);
    out += '}';
}

// Games as a JSON array, ranked on from `rank` when given.
std::string gamelist(const std::vector<GameRecord>& games, std::optional<std::int64_t> rank = std::nullopt)
{
    std::string out = "[";
    for (const auto& g : games) {
        if (out.size() > 1)
            out += ',';
        // The rank given is that of the row before, so it is raised before use: from 100 the first
        // game here is ranked 101. Without a rank the field is left out of each game.
        writegame(out, g, rank ? std::optional(++*rank) : std::nullopt);
    }
    return out + ']';
}

} // namespace

Response refusal(http::status status, const std::string& message)
{
    // The message goes out as JSON whatever was asked for, so page routes that refuse through here
    // answer with JSON as well.
    return jsonanswer(status, json{{"error", message}});
}

// The limits are built from this->settings because the parameter of the same name has been moved
// from by then, which relies on the member `settings` being declared before `limits`. For uploads
// of 4 MiB the last limit comes to 64 at once, and it does not go below 16. `largestupload` is a
// divisor and so must not be zero.
Routes::Routes(StorePool& pool, Ranking& ranking, RouteSettings settings, std::function<void()> stored,
               Metrics& metrics, std::function<std::string()> unready, Live& live)
    : pool(pool), ranking(ranking), settings(std::move(settings)), stored(std::move(stored)), metrics(metrics),
      unready(std::move(unready)), live(live),
      // The bodies being read together stay under some 256 MB.
      limits(this->settings.submissionsperminute, this->settings.uploadsatonce,
             int(std::max<std::size_t>(16, (256 << 20) / this->settings.largestupload)))
{
}

// Any request but a sent game gets 0, which makes admit() refuse a body declared on it.
std::size_t Routes::bodylimit(const RequestHeader& header) const
{
    // A form brings a few fields beside the file.
    return sending(header) ? settings.largestupload + 65536 : 0;
}

// An answer returned here refuses the request; nothing returned lets it go on. The upload obtained
// goes to the caller through `upload`, so the caller decides how long it is held. The tests run
// from the cheapest on: the declared length, then the uploads at once, then the games sent from
// the address.
std::optional<Response> Routes::admit(const RequestHeader& header, const std::string& address,
                                      AddressLimits::Upload& upload)
{
    // Refused from its length alone, so that no body beyond the limit is
    // ever read or made room for.
    const auto length = header[http::field::content_length];
    // Only a declared length is judged here: without the header this stays 0 and passes. A length
    // that does not begin with a number or overflows is refused like one that is too large.
    std::size_t declared = 0;
    if (!length.empty() && (std::from_chars(length.data(), length.data() + length.size(), declared).ec != std::errc() ||
                            declared > bodylimit(header)))
        return refusal(http::status::payload_too_large,
                       sending(header) ? "the file is larger than this server takes (" +
                                             std::to_string(settings.largestupload) + " bytes)"
                                       : "this request takes no body");
    if (!sending(header))
        return std::nullopt;
    // Tells which bound was met, since the caller's remedy differs: 503 when the server as a whole
    // is busy, 429 when this address has too many uploads of its own.
    bool everyone = false;
    upload = limits.upload(address, everyone);
    if (everyone)
        return later(http::status::service_unavailable, "the server is taking too many uploads at once; try again shortly", 5);
    if (!upload)
        return later(http::status::too_many_requests, "too many uploads at once from this address", 5);
    // Asked last, so that a request turned away for want of an upload does not reach this limit.
    // Anything but 0 is the number of seconds to wait, given both in the message and in
    // Retry-After.
    if (const int wait = limits.submission(address))
        return later(http::status::too_many_requests,
                     "too many games sent from this address; try again in " + std::to_string(wait) + " s", wait);
    return std::nullopt;
}

bool Routes::atonce(const RequestHeader& header) const
{
    const std::string_view target = header.target();
    const auto path = rawpath(target);
    const bool get = header.method() == http::verb::get || header.method() == http::verb::head;
    if (!get)
        return false;
    if (path == "/style.css" || path == "/healthz" || path == "/play")
        return true;
    // Pages of the kept ranking too, unless a verdict is being written here,
    // which they wait for on another thread.
    const auto query = parsequery(target.substr(path.size() + (path.size() < target.size())));
    // An absent `all` counts as 0, while a malformed one gives an empty optional, which does not
    // equal 0. The first page of the hall of fame is not included, since it also reads live scores
    // and recent games from the store.
    const bool ranked = (path == "/api/v1/scores" && number(query, "all", 0, 0, 1) == 0) ||
                        (path == "/" && query.contains("after"));
    // This holds for the moment of asking: a verdict may begin to be written right after, and the
    // page then waits in the ranking for up to a second.
    return ranked && ranking.quiet();
}

Answer Routes::handle(const Request& request, const std::string& address)
{
    const auto failed = [&](const char* what) {
        // The path is logged without its query, so values such as a searched name do not reach the
        // log.
        std::fprintf(stderr, "%s %s: %s\n", std::string(request.method_string()).c_str(),
                     std::string(rawpath(request.target())).c_str(), what);
    };
    // Handlers are tried in order, so the one for a full disk has to stay ahead of the general one
    // to give its own answer, with a time to try again. The other failures meet in the answer at
    // the end.
    try {
        return route(request, address);
    } catch (const StoreFull& fault) {
        failed(fault.what());
        return {later(http::status::insufficient_storage, "the server's disk is full; nothing was stored, send it again later",
                      60)};
    } catch (const std::exception& fault) {
        failed(fault.what());
    } catch (...) {
        failed("an unknown failure");
    }
    // The client gets this general text; what went wrong is told in the log alone.
    return {refusal(http::status::internal_server_error, "the server failed to answer this request")};
}

// The tests run from the top and the first match answers, so where an exact path and a prefix or
// two methods share a path, their order matters. A method that no test accepts falls through to
// the 404 at the end, except on the paths that answer 405 themselves. The word beside an answer
// names the kind of request.
Answer Routes::route(const Request& request, const std::string& address)
{
    const std::string_view target = request.target();
    const auto mark = target.find('?');
    const auto query = parsequery(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
    // The path is cut off while still escaped, so that %3F in a player's name stays part of the
    // name. A plus sign stays a plus here, unlike in the query.
    const auto path = unescape(rawpath(target), false);
    if (!path)
        return {refusal(http::status::bad_request, "the path is not well-formed")};
    // HEAD takes the same way as GET and gets the same answer built.
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool post = request.method() == http::verb::post;

    constexpr std::string_view games = "/api/v1/games/", players = "/api/v1/players/", lives = "/api/v1/live/";
    if (*path == "/api/v1/games")
        return {post ? postgame(request, address) : refusal(http::status::method_not_allowed, "send a game with POST"),
                "games"};
    if (path->starts_with(games) && get) {
        // For /api/v1/games/42/replay the rest is 42/replay; the ending, 7 characters long, is cut
        // off and 42 is left to read as the id.
        std::string_view rest = std::string_view(*path).substr(games.size());
        const bool file = rest.ends_with("/replay");
        if (file)
            rest.remove_suffix(7);
        const auto id = gameid(rest);
        if (!id)
            return {refusal(http::status::not_found, "no such game"), "game"};
        return getgame(*id, file);
    }
    if (*path == "/api/v1/live" && get)
        return {getplaying(), "liveplaying"};
    // GET was answered just above, so what comes here is POST, which asks for a ticket, or a
    // method to refuse.
    if (*path == "/api/v1/live") {
        const auto name = query.find("name");
        return {post ? live.ticket(name == query.end() ? "" : name->second, bearer(request), address)
                     : refusal(http::status::method_not_allowed, "ask for a live game with POST"),
                "liveticket"};
    }
    if (path->starts_with(lives) && get) {
        std::string_view rest = std::string_view(*path).substr(lives.size());
        // Tested before the id is read, since 42/stream would otherwise be taken for a malformed
        // id and answered with 404 instead of being told to upgrade.
        if (rest.ends_with("/stream") || rest.ends_with("/watch"))
            return {refusal(http::status::upgrade_required, "a live game's stream is a WebSocket"), "livestream"};
        const auto id = gameid(rest);
        return {id ? live.state(*id) : refusal(http::status::not_found, "no such live game"), "live"};
    }
    if (*path == "/api/v1/scores" && get)
        return {getscores(query), "scores"};
    if (path->starts_with(players) && get)
        return {getplayer(path->substr(players.size()), bearer(request)), "player"};
    if (*path == "/" && get)
        return {gethalloffame(query), "halloffame"};
    if (*path == "/players" && get)
        return {findplayer(query), "findplayer"};
    if (*path == "/style.css" && get)
        return {answer(http::status::ok, stylesheet, "text/css"), "style"};
    if (*path == "/send")
        return {post  ? postform(request, address)
                : get ? answer(http::status::ok, sendpage(), "text/html; charset=utf-8")
                      : refusal(http::status::method_not_allowed, "send a game with POST"),
                "send"};
    if (path->starts_with("/sent/") && get)
        return {getsent(path->substr(6)), "sent"};
    if (path->starts_with("/players/") && get)
        return {getplayerpage(path->substr(9)), "playerpage"};
    if (path->starts_with("/games/") && get) {
        const auto id = gameid(std::string_view(*path).substr(7));
        return {id ? getgamepage(*id) : refusal(http::status::not_found, "no such game"), "gamepage"};
    }
    // A browser resolves relative links from the last slash of the address, so the page has to be
    // opened as /play/ for its files to be found under it.
    if (*path == "/play" && get) {
        auto r = answer(http::status::permanent_redirect, "", "text/plain");
        r.set(http::field::location, "/play/");
        return {std::move(r), "play"};
    }
    if (path->starts_with("/play/") && get)
        return {getsite(path->substr(6)), "play"};
    // Answers without the store, so it says that the process is alive and no more; /readyz also
    // asks the database.
    if (*path == "/healthz" && get)
        return {jsonanswer(http::status::ok, json{{"status", "alive"}}), "healthz"};
    if (*path == "/readyz" && get)
        return {getready(), "readyz"};
    if (*path == "/metrics" && get)
        return {answer(http::status::ok, metrics.text(pool.take()->queue()), "text/plain; version=0.0.4"), "metrics"};
    return {refusal(http::status::not_found, "nothing here")};
}

std::vector<std::uint8_t> Routes::piece(std::int64_t game, std::int64_t offset, std::int64_t size)
{
    // A store is taken for this one piece, so that a long download does not hold on to one between
    // its pieces.
    return pool.take()->replaypiece(game, offset, size);
}

// The name and the replay are checked before the store is touched, so a 400 means that nothing was
// written. The result carries an HTTP status for both callers, an error text for refusals, and an
// id for 200 and 202 alone.
Routes::Sent Routes::submit(const std::string& rawname, const std::string& key, std::string&& file,
                            const std::string& address)
{
    std::string problem;
    const auto name = cleanname(rawname, problem);
    if (!name)
        return Sent(400, problem);
    // A view of `file`, not a copy, so `file` must stay whole until the hashes are made and the
    // bytes are copied into the submission.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const auto replay = readreplay(bytes, problem);
    if (!replay)
        return Sent(400, problem);

    Submission s;
    s.name = *name;
    // The pages and the API look players up by this same skeleton of the cleaned name, so both
    // sides have to form it alike.
    s.skeleton = skeleton(*name);
    if (!key.empty())
        s.keyhash = sha256hex(key);
    // Whether the name is new is known only once the store has answered, so a key is made each
    // time. The store is given its hash, and the key itself is handed back just when a player was
    // created with it; otherwise it is dropped.
    const std::string fresh = newkey();
    s.newkeyhash = sha256hex(fresh);
    s.sha256 = sha256hex(bytes);
    s.playhash = playhash(bytes);
    s.replay.assign(bytes.begin(), bytes.end());
    // Build, score and frames are what the file says of itself; the game has yet to be played
    // again when they are stored.
    s.build = replay->build;
    s.score = replay->score;
    s.frames = replay->frames;
    s.prefix = address;
    s.queuelimit = settings.queuelimit;
    s.sharelimit = settings.queueshare;
    const Accepted accepted = pool.take()->submit(s);
    switch (accepted.outcome) {
    case Accepted::stored:
        // Called once the store has accepted the game, so whatever this sets off can already find
        // it there.
        stored();
        return Sent(202, "", accepted.id, accepted.newplayer ? fresh : "");
    case Accepted::duplicate:
        // The id is that of the game already stored, so the sender can be shown how it stands. No
        // new key is given out.
        return Sent(200, "", accepted.id);
    case Accepted::unauthorized:
        return Sent(401, key.empty() ? "the name is taken: its games need its key" : "the key is not this name's");
    case Accepted::sharefull:
        return Sent(429, "this address or name has its share of the games waiting to be verified; try again later");
    case Accepted::queuefull:
        // Leaves the switch for the 503 below, which tells the sender to wait for the server as a
        // whole, where 429 speaks of its own share.
        break;
    }
    return Sent(503, "the server has too many games waiting to be verified; try again later");
}

Response Routes::postgame(const Request& request, const std::string& address)
{
    const std::string_view target = request.target();
    const auto mark = target.find('?');
    const auto query = parsequery(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
    const std::string key = bearer(request);
    const auto name = query.find("name");
    // A copy, since the request is const and submit() takes a string it may move from.
    std::string file = request.body();
    const Sent sent = submit(name == query.end() ? "" : name->second, key, std::move(file), address);
    // A game sent again is answered as if it had been asked for, with its present status. An id is
    // there for 200 and 202, which makes this use of it and those below valid.
    if (sent.status == 200)
        return getgame(*sent.id, false).response;
    if (sent.status == 429 || sent.status == 503)
        return later(http::status(sent.status), sent.error, 60);
    if (sent.status != 202) {
        auto r = refusal(http::status(sent.status), sent.error);
        // HTTP requires a 401 to name the scheme by which to sign in.
        if (sent.status == 401)
            r.set(http::field::www_authenticate, "Bearer");
        return r;
    }
    json j = {{"id", *sent.id}, {"status", "queued"}, {"url", "/api/v1/games/" + std::to_string(*sent.id)}};
    // Present when this game created the player: this answer is where the sender learns the key.
    if (!sent.key.empty())
        j["key"] = sent.key;
    auto r = jsonanswer(http::status::accepted, j);
    r.set(http::field::location, "/api/v1/games/" + std::to_string(*sent.id));
    return r;
}

// The form's answer is a page of its own that the browser is sent to, so
// that reloading it asks again what became of the game and never sends the
// file again.
Response Routes::postform(const Request& request, const std::string& address)
{
    auto fields = formfields(request.body(), request[http::field::content_type]);
    // A field missing from the form is created empty by [], so submit() judges it like one left
    // blank.
    const Sent sent = submit(fields["name"], fields["key"], std::move(fields["replay"]), address);
    // The token is all it takes to read this outcome, a new key included, so it is made like a key
    // and not counted up.
    const std::string token = newkey();
    {
        // The map and the queue change together under this lock, so each token queued has its
        // entry. The order is that of storing, and looking at an answer does not renew it; with
        // 1000 kept, the oldest makes room.
        std::lock_guard hold(outcomelock);
        // Answers not looked at for a long while are forgotten first.
        if (outcomeorder.size() >= 1000) {
            outcomes.erase(outcomeorder.front());
            outcomeorder.pop_front();
        }
        outcomes.emplace(token, sent);
        outcomeorder.push_back(token);
    }
    // A refused game takes this way too: the status from submit() shows in the words of the page
    // and not in this answer.
    auto r = answer(http::status::see_other, "", "text/plain");
    r.set(http::field::location, "/sent/" + token);
    return r;
}

Response Routes::getsent(const std::string& token)
{
    // Copied out under the lock, so that the store is read and the page made without holding up
    // other forms.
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
    // Holds unless a game is found below. A game with status 202 was stored by this form; with any
    // other status it had been sent before, since 200 is the only other one with an id.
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
    // submit() refuses such a name by the same test, so no player can have it and the answer is
    // that there is none.
    const auto name = cleanname(rawname, problem);
    if (!name)
        return refusal(http::status::not_found, "no such player");
    const auto store = pool.take();
    std::vector<GameRecord> games;
    // Gives the player's name as the store has it, which the page shows in place of the one in the
    // address, and fills `games` with up to 100 games.
    const auto player = store->player(skeleton(*name), 100, games);
    if (!player)
        return refusal(http::status::not_found, "no such player");
    // The best game may be older than the games listed.
    const auto standing = store->standing(skeleton(*name));
    // A player with no standing has no best game to show, and the page is then given rank 0.
    const auto best = standing ? store->game(standing->game) : std::nullopt;
    const auto ranks = store->ranks(skeleton(*name), plottedranks);
    return answer(http::status::ok,
                  playerpage(*player, games, best, standing ? standing->rank : 0, ranks, std::time(nullptr)),
                  "text/html; charset=utf-8");
}

Response Routes::getgamepage(std::int64_t id)
{
    const auto game = pool.take()->game(id);
    if (!game)
        return refusal(http::status::not_found, "no such game");
    return answer(http::status::ok, gamepage(*game), "text/html; charset=utf-8");
}

Answer Routes::getgame(std::int64_t id, bool file)
{
    if (file) {
        // Just the size is read: the body stays empty, and the id and size in the answer tell the
        // caller what to send, which piece() can read part by part.
        const auto size = pool.take()->replaysize(id);
        if (!size)
            return {refusal(http::status::not_found, "no such game"), "replay"};
        auto r = answer(http::status::ok, "", "application/octet-stream");
        r.set(http::field::content_disposition, "attachment; filename=\"game-" + std::to_string(id) + ".qbr\"");
        // Takes the place of the no-cache set by answer(): a replay may be kept for 31536000
        // seconds, 365 days, without being asked for again.
        r.set(http::field::cache_control, "public, max-age=31536000, immutable");
        return {std::move(r), "replay", Answer::Replay{id, *size}};
    }
    const auto game = pool.take()->game(id);
    if (!game)
        return {refusal(http::status::not_found, "no such game"), "game"};
    std::string body;
    writegame(body, *game);
    return {answer(http::status::ok, std::move(body), "application/json"), "game"};
}

Response Routes::getplaying()
{
    // Begun as an array so that with nobody playing the answer holds [] and not null.
    json games = json::array();
    for (const Playing& p : live.playing())
        games.push_back({{"id", p.id},
                         {"name", p.name},
                         {"wave", p.wave},
                         {"score", p.score},
                         {"frames", p.frames},
                         {"watchers", p.watchers},
                         {"started", isotime(p.started)},
                         {"watch", "/play/?live=" + std::to_string(p.id)}});
    return jsonanswer(http::status::ok, json{{"games", games}});
}

Response Routes::getscores(const std::map<std::string, std::string>& query)
{
    // An absent value takes its default and a malformed one gives nothing, so the single test
    // below refuses every bad parameter at once.
    const auto limit = number(query, "limit", 50, 1, 500);
    const auto all = number(query, "all", 0, 0, 1);
    const auto live = number(query, "live", 0, 0, 1);
    const auto from = boardpage(query);
    // The games played live are a board of their own, walked by offset.
    if (!limit || !all || !live || !from || (*live && (*all || from->after)))
        return refusal(http::status::bad_request, "limit is 1 to 500, offset 0 to " + std::to_string(deepestoffset) +
                                                      ", after a page's next, all 0 or 1, live 0 or 1 (with neither)");
    const auto make = [&] {
        // Three sources: the live games and the board of all games come from the store, the usual
        // board from the ranking in memory.
        const auto games = *live  ? pool.take()->livescores(int(*limit), from->offset)
                           : *all ? pool.take()->scores(int(*limit), from->offset, from->after, true)
                                  : ranking.page(int(*limit), from->offset, from->after);
        std::string page = "{\"scores\":" + gamelist(games, from->rank) + ",\"limit\":" + std::to_string(*limit);
        if (!from->after)
            page += ",\"offset\":" + std::to_string(from->offset);
        const std::int64_t last = from->rank + std::int64_t(games.size());
        // A full page is taken to have more after it, so when the board ends exactly there, `next`
        // leads to an empty page. The limit is at least 1, so a full page has a last row to make
        // the cursor from. After rank 100, a page of 50 ends at rank 150.
        const bool more = games.size() == std::size_t(*limit) && !*live;
        page += ",\"next\":" + (more ? json(cursor(games.back(), last)).dump() : "null");
        return page + '}';
    };
    // Pages read from the store are cached, while the usual board is made anew each time from
    // memory. The key must name everything that changes the page, or one query would be answered
    // with another's.
    auto body = *all || *live ? board("scores " + std::to_string(*limit) + " " + from->key + " " + std::to_string(*all) +
                                          " " + std::to_string(*live),
                                      make)
                              : make();
    return answer(http::status::ok, std::move(body), "application/json");
}

Response Routes::getplayer(const std::string& rawname, const std::string& key)
{
    std::string problem;
    const auto name = cleanname(rawname, problem);
    if (!name)
        return refusal(http::status::not_found, "no such player");
    const auto store = pool.take();
    // A key presented is checked, so that a page can sign in with it before
    // it keeps it.
    if (!key.empty()) {
        const auto hash = store->keyhash(skeleton(*name));
        if (!hash)
            return refusal(http::status::not_found, "no such player");
        // The hashes are compared, as the store does not hand out the key. Without a key the
        // player is shown all the same; a wrong one is refused.
        if (*hash != sha256hex(key)) {
            auto r = refusal(http::status::unauthorized, "the key is not this name's");
            r.set(http::field::www_authenticate, "Bearer");
            return r;
        }
    }
    std::vector<GameRecord> games;
    const auto player = store->player(skeleton(*name), 100, games);
    if (!player)
        return refusal(http::status::not_found, "no such player");
    json ranks = json::array();
    // Read through the same store as the rest, with as many ranks as the player's page plots.
    for (const auto& point : store->ranks(skeleton(*name), plottedranks))
        ranks.push_back({{"time", isotime(point.ranked)},
                         {"rank", point.rank},
                         {"game", point.game ? json(*point.game) : json(nullptr)}});
    const auto standing = store->standing(skeleton(*name));
    const json rank = standing ? json(standing->rank) : json(nullptr);
    // The parts are JSON text already, so they are joined and not parsed again. The games carry no
    // rank of their own here; the player's stands beside them.
    return answer(http::status::ok,
                  "{\"name\":" + json(*player).dump() + ",\"games\":" + gamelist(games) + ",\"rank\":" + rank.dump() +
                      ",\"ranks\":" + ranks.dump() + '}',
                  "application/json");
}

Response Routes::gethalloffame(const std::map<std::string, std::string>& query)
{
    const auto from = boardpage(query);
    // This page is walked by `after` alone: an offset of 0, given or by default, passes, and any
    // other is refused.
    if (!from || from->offset)
        return refusal(http::status::bad_request, "after is a page's next");
    const auto make = [&] {
        const auto games = ranking.page(boardrows, 0, from->after);
        const std::int64_t last = from->rank + std::int64_t(games.size());
        // The games played live lead the first page; the games being played
        // and the recent games go beside it.
        const bool top = !from->after;
        // A page that is not full is the last, and its empty cursor leaves out the link onward. On
        // later pages the lists beside the board are empty, and the store is not asked for them.
        return halloffame(games, from->rank, games.size() == boardrows ? cursor(games.back(), last) : "",
                          top ? pool.take()->livescores(livetop, 0) : std::vector<GameRecord>(),
                          top ? pool.take()->recent(10) : std::vector<GameRecord>(),
                          top ? live.playing() : std::vector<Playing>());
    };
    // The first page reads the store and is cached; later ones come from memory. Its key cannot
    // meet those of getscores(), which begin with the word scores.
    auto body = from->after ? make() : board("/", make);
    return answer(http::status::ok, std::move(body), "text/html; charset=utf-8");
}

// The search by name: to the player's page, whatever the case it was typed in.
Response Routes::findplayer(const std::map<std::string, std::string>& query)
{
    const auto asked = query.find("name");
    const std::string typed = asked == query.end() ? "" : asked->second;
    std::string problem;
    const auto name = cleanname(typed, problem);
    std::vector<GameRecord> games;
    // A name that cleanname() refuses is treated like one nobody has. One game is asked for, as
    // the list is not used.
    const auto player = name ? pool.take()->player(skeleton(*name), 1, games) : std::nullopt;
    if (!player)
        return answer(http::status::not_found, nosuchplayer(typed), "text/html; charset=utf-8");
    auto r = answer(http::status::see_other, "", "text/plain");
    // Built from the name the store gave, so the address shows the player's own spelling.
    r.set(http::field::location, playerpath(*player));
    return r;
}

Response Routes::getsite(const std::string& path)
{
    std::string problem;
    auto file = sitefile(settings.site, path, problem);
    if (!file)
        return refusal(http::status::not_found, problem);
    // The file brings its own policy in place of the pages' one. Moving the body out leaves the
    // type and policy, read in the same call, untouched.
    auto r = answer(http::status::ok, std::move(file->body), file->type, file->policy);
    // Where the page sends its games and asks after them: a page served by a
    // plain web host has no such header, and offers nothing.
    r.set("X-Hall-Of-Fame", "/api/v1/");
    return r;
}

Response Routes::getready()
{
    // An empty text means ready; any other is the reason, passed on to whoever asks.
    if (const std::string why = unready(); !why.empty())
        return later(http::status::service_unavailable, why, 5);
    try {
        // The queue's figures are dropped: the call is there to see whether the database answers,
        // which it shows by not throwing.
        pool.take()->queue();
    } catch (const std::exception&) {
        return later(http::status::service_unavailable, "the database does not answer", 5);
    }
    return jsonanswer(http::status::ok, json{{"status", "ready"}});
}

// Gives the page cached under `key`, or has this caller make it. One caller at a time makes a
// given page; meanwhile the others get the former body, or wait if there is none yet. A page made
// at 10.0 s is served as it is at 10.8, remade by the first to ask at 11.5, and served in its old
// form to one asking at 11.6 while that goes on.
std::string Routes::board(const std::string& key, const std::function<std::string()>& make)
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock hold(cachelock);
    Board& b = boards[key];
    b.used = now;
    // The wait below lets go of the lock, and this count keeps forgetboard() from erasing the
    // entry that `b` refers to.
    ++b.waiting;
    boardmade.wait(hold, [&] { return b.body || !b.remaking; });
    --b.waiting;
    // Without a body and with nobody making one, as at first or after a failure, this caller goes
    // on to make it.
    if (b.body && (now - b.made <= std::chrono::seconds(1) || b.remaking))
        return *b.body;
    // Set before the lock is let go, so that the next to come does not make the same page, and so
    // that the entry is not erased meanwhile.
    b.remaking = true;
    // make() may read the store, and other pages must not wait for that.
    hold.unlock();
    std::string made;
    try {
        made = make();
    } catch (...) {
        // The mark is taken back before the exception goes on, or callers without a body would
        // wait for ever. One of those waiting then tries for itself; a former body, if any, is
        // still kept.
        hold.lock();
        b.remaking = false;
        boardmade.notify_all();
        throw;
    }
    hold.lock();
    b.body = made;
    // The time from before the page was made, so its age counts from before its data was read.
    b.made = now;
    b.remaking = false;
    boardmade.notify_all();
    // This may erase the very entry just filled, so `b` is not used after it and the local copy is
    // returned.
    forgetboard();
    return made;
}

// Called with `cachelock` held, after a page was added or remade. It drops at most one page, the
// one longest unasked for.
void Routes::forgetboard()
{
    // Pages of the board that few ask for are not worth keeping many of.
    constexpr std::size_t kept = 256;
    if (boards.size() <= kept)
        return;
    // An entry being made or waited for is passed over, since board() holds a reference to it. If
    // that is true of them all, nothing is erased and the map stays above its bound for now.
    auto oldest = boards.end();
    for (auto b = boards.begin(); b != boards.end(); ++b)
        if (!b->second.remaking && !b->second.waiting && (oldest == boards.end() || b->second.used < oldest->second.used))
            oldest = b;
    if (oldest != boards.end())
        boards.erase(oldest);
}

} // namespace hall
