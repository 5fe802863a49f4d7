// The store in PostgreSQL, for several servers on one database, on one
// machine or many. They share the one queue through it alone: a worker claims
// the oldest free game with SELECT ... FOR UPDATE SKIP LOCKED and a lease in
// the database's own clock, so two servers never claim the same game at once,
// and a game whose worker died is claimed again once its lease has run out.
// Each connection is used by one thread at a time (the server keeps a pool).
#include <libpq-fe.h>

#include <poll.h>

#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "server/store.h"

namespace hall {
namespace {

// The database's time, in whole seconds since 1970 (rounded down, as
// SQLite's and this server's clocks count them).
#define NOW "floor(extract(epoch from now()))::bigint"


// Made by the first server to start; the lock keeps two from making it at
// once, and the tables' notices that they are there already are not wanted.
constexpr const char* schema = R"(
SET client_min_messages = warning;
SELECT pg_advisory_xact_lock(1970519);
CREATE TABLE IF NOT EXISTS players (
    id bigserial PRIMARY KEY,
    name text NOT NULL,
    -- The name's skeleton (server/names.h); the column is named for an older rule.
    folded text NOT NULL UNIQUE,
    keyhash text NOT NULL,
    created bigint NOT NULL);
CREATE TABLE IF NOT EXISTS games (
    id bigserial PRIMARY KEY,
    player bigint NOT NULL REFERENCES players(id),
    sha256 text NOT NULL UNIQUE,
    build text NOT NULL,
    score integer NOT NULL,
    frames bigint NOT NULL,
    submitted bigint NOT NULL,
    status text NOT NULL DEFAULT 'queued',
    wave integer,
    reason text,
    lease bigint,
    leaseuntil bigint NOT NULL DEFAULT 0,
    prefix text NOT NULL DEFAULT '',
    replay bytea NOT NULL);
DO $$ BEGIN
    -- A database made before games kept their sender's prefix gets the column.
    IF NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = 'games'::regclass AND attname = 'prefix') THEN
        ALTER TABLE games ADD COLUMN prefix text NOT NULL DEFAULT '';
    END IF;
    -- Replays kept uncompressed, so that a piece of one is read alone.
    IF (SELECT attstorage FROM pg_attribute WHERE attrelid = 'games'::regclass AND attname = 'replay') <> 'e' THEN
        ALTER TABLE games ALTER COLUMN replay SET STORAGE EXTERNAL;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_name = 'games' AND column_name = 'playhash')
    THEN ALTER TABLE games ADD COLUMN playhash text;
    END IF;
    -- Claims of a game that ended without a verdict, for a database made before they were counted.
    IF NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = 'games'::regclass AND attname = 'tries') THEN
        ALTER TABLE games ADD COLUMN tries integer NOT NULL DEFAULT 0;
    END IF;
    -- A game streamed live: whether it kept its pace, and how.
    IF NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = 'games'::regclass AND attname = 'live') THEN
        ALTER TABLE games ADD COLUMN live integer, ADD COLUMN wall bigint, ADD COLUMN background bigint,
            ADD COLUMN gap bigint, ADD COLUMN why text;
    END IF;
    -- A ranking made before it held what the board shows of each best game, and when it changed, is made again.
    IF to_regclass('best') IS NOT NULL
       AND NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = to_regclass('best') AND attname = 'changed') THEN
        DROP TABLE best;
    END IF;
END $$;
)";

// A statement written for both stores, its ?s numbered as PostgreSQL's $1, $2...
std::string numbered(const std::string& text)
{
    std::string out;
    int mark = 0;
    for (const char c : text) {
        if (c == '?')
            out.append(1, '$').append(std::to_string(++mark));
        else
            out += c;
    }
    return out;
}

