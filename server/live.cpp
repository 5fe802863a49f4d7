/*
 * Runs games that are streamed while they are played. A ticket lets a player join; each message
 * then goes through take() to a queue, from which the journal thread writes it to the store,
 * acknowledges it and passes it to the game's verifier and watchers. Once the end is kept, the
 * referee thread submits the whole replay and tells the verdict, while a third thread picks up
 * messages that other servers kept. The games are under `lock`, and the queue and the lists handed
 * to the referee under `queuelock`; where both are held, `lock` is taken first, and a game's
 * `played` also comes after `lock`.
 */
#include "server/live.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

#include "game/replayfile.h"
#include "server/names.h"
#include "server/pages.h"
#include "server/routes.h"

namespace hall {
namespace {

using nlohmann::json;

// Frames a second, as the game plays them.
constexpr std::int64_t framerate = 60;
// Milliseconds: the start's own trip, by which frames may seem ahead of their
// play; how far behind their play they may arrive; how long after the last
// frame the end may.
constexpr std::int64_t aheadmost = 2000, behindmost = 10000, endmost = 30000;

// The milliseconds a player needs to get this far: 600 frames and 1500 ms in the background give
// 10000 + 1500 = 11500.
std::int64_t playtime(const Pace& p) { return p.frames * 1000 / framerate + p.background; }

// Rounded to the nearest second: 2499 gives "2 s", 2500 gives "3 s".
std::string seconds(std::int64_t milliseconds) { return std::to_string((milliseconds + 500) / 1000) + " s"; }

// The generator state dealt to a game: 64 bits from the system's random
// source, never 0 (the generator would stay at 0).
std::uint64_t dealt()
{
    for (;;) {
        std::uint64_t state = 0;
        if (getrandom(&state, sizeof state, 0) != ssize_t(sizeof state))
            throw std::runtime_error("no random bits for a game's start");
        if (state)
            return state;
    }
}

// Padded to 16 digits, with room for the terminating zero. The ticket's generator and the one in a
// game's start are compared as this text, so both must be written by this function.
std::string hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

// What the player is told the server holds. It describes the stream as it is at the call, so
// take() makes the text as it adds a message, and journal() sends it only once that message is in
// the store.
std::string heldtext(const live::Stream& stream)
{
    return json{{"held",
                 {{"bytes", stream.bytes()},
                  {"calls", stream.calls()},
                  {"kept", stream.keptheld()},
                  {"start", stream.started()}}}}
        .dump();
}

Response jsonresponse(http::status status, const json& value)
{
    Response r{status, 11};
    r.set(http::field::content_type, "application/json");
    r.set(http::field::cache_control, "no-cache");
    r.body() = value.dump();
    r.prepare_payload();
    return r;
}

Response later(http::status status, const std::string& sentence, int seconds)
{
    auto r = refusal(status, sentence);
    r.set(http::field::retry_after, std::to_string(seconds));
    return r;
}

} // namespace

// Judges from arrival times alone whether a game was played as it was streamed, and keeps only the
// first reason against it. For example, a piece that reaches frame 480 stands for 8000 ms of play;
// arriving 5000 ms after the start it is 3000 ms early, more than the 2000 allowed, and the reason
// reads "3 s ahead". Time in the background counts as play, so a paused game is not taken for a
// late one.
Attestation attest(std::int64_t start, std::span<const Pace> pieces, const Pace& end)
{
    Attestation a;
    a.wall = end.arrived - start;
    a.background = end.background;
    std::int64_t last = start;
    for (const Pace& p : pieces) {
        a.gap = std::max(a.gap, p.arrived - last);
        last = p.arrived;
        const std::int64_t since = p.arrived - start, played = playtime(p);
        if (a.why.empty() && played > since + aheadmost)
            a.why = "its frames arrived " + seconds(played - since) + " ahead of their play at frame " +
                    std::to_string(p.frames);
        if (a.why.empty() && since - played > behindmost)
            a.why = "its frames arrived " + seconds(since - played) + " behind their play at frame " +
                    std::to_string(p.frames);
    }
    // The silence before the end counts too, as the one between the start and the first piece did.
    a.gap = std::max(a.gap, end.arrived - last);
    if (a.why.empty() && a.wall - playtime(end) > endmost)
        a.why = "its end arrived " + seconds(a.wall - playtime(end)) + " after its last frame";
    // Live means that no reason against it was found above.
    a.live = a.why.empty();
    return a;
}

// A live game this server is streaming, or telling the end of. Under Live's `lock`.
struct Live::Game {
    LiveRecord record;
    live::Stream stream;
    std::int64_t taken = 0;   // messages taken: the next one's number
    std::int64_t keeping = 0; // of those, not yet kept
    std::int64_t start = 0;   // when its start arrived, ms since 1970
    std::vector<Pace> pieces;
    Pace end;
    std::shared_ptr<Connection> player;
    std::vector<Kept> kept; // its messages kept, in order
    std::vector<std::shared_ptr<Connection>> watchers;
    bool closing = false; // its end kept: the game to store, or its verdict to tell
    std::chrono::steady_clock::time_point closed; // when its end was kept