// Every statement, prepared once per connection under its index as name.
enum Name {
    held, lockplay, findplayer, waiting, waitingfrom, waitingfor, addplayer, addgame, gamebyid, replaylength,
    replaybytes, bestfrom, bestafter, allfrom, allafter, playergames, recentgames, playerstanding, queuestate,
    claimnext, renewlease, result, countchange, keepbest, keeprank, handback, playedgames, rankingmissing, rankall,
    changedbest, ranksmissing, rankeveryone, playerranks, unhashed, sethash, everyplayer, setkey, playingfor, playing,
    playingfrom, ticketsfor, voidtickets, addlive, livebyid, uselive, addmessage, lastmessage, messagesof, closelive,
    stale, liveboard, announce, count
};
const std::string texts[count] = {
    numbered(shared::samegame),
    // Two servers given the same play at once store it once: the second waits here for the first's commit.
    "SELECT pg_advisory_xact_lock(hashtext($1))",
    "SELECT id, keyhash, name FROM players WHERE folded = $1",
    "SELECT count(*) FROM games WHERE status = 'queued'",
    "SELECT count(*) FROM games WHERE status = 'queued' AND prefix = $1",
    "SELECT count(*) FROM games WHERE status = 'queued' AND player = $1",
    "INSERT INTO players (name, folded, keyhash, created) VALUES ($1, $2, $3, " NOW ")"
    " ON CONFLICT (folded) DO NOTHING RETURNING id",
    "INSERT INTO games (player, sha256, playhash, replay, build, score, frames, submitted, prefix, live, wall,"
    " background, gap, why) VALUES ($1, $2, $3, $4, $5, $6, $7, " NOW ", $8, nullif($9, -1), $10, $11, $12,"
    " nullif($13, '')) RETURNING id",
    selectgames("WHERE g.id = $1"),
    "SELECT octet_length(replay) FROM games WHERE id = $1",
    // substring() of a bytea stored out of line, uncompressed, reads the piece's chunks alone.
    "SELECT substring(replay from $2 for $3) FROM games WHERE id = $1",
    numbered(boardquery(false, false)),
    numbered(boardquery(false, true)),
    numbered(boardquery(true, false)),
    numbered(boardquery(true, true)),
    selectgames("WHERE p.folded = $1 ORDER BY g.id DESC LIMIT $2"),
    selectgames("WHERE g.status = 'verified' ORDER BY g.id DESC LIMIT $1"),
    numbered(shared::standing),
    "SELECT count(*), coalesce(min(submitted), 0) FROM games WHERE status = 'queued'",
    "UPDATE games SET lease = $1, leaseuntil = " NOW " + $2, tries = tries + 1 WHERE id = (SELECT id FROM games"
    " WHERE status = 'queued' AND leaseuntil < " NOW " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
    " RETURNING id::text, replay, tries::text",
    "UPDATE games SET leaseuntil = " NOW " + $1 WHERE id = $2 AND lease = $3 AND status = 'queued'",
    "UPDATE games SET status = $1, wave = $2, reason = nullif($3, ''), lease = NULL, leaseuntil = 0"
    " WHERE id = $4 AND lease = $5 AND status = 'queued'",
    shared::countchange,
    numbered(shared::keepbest),
    numbered(hall::keeprank(NOW)),
    "UPDATE games SET lease = NULL, leaseuntil = 0, tries = tries - 1 WHERE id = $1 AND lease = $2"
    " AND status = 'queued'",
    numbered(playedquery()),
    shared::rankingmissing,
    shared::rankall,
    numbered(shared::bestsince),
    shared::ranksmissing,
    hall::rankeveryone(NOW),
    numbered(shared::playerranks),
    shared::unhashed,
    numbered(shared::sethash),
    "SELECT id, name, folded, keyhash FROM players ORDER BY id",
    "UPDATE players SET folded = $1 WHERE id = $2",
    numbered(shared::playingfor),
    shared::playing,
    numbered(shared::playingfrom),
    numbered(shared::ticketsfor),
    numbered(shared::voidtickets),
    "INSERT INTO live (player, generator, prefix, created, expires) VALUES ($1, $2, $3, " NOW ", $4) RETURNING id",
    numbered(shared::livebyid),
    numbered(shared::uselive),
    "INSERT INTO livemessages (live, seq, arrived, message) VALUES ($1, $2, $3, $4)",
    numbered(shared::lastmessage),
    numbered(shared::messagesof),
    numbered(shared::closelive),
    numbered(shared::stale),
    numbered(liveboardquery()),
    "SELECT pg_notify('quillorb_live', $1)",
};

// A value bound to a statement: text, or bytes sent as binary.
struct Value {
    Value(const std::string& s) : text(s) {}
    Value(std::int64_t n) : text(std::to_string(n)) {}
    Value(int n) : text(std::to_string(n)) {}
    Value(std::uint64_t n) : text(std::to_string(static_cast<std::int64_t>(n))) {}
    Value(const std::vector<std::uint8_t>& b) : bytes(&b) {}
    std::string text;
    const std::vector<std::uint8_t>* bytes = nullptr;
};

// A result, cleared when it goes.
struct Result {
    std::unique_ptr<PGresult, decltype(&PQclear)> r{nullptr, PQclear};
    int rows() const { return PQntuples(r.get()); }
    bool null(int row, int column) const { return PQgetisnull(r.get(), row, column); }
    std::string text(int row, int column) const
    {
        return std::string(PQgetvalue(r.get(), row, column), PQgetlength(r.get(), row, column));
    }
    std::int64_t integer(int row, int column) const { return std::stoll(text(row, column)); }
    std::vector<std::uint8_t> bytes(int row, int column) const
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r.get(), row, column));
        return std::vector<std::uint8_t>(p, p + PQgetlength(r.get(), row, column));
    }
    std::int64_t changed() const { return std::stoll(PQcmdTuples(r.get())); }
};

// One row of a result, read as the stores' shared code reads rows.
class ResultRow final : public Row {
public:
    ResultRow(const Result& result, int row) : result(result), row(row) {}
    bool null(int column) const override { return result.null(row, column); }
    std::int64_t integer(int column) const override { return result.integer(row, column); }
    std::string text(int column) const override { return result.text(row, column); }

private:
    const Result& result;
    const int row;
};

GameRecord gamerecord(const Result& r, int row) { return hall::gamerecord(ResultRow(r, row)); }