    // What its live verifier said, under `played` alone (the verifier's
    // thread tells it): each piece played, in order, and the verdict.
    std::mutex played;
    // Entry i tells of pieces[i]; endgame() pairs the two by index.
    std::vector<LiveVerifier::Progress> progress;
    std::optional<Verdict> verdict;
    // Last, so that it goes first, and its callbacks with it.
    std::unique_ptr<LiveVerifier> verifier;

    // Nothing holds it here: read again from the store when it is wanted.
    bool idle() const { return !player && !keeping && !closing && watchers.empty(); }
};

// The three threads start in the initializer list and use the other members at once. Members are
// initialized in the order the class declares them, so whatever the threads touch has to be
// declared before them.
Live::Live(StorePool& pool, std::string db, LiveSettings settings, const VerifierLimits& limits,
           std::function<void()> stored)
    : pool(pool), db(std::move(db)), settings(settings), verifierlimits(limits), stored(std::move(stored)),
      limits(settings.ticketsperminute, 1, 1),
      journaling([this] { journal(); }), refereeing([this] { referee(); }), listening([this] { listen(); })
{
}

// Ends the threads, then lets the games go. The journal writes out what is still queued before it
// returns, and the listener notices `stopping` at its next turn, after a wait for announcements or
// a pause of a second. The lists are cleared only after the joins, since the threads work on them
// without a lock in places.
void Live::stop()
{
    {
        std::lock_guard hold(queuelock);
        stopping = true;
    }
    queued.notify_all();
    if (journaling.joinable())
        journaling.join();
    if (refereeing.joinable())
        refereeing.join();
    if (listening.joinable())
        listening.join();
    ending.clear();
    told.clear();
    awaiting.clear();
    std::lock_guard hold(lock);
    // Destroying a game joins its verifier's thread. That may be done under `lock` because the
    // verifier's callbacks never take it.
    games.clear();
}

// Gives a name the right to one live game, or says why not. The limit on the address comes first,
// so a request with a bad name or a wrong key uses up an attempt as well.
Response Live::ticket(const std::string& rawname, const std::string& key, const std::string& prefix)
{
    if (const int wait = limits.submission(prefix))
        return later(http::status::too_many_requests,
                     "too many live games asked for from this address; try again in " + std::to_string(wait) + " s", wait);
    std::string problem;
    const auto name = cleanname(rawname, problem);
    if (!name)
        return refusal(http::status::bad_request, problem);
    // A key is made before it is known whether the name is new. The store gets only hashes, of
    // this key and of the one the caller showed, so the text itself exists nowhere but here.
    const std::string fresh = newkey();
    const std::uint64_t generator = dealt();
    const std::int64_t expires = std::time(nullptr) + settings.ticketlife.count();
    TicketRequest t{*name,
                    skeleton(*name),
                    key.empty() ? "" : sha256hex(key),
                    sha256hex(fresh),
                    prefix,
                    hex16(generator),
                    expires,
                    settings.playing,
                    settings.playingshare,
                    settings.ticketsperminute};
    const Ticketed ticketed = pool.take()->ticket(t);
    switch (ticketed.outcome) {
    case Ticketed::issued:
        break;
    case Ticketed::unauthorized: {
        auto r = refusal(http::status::unauthorized,
                         key.empty() ? "the name is taken: its games need its key" : "the key is not this name's");
        r.set(http::field::www_authenticate, "Bearer");
        return r;
    }
    case Ticketed::streaming:
        return refusal(http::status::conflict, "a game of this name is being played live; end it first");
    case Ticketed::sharefull:
        return later(http::status::too_many_requests,
                     "this address or name has its share of live games; try again in a minute", 60);
    case Ticketed::full:
        return later(http::status::service_unavailable, "the server has as many live games as it can take; try again later",
                     60);
    }
    const std::string id = std::to_string(ticketed.id);
    json j = {{"id", ticketed.id},
              {"generator", t.generator},
              {"expires", isotime(expires)},
              {"stream", "/api/v1/live/" + id + "/stream"},
              {"watch", "/play/?live=" + id}};
    // Told only when the name was new, and this once: from its hash it could not be told again.
    if (ticketed.newplayer)
        j["key"] = fresh;
    return jsonresponse(http::status::created, j);
}

Response Live::state(std::int64_t id)
{
    const auto record = pool.take()->live(id);
    if (!record)
        return refusal(http::status::not_found, "no such live game");
    json j = {{"id", record->id}, {"name", record->name}, {"state", record->status}};
    // Left out while it is 0, which is what a game refused or abandoned is stored with.
    if (record->game)
        j["game"] = record->game;
    if (!record->reason.empty())
        j["reason"] = record->reason;
    return jsonresponse(http::status::ok, j);
}

// Builds a game again from the messages in the store, by the same steps that catch up with another
// server. It needs no lock, since nobody else can reach the game until find() puts it in the map.
std::shared_ptr<Live::Game> Live::load(std::int64_t id, std::string& error)
{
    auto game = std::make_shared<Game>();
    const auto store = pool.take();
    const auto record = store->live(id);
    if (!record) {
        error = "no such live game";
        return nullptr;
    }
    game->record = *record;
    for (const auto& m : store->livemessages(id))
        absorb(*game, m);
    // Only a game still being played needs a live verifier. One without messages gets its verifier
    // from spread(), with its first.
    if (game->record.status == "playing" && !game->kept.empty())
        verify(game);
    return game;
}

// Takes in a message the store already holds: adds it to the stream, notes its arrival and appends
// it to `kept`. The messages must come in order, from the first one not yet taken. One that no
// longer fits throws, as the game cannot be continued without it.
Kept Live::absorb(Game& game, const LiveMessage& m)
{
    std::string error;
    const auto message = live::readmessage(m.bytes, error);
    if (!message || !(error = game.stream.add(*message)).empty())
        throw std::runtime_error("live game " + std::to_string(m.live) + "'s message " + std::to_string(m.seq) +
                                 " no longer reads: " + error);
    if (std::holds_alternative<live::Start>(*message))
        game.start = m.arrived;
    // Each kept hash stands for one second of play, so 3 hashes held after this piece mean 180
    // frames. The time in the background is not known from the message; endgame() fills it in from
    // the verifier's progress.
    if (std::holds_alternative<live::Piece>(*message))
        game.pieces.push_back({m.arrived, game.stream.keptheld() * framerate, 0});
    if (const auto* e = std::get_if<live::End>(&*message))
        game.end = {m.arrived, e->frames, 0};
    // The next number expected, so after message 4 it is 5.
    game.taken = m.seq + 1;
    game.kept.push_back(std::make_shared<const std::vector<std::uint8_t>>(m.bytes));
    return game.kept.back();
}

// Hears which messages were added to the store and reads those this server lacks. If listening
// fails, it drops the connection, waits a second and makes a new one; only the first of a run of
// failures is logged.
void Live::listen()
{
    std::unique_ptr<Announcements> announcements;
    bool failing = false;
    for (;;) {
        {
            std::lock_guard hold(queuelock);
            if (stopping)
                return;
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> announced;
        try {
            if (!announcements)
                announcements = listenlive(db);
            // With nothing to listen to, the thread simply ends.
            if (!announcements)
                return;
            announced = announcements->next(std::chrono::milliseconds(250));
            failing = false;
        } catch (const std::exception& fault) {
            if (!failing)
                std::fprintf(stderr, "live: listening for other servers' messages: %s; trying again\n", fault.what());
            failing = true;
            announcements.reset();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        // A set, so that several messages announced for one game cost one reading. This server's
        // own messages are announced as well, and are passed over because take() raised `taken`
        // before queueing them: with `taken` at 5, an announcement of message 4 is skipped and one
        // of 5 is followed.
        std::set<std::int64_t> behind;
        {
            std::lock_guard hold(lock);
            for (const auto& [id, seq] : announced)
                if (const auto found = games.find(id); found != games.end() && found->second->taken <= seq)
                    behind.insert(id);
        }
        // Done after `lock` is released, because catchup() takes it itself and reads the store in
        // between.
        for (const std::int64_t id : behind) {
            try {
                catchup(id);
            } catch (const std::exception& fault) {
                std::fprintf(stderr, "live game %lld: %s\n", static_cast<long long>(id), fault.what());
            }
        }
    }
}

// Passes a kept message on; called with `lock` held. The message must already be in the game's
// `kept`, because a game without a verifier gets one here, and verify() feeds it from `kept` and
// not from this argument.
void Live::spread(const std::shared_ptr<Game>& game, const Kept& message)
{
    if (game->verifier)
        game->verifier->feed(*message);
    else
        verify(game);
    for (const auto& watcher : game->watchers)
        watcher->send(message, false);
}

// Reads from the store the messages after those held here. The store is read without `lock`, so
// that a slow query does not stop the other games, and the result counts only if `taken` has not
// moved meanwhile; otherwise the same message could be added to the stream twice.
void Live::catchup(std::int64_t id)
{
    std::shared_ptr<Game> game;
    std::int64_t from = 0;
    {
        std::lock_guard hold(lock);
        const auto found = games.find(id);
        if (found == games.end())
            return;
        game = found->second;
        from = game->taken;
    }
    const auto messages = pool.take()->livemessages(id, from);
    std::lock_guard hold(lock);
    // Taken meanwhile, by a player who came here, or by the last catching up.
    if (game->taken != from)
        return;
    for (const auto& m : messages)
        spread(game, absorb(*game, m));
    settle(game);
}

void Live::verify(const std::shared_ptr<Game>& game)
{
    // The callbacks come on the verifier's own thread, which the game's end
    // joins: they reach the game by its address, and take no lock but its own
    // and the referee's queue's.
    Game* const g = game.get();
    // Weak, since the game owns the verifier and with it this callback: a shared pointer here
    // would keep the game alive for ever.
    const std::weak_ptr<Game> weak = game;
    game->verifier = std::make_unique<LiveVerifier>(
        game->record.id, verifierlimits,
        [g](const LiveVerifier::Progress& p) {
            std::lock_guard hold(g->played);
            g->progress.push_back(p);
        },
        [this, g, weak](const Verdict& v) {
            {
                std::lock_guard hold(g->played);
                g->verdict = v;
            }
            // Only a refusal needs the referee at once, to stop a game still being played. A good
            // verdict waits in the game until endgame() looks for it.
            if (!v.verified) {
                std::lock_guard hold(queuelock);
                refused.push_back(weak);
            }
        });
    // Catches the new verifier up with everything kept so far; later messages reach it through
    // spread().
    for (const auto& message : game->kept)
        game->verifier->feed(*message);
}

// Gives the game from memory, or reads it from the store. Takes `lock` itself, so the caller must
// not hold it.
std::shared_ptr<Live::Game> Live::find(std::int64_t id, std::string& error)
{
    {
        std::lock_guard hold(lock);
        if (const auto found = games.find(id); found != games.end())
            return found->second;
    }
    auto loaded = load(id, error);
    if (!loaded)
        return nullptr;
    std::lock_guard hold(lock);
    // Two callers may have loaded the same game at once. emplace keeps the one that came first and
    // both get that one, so a game has a single stream and a single verifier here.
    return games.emplace(id, loaded).first->second;
}

// Answers a refusal, and drops the game if it was only loaded to be refused. The caller must have
// released `lock`.
std::optional<Live::Refusal> Live::refuse(const std::shared_ptr<Game>& game, std::string sentence)
{
    std::lock_guard hold(lock);
    if (game->idle())
        forget(game);
    return Refusal{closes::policy, std::move(sentence)};
}

// Hands a finished game to the referee once; called with `lock` held. It does nothing until the
// end has arrived and every message taken is in the store, and `closing` stops a second call from
// queueing the game again. That flag also makes idle() false, so the game stays in memory when its
// player leaves before the verdict.
void Live::settle(const std::shared_ptr<Game>& game)
{
    if (!game->stream.ended() || game->keeping || game->closing)
        return;
    game->closing = true;
    game->closed = std::chrono::steady_clock::now();
    // A game already marked "ended" has its replay in the store and only waits for the verdict;
    // any other has to be submitted first.
    std::lock_guard tell(queuelock);
    (game->record.status == "ended" ? told : ending).push_back(game);
}

// Makes a connection the game's player. The key is checked before the ticket is used, so that a
// wrong key cannot spend it, and the record is copied so that the store can be asked without
// holding `lock`.
std::optional<Live::Refusal> Live::join(std::int64_t id, const std::string& key,
                                        const std::shared_ptr<Connection>& connection)
{
    std::string error;
    const auto game = find(id, error);
    if (!game)
        return Refusal{closes::policy, error};
    std::unique_lock hold(lock);
    const LiveRecord record = game->record;
    hold.unlock();
    if (sha256hex(key) != record.keyhash)
        return refuse(game, "the key is not this game's player's");
    // The store decides whether the ticket still holds, so two joins with one ticket cannot both
    // start the game.
    if (record.status == "ticket" && !pool.take()->startlive(id))
        return refuse(game, "the ticket has run out or was used; ask for a new one");
    if (record.status == "replaced")
        return refuse(game, "the ticket was replaced by a newer one");
    if (record.status == "abandoned" || record.status == "refused")
        return refuse(game, "the game was " + record.status + ": " + record.reason);
    hold.lock();
    // Only a ticket becomes a game being played: the status may have changed while `lock` was
    // released.
    if (game->record.status == "ticket")
        game->record.status = "playing";
    // The held point is what the store holds: messages on their way to it
    // are kept first.
    kept.wait(hold, [&] { return game->keeping == 0; });
    // The older connection is told to close, and its leave() will change nothing, because the
    // game's player is by then another one.
    if (game->player && game->player != connection)
        game->player->close(closes::policy, "replaced by a newer connection");
    game->player = connection;
    connection->send(heldtext(game->stream));
    // A game whose end was kept before this server started (or before the
    // game was read again) is stored, or its verdict told, from here.
    settle(game);
    return std::nullopt;
}

// Adds a watcher, who first gets everything kept so far. Sending that and joining the list happen
// under one hold of `lock`, so no message kept meanwhile is missed or sent twice.
std::optional<Live::Refusal> Live::watch(std::int64_t id, const std::shared_ptr<Connection>& connection)
{
    std::string error;
    const auto game = find(id, error);
    if (!game)
        return Refusal{closes::policy, error};
    std::lock_guard hold(lock);
    const std::string& status = game->record.status;
    connection->send(json{{"name", game->record.name}, {"id", id}, {"state", status}}.dump());
    for (const auto& message : game->kept)
        connection->send(message, true);
    // These games have no more to come, so the watcher is let go at once. One that is "ended" is
    // not among them: its watcher stays for the verdict, which settle() sees to.
    if (status == "replaced" || status == "abandoned" || status == "refused") {
        connection->close(closes::normal, "");
        if (game->idle())
            forget(game);
        return std::nullopt;
    }
    game->watchers.push_back(connection);
    settle(game);
    return std::nullopt;
}

// Lists the games under way, the one started first at the top. Frames, wave and score are those
// the live verifier has reached, not what the player claims, so they may trail the messages
// received.
std::vector<Playing> Live::playing()
{
    std::vector<Playing> list;
    {
        std::lock_guard hold(lock);
        for (const auto& [id, game] : games)
            if (game->record.status == "playing" && game->stream.started() && !game->stream.ended()) {
                std::lock_guard played(game->played);
                const auto now = game->progress.empty() ? LiveVerifier::Progress() : game->progress.back();
                list.push_back({id, game->record.name, now.frames, now.wave, now.score, game->start / 1000,
                                game->watchers.size()});
            }
    }
    std::ranges::sort(list, [](const Playing& a, const Playing& b) { return a.started < b.started; });
    return list;
}

// Checks one message from the player and queues it for the store. Nothing is acknowledged here:
// the answer goes out from journal() once the message is kept. Each check comes before the game is
// changed, so a refused message leaves its counts and times as they were.
std::optional<Live::Refusal> Live::take(std::int64_t id, const std::shared_ptr<Connection>& connection,
                                        std::span<const std::uint8_t> bytes)
{
    std::string error;
    const auto message = live::readmessage(bytes, error);
    if (!message)
        return Refusal{closes::policy, error};
    // Read before waiting for `lock`, so that a busy server does not make the message look late.
    const std::int64_t arrived = millinow();
    std::lock_guard hold(lock);
    const auto found = games.find(id);
    // A game that is no longer in memory is answered in the same way as one that another
    // connection has taken over.
    if (found == games.end() || found->second->player != connection)
        return Refusal{closes::policy, "replaced by a newer connection"};
    Game& game = *found->second;
    if (game.record.status != "playing")
        return Refusal{closes::policy, "the game has ended"};
    // Keeps the player from choosing the random numbers: the start must carry the state the ticket
    // dealt.
    if (const auto* s = std::get_if<live::Start>(&*message); s && hex16(s->state.rng) != game.record.generator)
        return Refusal{closes::policy, "the start's generator is not the one this game's ticket dealt"};
    const auto* piece = std::get_if<live::Piece>(&*message);
    // The frames reached with this piece, at one hash a second: 10 held and 2 new make 720.
    const std::int64_t frames = piece ? (game.stream.keptheld() + std::int64_t(piece->kept.size())) * framerate : 0;
    // Those 720 frames are 12000 ms of play, so with the 2000 ms of grace the piece is refused if
    // it comes less than 10000 ms after the start. Time in the background is not known yet and
    // could only make the play longer.
    if (piece && game.stream.started() && frames * 1000 / framerate > arrived - game.start + aheadmost)
        return Refusal{closes::policy, "frames arrived faster than they can be played"};
    if (error = game.stream.add(*message); !error.empty())
        return Refusal{closes::policy, error};
    const bool end = std::holds_alternative<live::End>(*message);
    if (std::holds_alternative<live::Start>(*message))
        game.start = arrived;
    if (piece)
        game.pieces.push_back({arrived, frames, 0});
    if (end)
        game.end = {arrived, std::get<live::End>(*message).frames, 0};
    // Lowered again by journal(). While it is above 0 the game stays in memory, join() waits and
    // settle() holds back.
    ++game.keeping;
    Entry entry{found->second, LiveMessage{id, game.taken++, arrived, {bytes.begin(), bytes.end()}},
                heldtext(game.stream), end};
    {
        // Queued while `lock` is still held, so that the entries of a game stand in the queue in
        // the order of their numbers.
        std::lock_guard keep(queuelock);
        queue.push_back(std::move(entry));
    }
    // The journal and the referee wait on the same condition. Waking just one could wake the
    // referee, which goes back to sleep, and leave the message lying.
    queued.notify_all();
    return std::nullopt;
}

// Takes a closed connection out of its game, whether it played or watched. The pointers are
// compared, so a player who was replaced does not remove the one who came after. A game with
// messages still on their way to the store stays until journal() has dealt with them.
void Live::leave(std::int64_t id, const Connection* connection)
{
    std::lock_guard hold(lock);
    const auto found = games.find(id);
    if (found == games.end())
        return;
    Game& game = *found->second;
    if (game.player.get() == connection)
        game.player.reset();
    std::erase_if(game.watchers, [&](const auto& w) { return w.get() == connection; });
    if (game.idle())
        games.erase(found);
}

// Drops the game from the map; called with `lock` held. The id may by now belong to another copy,
// read again from the store, and that one must stay.
void Live::forget(const std::shared_ptr<Game>& game)
{
    const auto found = games.find(game->record.id);
    if (found != games.end() && found->second == game)
        games.erase(found);
}

// Keeps the messages taken, many in one transaction, and acknowledges each
// once kept. Should the transaction fail, each is kept alone: a message
// another server kept first (a player who moved) fails only its own game.
void Live::journal()
{
    for (;;) {
        std::vector<Entry> batch;
        {
            std::unique_lock hold(queuelock);
            // When stopping, the loop still goes round until the queue is empty, so messages
            // already taken are not lost.
            queued.wait(hold, [&] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            // Takes the whole queue at once, so that players are held up only for the swap and not
            // for the writing.
            batch.swap(queue);
        }
        const auto keep = [&](std::span<const Entry> entries) {
            std::vector<LiveMessage> messages;
            for (const auto& e : entries)
                messages.push_back(e.message);
            pool.take()->keeplive(messages);
        };
        std::vector<bool> keptone(batch.size(), true);
        try {
            keep(batch);
        } catch (const std::exception& fault) {
            std::fprintf(stderr, "live: %s; keeping each message alone\n", fault.what());
            for (std::size_t i = 0; i < batch.size(); ++i) {
                try {
                    keep(std::span(batch).subspan(i, 1));
                } catch (const std::exception&) {
                    keptone[i] = false;
                }
            }
        }
        // Taken only after the store is done, so that games go on while a batch is written.
        std::lock_guard hold(lock);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto& game = batch[i].game;
            --game->keeping;
            if (!keptone[i]) {
                // What this server holds of the game is no longer the store's:
                // it is read again when its player or watchers connect again.
                if (game->player)
                    game->watchers.push_back(std::move(game->player));
                for (const auto& connection : game->watchers)
                    connection->close(closes::fault, "the server could not keep a message; connect again");
                game->watchers.clear();
                forget(game);
                continue;
            }
            // This text was made when the message was taken. The stream may since have grown by
            // messages not yet kept, and the player must not be told of those, or it could let go
            // of what the store lacks.
            if (game->player)
                game->player->send(batch[i].held);
            auto message = std::make_shared<const std::vector<std::uint8_t>>(std::move(batch[i].message.bytes));
            game->kept.push_back(message);
            spread(game, message);
            if (batch[i].end)
                settle(game);
            // The player may have left while the message was being kept; leave() then could not
            // drop the game.
            if (game->idle())
                forget(game);
        }
        // Wakes a join() that waits for its game to have nothing left to keep.
        kept.notify_all();
    }
}

// Stores the games whose end was kept, tells their verdicts once played,
// and ends the games abandoned.
void Live::referee()
{
    auto swept = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<std::shared_ptr<Game>> ended;
        std::vector<std::weak_ptr<Game>> refusing;
        {
            std::unique_lock hold(queuelock);
            // Only stopping ends this wait early, so the lists are looked through about five times
            // a second.
            queued.wait_for(hold, std::chrono::milliseconds(200), [&] { return stopping; });
            if (stopping)
                return;
            ended.swap(ending);
            refusing.swap(refused);
            // `awaiting` is this thread's own, and needs no lock once the games from `told` have
            // been added.
            awaiting.insert(awaiting.end(), told.begin(), told.end());
            told.clear();
        }
        try {
            for (const auto& weak : refusing)
                if (const auto game = weak.lock())
                    endrefused(game);
            // endgame() gives false for a game whose verifier is still playing; those that remain
            // go back into `ending` for the next turn.
            std::erase_if(ended, [&](const auto& game) { return endgame(game); });
            if (!ended.empty()) {
                std::lock_guard hold(queuelock);
                ending.insert(ending.end(), ended.begin(), ended.end());
            }
            std::erase_if(awaiting, [&](const auto& game) { return tellverdict(game); });
            if (std::chrono::steady_clock::now() - swept > std::chrono::seconds(10)) {
                // Set before the sweep, so that a sweep that fails is not tried again for another
                // 10 seconds either.
                swept = std::chrono::steady_clock::now();
                abandon();
            }
        } catch (const std::exception& fault) {
            std::fprintf(stderr, "live: %s\n", fault.what());
            std::lock_guard hold(queuelock);
            ending.insert(ending.end(), ended.begin(), ended.end());
        }
    }
}

// Submits a finished game's replay and marks the game ended, or gives false when it is too early.
// The store is written before the game in memory, so after a failure in between the status is
// unchanged and the game can be submitted again.
bool Live::endgame(const std::shared_ptr<Game>& game)
{
    std::vector<LiveVerifier::Progress> progress;
    {
        std::lock_guard hold(game->played);
        // Its live verifier has played all but the last moments by its end:
        // what it says of them is waited for a while, not for ever.
        if (!game->verdict && std::chrono::steady_clock::now() - game->closed < std::chrono::seconds(30))
            return false;
        // Copied, so that `played` is free again before `lock` is taken below: playing() takes
        // them in the other order.
        progress = game->progress;
    }
    Submission s;
    {
        std::lock_guard hold(lock);
        // The frames and the time in the background of each piece, as the
        // verifier played them; counted from the kept hashes where it did not.
        auto pieces = game->pieces;
        auto end = game->end;
        // Frames and background come from the verifier, the arrival time stays this server's own.
        // Where the verifier got through only 8 of 10 pieces, the last two keep the count from
        // their hashes, with no time in the background.
        for (std::size_t i = 0; i < std::min(pieces.size(), progress.size()); ++i)
            pieces[i] = {pieces[i].arrived, progress[i].frames, progress[i].backgroundms};
        // The time in the background is a total since the start, so the last one reported holds
        // for the whole game.
        if (!progress.empty())
            end.background = progress.back().backgroundms;
        const Replay replay = game->stream.replay();
        s.replay = writereplay(replay);
        s.build = replay.build;
        s.score = replay.score;
        s.frames = replay.frames;
        s.name = game->record.name;
        s.keyhash = game->record.keyhash;
        s.attested = attest(game->start, pieces, end);
    }
    s.skeleton = skeleton(s.name);
    s.sha256 = sha256hex(s.replay);
    s.playhash = playhash(s.replay);
    s.prefix = "live";
    // Its place was taken when its ticket was given.
    s.queuelimit = s.sharelimit = std::numeric_limits<std::int64_t>::max();
    const auto store = pool.take();
    const Accepted accepted = store->submit(s);
    // A replay already in the store counts as taken: that is what a second try finds when the
    // first failed after submitting.
    if (accepted.outcome != Accepted::stored && accepted.outcome != Accepted::duplicate)
        throw std::runtime_error("live game " + std::to_string(game->record.id) + "'s replay was not taken");
    if (accepted.outcome == Accepted::stored)
        stored();
    store->endlive(game->record.id, "ended", accepted.id, "");
    std::lock_guard hold(lock);
    game->record.status = "ended";
    game->record.game = accepted.id;
    awaiting.push_back(game);
    return true;
}

// Ends a game that its verifier refused while it was still being played. The player and the
// watchers are told at once and the game is dropped from memory.
void Live::endrefused(const std::shared_ptr<Game>& game)
{
    std::string reason;
    {
        std::lock_guard hold(game->played);
        // There is a verdict to read, because verify() sets it before it puts the game in
        // `refused`.
        reason = game->verdict->reason;
    }
    // A verifier this server could not start says nothing of the game: the
    // queue plays it at its end.
    if (reason.starts_with("the verifier could not"))
        return;
    {
        std::lock_guard hold(lock);
        // A game whose end has already arrived is left to endgame(), which submits it all the
        // same.
        if (game->stream.ended() || game->record.status != "playing")
            return;
    }
    pool.take()->endlive(game->record.id, "refused", 0, reason);
    std::fprintf(stderr, "live game %lld refused: %s\n", static_cast<long long>(game->record.id), reason.c_str());
    std::lock_guard hold(lock);
    game->record.status = "refused";
    game->record.reason = reason;
    if (game->player)
        game->player->close(closes::policy, "the game was refused: " + reason);
    game->player.reset();
    for (const auto& watcher : game->watchers) {
        watcher->send(json{{"verdict", "refused"}, {"reason", reason}, {"live", false}}.dump());
        watcher->close(closes::normal, "");
    }
    game->watchers.clear();
    forget(game);
}

// Tells everyone connected how the submitted game was judged, or gives false while it is still
// queued, so that the referee asks again at its next turn. If the store no longer has the game, it
// is told as refused.
bool Live::tellverdict(const std::shared_ptr<Game>& game)
{
    const auto store = pool.take();
    const auto record = store->game(game->record.game);
    if (record && record->status == "queued")
        return false;
    json verdict = {{"verdict", record ? record->status : "refused"}, {"id", game->record.game}};
    if (record) {
        verdict["wave"] = record->wave ? json(*record->wave) : json(nullptr);
        const auto standing = store->standing(skeleton(record->name));
        // The rank is told only when the name's standing rests on this very game; if it rests on
        // another one, the rank is null.
        verdict["rank"] = standing && standing->game == record->id ? json(standing->rank) : json(nullptr);
        verdict["live"] = record->attested && record->attested->live;
        if (record->status == "refused")
            verdict["reason"] = record->reason;
        if (record->attested && !record->attested->live)
            verdict["why"] = record->attested->why;
    }
    std::lock_guard hold(lock);
    game->closing = false;
    game->record.status = "ended";
    // The player gets the same verdict and the same close as the watchers.
    if (game->player)
        game->watchers.push_back(std::move(game->player));
    for (const auto& watcher : game->watchers) {
        watcher->send(verdict.dump());
        watcher->close(closes::normal, "");
    }
    game->watchers.clear();
    forget(game);
    return true;
}

// Ends the games that have had no message for too long. The store names them, so this also reaches
// games that nobody has connected to since this server started.
void Live::abandon()
{
    const auto store = pool.take();
    for (const std::int64_t id : store->stalelive(millinow() - settings.abandoned.count() * 1000)) {
        std::shared_ptr<Game> game;
        {
            std::lock_guard hold(lock);
            if (const auto found = games.find(id); found != games.end()) {
                game = found->second;
                // Out of the map first: a message that still comes is then refused by take(),
                // which no longer finds the game.
                games.erase(found);
            }
        }
        const auto wait = settings.abandoned.count();
        // Whole minutes are told as minutes: 120 gives "2 minutes", 90 gives "90 s".
        std::string reason = "no message arrived for " + (wait % 60 ? std::to_string(wait) + " s"
                                                                    : std::to_string(wait / 60) + " minutes");
        if (game) {
            // How far its live verifier found it played as recorded.
            std::lock_guard hold(game->played);
            if (!game->verdict && !game->progress.empty())
                reason += "; it played as recorded to frame " + std::to_string(game->progress.back().frames);
        }
        store->endlive(id, "abandoned", 0, reason);
        std::fprintf(stderr, "live game %lld abandoned: %s\n", static_cast<long long>(id), reason.c_str());
        // A game not held here has no connections on this server to close.
        if (!game)
            continue;
        std::lock_guard hold(lock);
        game->record.status = "abandoned";
        if (game->player)
            game->player->close(closes::policy, "the game was abandoned: " + reason);
        for (const auto& watcher : game->watchers)
            watcher->close(closes::normal, "");
        game->player.reset();
        game->watchers.clear();
    }
}

} // namespace hall