class PostgresStore final : public Store {
public:
    PostgresStore(const std::string& url, bool current) : db(PQconnectdb(url.c_str()), PQfinish)
    {
        if (PQstatus(db.get()) != CONNECTION_OK)
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(db.get())));
        // Every statement asks for a few rows along an index: compiling one
        // to machine code would cost more than running it, and the planner
        // does so for a plan it costs high (a page's, made for a LIMIT or an
        // OFFSET of unknown size, before it plans it for the values given).
        execute("SET jit = off");
        // Under the schema's lock, so that one server upgrades a database made by an earlier one.
        if (!current) {
            execute("BEGIN");
            execute(schema);
            execute(livetables("bigserial PRIMARY KEY", "bytea").c_str());
            execute(gameindexes);
        }
        if (!current) {
            upgrade();
            execute("COMMIT");
        }
    }

    Accepted submit(const Submission& s) override
    {
        Transaction transaction(*this);
        run(lockplay, {s.playhash});
        if (auto r = run(held, {s.playhash}); r.rows())
            return {Accepted::duplicate, r.integer(0, 0)};
        Accepted accepted;
        auto player = keyedplayer(s.skeleton, s.keyhash);
        if (player == 0)
            return {Accepted::unauthorized};
        if (run(waiting, {}).integer(0, 0) >= s.queuelimit)
            return {Accepted::queuefull};
        if (run(waitingfrom, {s.prefix}).integer(0, 0) >= s.sharelimit ||
            (player && run(waitingfor, {*player}).integer(0, 0) >= s.sharelimit))
            return {Accepted::sharefull};
        if (!player) {
            player = addnewplayer(s.name, s.skeleton, s.newkeyhash, s.keyhash, accepted.newplayer);
            if (player == 0)
                return {Accepted::unauthorized};
        }
        const auto& a = s.attested;
        const auto game = run(addgame, {*player, s.sha256, s.playhash, s.replay, s.build, s.score, s.frames, s.prefix,
                                        a ? int(a->live) : -1, a ? a->wall : 0, a ? a->background : 0, a ? a->gap : 0,
                                        a ? a->why : std::string()});
        accepted.id = game.integer(0, 0);
        transaction.commit();
        return accepted;
    }

    std::optional<GameRecord> game(std::int64_t id) override
    {
        const auto r = run(gamebyid, {id});
        return r.rows() ? std::optional(gamerecord(r, 0)) : std::nullopt;
    }

    std::optional<std::int64_t> replaysize(std::int64_t id) override
    {
        const auto r = run(replaylength, {id});
        return r.rows() ? std::optional(r.integer(0, 0)) : std::nullopt;
    }

    std::vector<std::uint8_t> replaypiece(std::int64_t id, std::int64_t offset, std::int64_t size) override
    {
        const auto r = run(replaybytes, {id, offset + 1, size}, true);
        return r.rows() ? r.bytes(0, 0) : std::vector<std::uint8_t>();
    }

    std::vector<GameRecord> scores(int limit, int offset, const std::optional<Place>& after, bool all) override
    {
        return records(after ? run(all ? allafter : bestafter, {after->score, after->score, after->id, limit})
                             : run(all ? allfrom : bestfrom, {limit, offset}));
    }

    std::vector<GameRecord> livescores(int limit, int offset) override
    {
        return records(run(liveboard, {limit, offset}));
    }

    std::optional<std::string> player(const std::string& skeleton, int limit, std::vector<GameRecord>& games) override
    {
        const auto found = run(findplayer, {skeleton});
        if (!found.rows())
            return std::nullopt;
        games = records(run(playergames, {skeleton, limit}));
        return found.text(0, 2);
    }

    std::vector<GameRecord> recent(int limit) override { return records(run(recentgames, {limit})); }

    std::vector<Best> bestsince(std::int64_t changed) override
    {
        const auto r = run(changedbest, {changed});
        std::vector<Best> found;
        for (int row = 0; row < r.rows(); ++row)
            found.push_back(bestrecord(ResultRow(r, row)));
        return found;
    }

    std::vector<RankPoint> ranks(const std::string& skeleton, int limit) override
    {
        const auto r = run(playerranks, {skeleton, limit});
        std::vector<RankPoint> points;
        for (int row = 0; row < r.rows(); ++row)
            points.push_back({r.integer(row, 0), r.integer(row, 1),
                              r.null(row, 2) ? std::nullopt : std::optional(r.integer(row, 2))});
        return points;
    }

    std::optional<Standing> standing(const std::string& skeleton) override
    {
        const auto r = run(playerstanding, {skeleton});
        if (!r.rows())
            return std::nullopt;
        return Standing{r.integer(0, 0), r.integer(0, 1)};
    }

    std::optional<std::string> keyhash(const std::string& skeleton) override
    {
        const auto found = run(findplayer, {skeleton});
        if (!found.rows())
            return std::nullopt;
        return found.text(0, 1);
    }

    QueueState queue() override
    {
        const auto r = run(queuestate, {});
        return {r.integer(0, 0), r.integer(0, 1)};
    }

    std::optional<Job> claim(int seconds) override
    {
        const std::uint64_t lease = leasetoken();
        // The id comes back as text in the binary result, so it reads as it is.
        const auto r = run(claimnext, {lease, seconds}, true);
        if (!r.rows())
            return std::nullopt;
        return Job{r.integer(0, 0), lease, r.bytes(0, 1), int(r.integer(0, 2))};
    }

    bool renew(const Job& job, int seconds) override
    {
        return run(renewlease, {seconds, job.id, job.lease}).changed() == 1;
    }

    bool finish(const Job& job, const Verdict& v) override
    {
        Transaction transaction(*this);
        const std::string status = v.verified ? "verified" : "refused";
        const bool ours = run(result, {status, v.wave, v.reason, job.id, job.lease}).changed() == 1;
        if (ours) {
            if (v.verified)
                run(countchange, {});
            run(keepbest, {job.id});
            run(keeprank, {job.id});
        }
        transaction.commit();
        return ours;
    }

    void release(const Job& job) override { run(handback, {job.id, job.lease}); }

    std::vector<GameRecord> played(std::int64_t after, int limit) override
    {
        return records(run(playedgames, {after, limit}));
    }

    Ticketed ticket(const TicketRequest& t) override
    {
        Transaction transaction(*this);
        // One ticket at a time for a name, whichever server is asked.
        run(lockplay, {t.skeleton});
        Ticketed ticketed;
        auto player = keyedplayer(t.skeleton, t.keyhash);
        if (player == 0)
            return {Ticketed::unauthorized};
        if (player && run(playingfor, {*player}).integer(0, 0))
            return {Ticketed::streaming};
        if (player && run(ticketsfor, {*player, millinow() / 1000 - 60}).integer(0, 0) >= t.perminute)
            return {Ticketed::sharefull};
        if (run(playing, {}).integer(0, 0) >= t.playinglimit)
            return {Ticketed::full};
        if (run(playingfrom, {t.prefix}).integer(0, 0) >= t.sharelimit)
            return {Ticketed::sharefull};
        if (!player) {
            player = addnewplayer(t.name, t.skeleton, t.newkeyhash, t.keyhash, ticketed.newplayer);
            if (player == 0)
                return {Ticketed::unauthorized};
        }
        run(voidtickets, {*player});
        ticketed.id = run(addlive, {*player, t.generator, t.prefix, t.expires}).integer(0, 0);
        transaction.commit();
        return ticketed;
    }

    std::optional<LiveRecord> live(std::int64_t id) override
    {
        const auto r = run(livebyid, {id});
        if (!r.rows())
            return std::nullopt;
        return LiveRecord{r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.text(0, 4), r.text(0, 5),
                          r.integer(0, 6), r.integer(0, 7)};
    }

    bool startlive(std::int64_t id) override
    {
        const std::int64_t started = millinow();
        return run(uselive, {started, started, id, started / 1000}).changed() == 1;
    }

    void keeplive(const std::vector<LiveMessage>& messages) override
    {
        Transaction transaction(*this);
        for (const auto& m : messages) {
            run(addmessage, {m.live, m.seq, m.arrived, m.bytes});
            run(lastmessage, {m.arrived, m.live});
            // Told to every server listening once the transaction commits.
            run(announce, {std::to_string(m.live) + " " + std::to_string(m.seq)});
        }
        transaction.commit();
    }

    std::vector<LiveMessage> livemessages(std::int64_t id, std::int64_t from) override
    {
        // Binary, for the messages' bytes; the numbers come back as text.
        const auto r = run(messagesof, {id, from}, true);
        std::vector<LiveMessage> found;
        for (int row = 0; row < r.rows(); ++row)
            found.push_back({id, bigendian(r, row, 0), bigendian(r, row, 1), r.bytes(row, 2)});
        return found;
    }

    void endlive(std::int64_t id, const std::string& status, std::int64_t game, const std::string& reason) override
    {
        run(closelive, {status, game, reason, id});
    }

    std::vector<std::int64_t> stalelive(std::int64_t before) override
    {
        const auto r = run(stale, {before});
        std::vector<std::int64_t> found;
        for (int row = 0; row < r.rows(); ++row)
            found.push_back(r.integer(row, 0));
        return found;
    }

    std::int64_t rekey(const std::function<std::string(const std::string&)>& skeletonof) override
    {
        Transaction transaction(*this);
        // One server rekeys; the others, starting beside it, find it done.
        execute("SELECT pg_advisory_xact_lock(1970520)");
        const auto all = run(everyplayer, {});
        std::vector<PlayerKey> players;
        for (int row = 0; row < all.rows(); ++row)
            players.push_back({all.integer(row, 0), all.text(row, 1), all.text(row, 2), all.text(row, 3)});
        const auto changes = rekeyed(players, skeletonof);
        // Out of one another's way first: a new key may be another's old one.
        for (const auto& [id, key] : changes)
            run(setkey, {parkedkey(id), id});
        for (const auto& [id, key] : changes)
            run(setkey, {key, id});
        transaction.commit();
        return std::int64_t(changes.size());
    }

private:
    // The name's player: 0 when the key is not the name's, nothing when
    // there is no such name.
    std::optional<std::int64_t> keyedplayer(const std::string& skeleton, const std::string& keyhash)
    {
        auto player = run(findplayer, {skeleton});
        if (!player.rows())
            return std::nullopt;
        const auto keyed = [&] { return !keyhash.empty() && player.text(0, 1) == keyhash; };
        // A younger look-alike kept from before names were told apart by
        // their skeletons answers to its own key.
        if (!keyed() && !keyhash.empty())
            player = run(findplayer, {keyfor(skeleton, keyhash)});
        return player.rows() && keyed() ? player.integer(0, 0) : 0;
    }

    // A new player; or, when another server made the same name at the same
    // moment, theirs (0 unless the key is its).
    std::int64_t addnewplayer(const std::string& name, const std::string& skeleton, const std::string& newkeyhash,
                              const std::string& keyhash, bool& made)
    {
        const auto added = run(addplayer, {name, skeleton, newkeyhash});
        made = added.rows() == 1;
        return made ? added.integer(0, 0) : keyedplayer(skeleton, keyhash).value_or(0);
    }

    // A bigint of a binary result.
    static std::int64_t bigendian(const Result& r, int row, int column)
    {
        std::uint64_t value = 0;
        for (const std::uint8_t byte : r.bytes(row, column))
            value = value << 8 | byte;
        return std::int64_t(value);
    }

    static std::vector<GameRecord> records(const Result& r)
    {
        std::vector<GameRecord> found;
        for (int row = 0; row < r.rows(); ++row)
            found.push_back(gamerecord(r, row));
        return found;
    }

    // A database made by an earlier server gets what this one keeps: the
    // hash of each game's play, the ranking, and ranks from now on.
    void upgrade()
    {
        for (bool more = true; more;) {
            const auto r = run(unhashed, {}, true);
            for (int row = 0; row < r.rows(); ++row) {
                // A file this server could not read keeps its bytes' hash: no other play has it.
                const std::string play = playhash(r.bytes(row, 2));
                run(sethash, {play.empty() ? r.text(row, 1) : play, r.text(row, 0)});
            }
            more = r.rows() > 0;
        }
        if (run(rankingmissing, {}).text(0, 0) == "t")
            run(rankall, {});
        if (run(ranksmissing, {}).text(0, 0) == "t")
            run(rankeveryone, {});
    }

    Result run(Name name, std::initializer_list<Value> values, bool binaryresult = false)
    {
        // Prepared at its first run, so that a new connection serves at once.
        if (!prepared[name]) {
            check(Result{{PQprepare(db.get(), std::to_string(name).c_str(), texts[name].c_str(), 0, nullptr), PQclear}});
            prepared[name] = true;
        }
        std::vector<const char*> data;
        std::vector<int> lengths, formats;
        for (const auto& v : values) {
            data.push_back(v.bytes ? reinterpret_cast<const char*>(v.bytes->data()) : v.text.c_str());
            lengths.push_back(v.bytes ? int(v.bytes->size()) : int(v.text.size()));
            formats.push_back(v.bytes ? 1 : 0);
        }
        Result r{{PQexecPrepared(db.get(), std::to_string(name).c_str(), int(data.size()), data.data(), lengths.data(),
                                 formats.data(), binaryresult ? 1 : 0),
                  PQclear}};
        check(r);
        return r;
    }
    void execute(const char* text)
    {
        Result r{{PQexec(db.get(), text), PQclear}};
        check(r);
    }
    void check(const Result& r)
    {
        const auto status = PQresultStatus(r.r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const std::string message = "PostgreSQL: " + std::string(PQerrorMessage(db.get()));
        const char* state = PQresultErrorField(r.r.get(), PG_DIAG_SQLSTATE);
        if (state && std::string_view(state) == "53100") // disk_full
            throw StoreFull(message);
        throw std::runtime_error(message);
    }

    // Rolls back unless committed, so a throw leaves nothing half-written.
    class Transaction {
    public:
        explicit Transaction(PostgresStore& s) : store(s) { store.execute("BEGIN"); }
        ~Transaction()
        {
            if (open)
                PQclear(PQexec(store.db.get(), "ROLLBACK"));
        }
        void commit()
        {
            store.execute("COMMIT");
            open = false;
        }

    private:
        PostgresStore& store;
        bool open = true;
    };

    std::unique_ptr<PGconn, decltype(&PQfinish)> db;
    std::bitset<count> prepared;
};

// A connection of its own that listens on quillorb_live.
class PostgresAnnouncements final : public Announcements {
public:
    explicit PostgresAnnouncements(const std::string& url) : db(PQconnectdb(url.c_str()), PQfinish)
    {
        if (PQstatus(db.get()) != CONNECTION_OK)
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(db.get())));
        const Result r{{PQexec(db.get(), "LISTEN quillorb_live"), PQclear}};
        if (PQresultStatus(r.r.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(db.get())));
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> next(std::chrono::milliseconds wait) override
    {
        pollfd ready{PQsocket(db.get()), POLLIN, 0};
        if (poll(&ready, 1, int(wait.count())) < 0 && errno != EINTR)
            throw std::runtime_error("PostgreSQL: the listening connection failed");
        if (!PQconsumeInput(db.get()))
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(db.get())));
        std::vector<std::pair<std::int64_t, std::int64_t>> announced;
        while (PGnotify* n = PQnotifies(db.get())) {
            long long id = 0, seq = 0;
            if (std::sscanf(n->extra, "%lld %lld", &id, &seq) == 2)
                announced.emplace_back(id, seq);
            PQfreemem(n);
        }
        return announced;
    }

private:
    std::unique_ptr<PGconn, decltype(&PQfinish)> db;
};

} // namespace

std::unique_ptr<Store> openpostgres(const std::string& url, bool current)
{
    return std::make_unique<PostgresStore>(url, current);
}

std::unique_ptr<Announcements> listenpostgres(const std::string& url)
{
    return std::make_unique<PostgresAnnouncements>(url);
}

} // namespace hall
