// The store in PostgreSQL, for several servers on one database, on one
// machine or many. They share the one queue through it alone: a worker claims
// the oldest free game with SELECT ... FOR UPDATE SKIP LOCKED and a lease in
// the database's own clock, so two servers never claim the same game at once,
// and a game whose worker died is claimed again once its lease has run out.
// Each connection is used by one thread at a time (the server keeps a pool).
#include <libpq-fe.h>

#include <memory>
#include <random>
#include <stdexcept>

#include "server/store.h"

namespace hall {
namespace {

// The database's time, in seconds since 1970.
#define NOW "extract(epoch from now())::bigint"

// Made by the first server to start; the lock keeps two from making it at
// once, and the tables' notices that they are there already are not wanted.
constexpr const char* schema = R"(
SET client_min_messages = warning;
SELECT pg_advisory_xact_lock(1970519);
CREATE TABLE IF NOT EXISTS players (
    id bigserial PRIMARY KEY,
    name text NOT NULL,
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
    replay bytea NOT NULL);
)";

#define GAMECOLUMNS "g.id, g.status, p.name, g.score, g.wave, g.frames, g.build, g.submitted, g.reason"

// Every statement, prepared once per connection under its index as name.
enum Name {
    held, findplayer, waiting, addplayer, addgame, addverified, gamebyid, replaybyid, bestscores, everyscore,
    playergames, recentgames, claimnext, renewlease, result, handback, count
};
constexpr const char* texts[count] = {
    "SELECT id FROM games WHERE sha256 = $1",
    "SELECT id, keyhash, name FROM players WHERE folded = $1",
    "SELECT count(*) FROM games WHERE status = 'queued'",
    "INSERT INTO players (name, folded, keyhash, created) VALUES ($1, $2, $3, " NOW ")"
    " ON CONFLICT (folded) DO NOTHING RETURNING id",
    "INSERT INTO games (player, sha256, replay, build, score, frames, submitted) VALUES ($1, $2, $3, $4, $5, $6, " NOW ")"
    " ON CONFLICT (sha256) DO NOTHING RETURNING id",
    "INSERT INTO games (player, sha256, replay, build, score, frames, submitted, status, wave)"
    " VALUES ($1, $2, $3, $4, $5, $6, " NOW ", 'verified', $7)",
    "SELECT " GAMECOLUMNS " FROM games g JOIN players p ON p.id = g.player WHERE g.id = $1",
    "SELECT replay FROM games WHERE id = $1",
    // Each player's best is found in the index alone, then only those games are read.
    "SELECT " GAMECOLUMNS " FROM games g JOIN players p ON p.id = g.player WHERE g.id IN (SELECT id FROM"
    " (SELECT id, row_number() OVER (PARTITION BY player ORDER BY score DESC, id) AS rank"
    " FROM games WHERE status = 'verified') best WHERE rank = 1)"
    " ORDER BY g.score DESC, g.id LIMIT $1 OFFSET $2",
    "SELECT " GAMECOLUMNS " FROM games g JOIN players p ON p.id = g.player WHERE g.status = 'verified'"
    " ORDER BY g.score DESC, g.id LIMIT $1 OFFSET $2",
    "SELECT " GAMECOLUMNS " FROM games g JOIN players p ON p.id = g.player WHERE p.folded = $1"
    " ORDER BY g.id DESC LIMIT $2",
    "SELECT " GAMECOLUMNS " FROM games g JOIN players p ON p.id = g.player WHERE g.status = 'verified'"
    " ORDER BY g.id DESC LIMIT $1",
    "UPDATE games SET lease = $1, leaseuntil = " NOW " + $2 WHERE id = (SELECT id FROM games"
    " WHERE status = 'queued' AND leaseuntil < " NOW " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
    " RETURNING id::text, replay",
    "UPDATE games SET leaseuntil = " NOW " + $1 WHERE id = $2 AND lease = $3 AND status = 'queued'",
    "UPDATE games SET status = $1, wave = $2, reason = nullif($3, ''), lease = NULL, leaseuntil = 0"
    " WHERE id = $4 AND lease = $5 AND status = 'queued'",
    "UPDATE games SET lease = NULL, leaseuntil = 0 WHERE id = $1 AND lease = $2 AND status = 'queued'",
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

GameRecord gamerecord(const Result& r, int row)
{
    GameRecord g;
    g.id = r.integer(row, 0);
    g.status = r.text(row, 1);
    g.name = r.text(row, 2);
    g.score = int(r.integer(row, 3));
    if (!r.null(row, 4))
        g.wave = int(r.integer(row, 4));
    g.frames = r.integer(row, 5);
    g.build = r.text(row, 6);
    g.submitted = r.integer(row, 7);
    g.reason = r.text(row, 8);
    return g;
}

class PostgresStore final : public Store {
public:
    explicit PostgresStore(const std::string& url) : db(PQconnectdb(url.c_str()), PQfinish)
    {
        if (PQstatus(db.get()) != CONNECTION_OK)
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(db.get())));
        execute("BEGIN");
        execute(schema);
        execute(gameindexes);
        execute("COMMIT");
        for (int name = 0; name < count; ++name) {
            Result prepared{{PQprepare(db.get(), std::to_string(name).c_str(), texts[name], 0, nullptr), PQclear}};
            check(prepared);
        }
    }

    Accepted submit(const Submission& s) override
    {
        Transaction transaction(*this);
        if (auto r = run(held, {s.sha256}); r.rows())
            return {Accepted::duplicate, r.integer(0, 0)};
        Accepted accepted;
        auto player = run(findplayer, {s.folded});
        const auto keyed = [&] { return !s.keyhash.empty() && player.text(0, 1) == s.keyhash; };
        if (player.rows() && !keyed())
            return {Accepted::unauthorized};
        if (run(waiting, {}).integer(0, 0) >= s.queuelimit)
            return {Accepted::queuefull};
        if (!player.rows()) {
            // Another server may make the same name at the same moment: then it is theirs.
            player = run(addplayer, {s.name, s.folded, s.newkeyhash});
            accepted.newplayer = player.rows() == 1;
            if (!accepted.newplayer) {
                player = run(findplayer, {s.folded});
                if (!keyed())
                    return {Accepted::unauthorized};
            }
        }
        const auto game = run(addgame, {player.integer(0, 0), s.sha256, s.replay, s.build, s.score, s.frames});
        if (!game.rows()) {
            transaction.rollback();
            return {Accepted::duplicate, run(held, {s.sha256}).integer(0, 0)};
        }
        accepted.id = game.integer(0, 0);
        transaction.commit();
        return accepted;
    }

    std::optional<GameRecord> game(std::int64_t id) override
    {
        const auto r = run(gamebyid, {id});
        return r.rows() ? std::optional(gamerecord(r, 0)) : std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> replay(std::int64_t id) override
    {
        const auto r = run(replaybyid, {id}, true);
        return r.rows() ? std::optional(r.bytes(0, 0)) : std::nullopt;
    }

    std::vector<GameRecord> scores(int limit, int offset, bool all) override
    {
        const auto r = run(all ? everyscore : bestscores, {limit, offset});
        std::vector<GameRecord> board;
        for (int row = 0; row < r.rows(); ++row)
            board.push_back(gamerecord(r, row));
        return board;
    }

    std::optional<std::string> player(const std::string& folded, int limit, std::vector<GameRecord>& games) override
    {
        const auto found = run(findplayer, {folded});
        if (!found.rows())
            return std::nullopt;
        const auto r = run(playergames, {folded, limit});
        for (int row = 0; row < r.rows(); ++row)
            games.push_back(gamerecord(r, row));
        return found.text(0, 2);
    }

    std::vector<GameRecord> recent(int limit) override
    {
        const auto r = run(recentgames, {limit});
        std::vector<GameRecord> games;
        for (int row = 0; row < r.rows(); ++row)
            games.push_back(gamerecord(r, row));
        return games;
    }

    std::optional<std::string> keyhash(const std::string& folded) override
    {
        const auto found = run(findplayer, {folded});
        if (!found.rows())
            return std::nullopt;
        return found.text(0, 1);
    }

    std::optional<Job> claim(int seconds) override
    {
        const std::uint64_t lease = token();
        // The id comes back as text in the binary result, so it reads as it is.
        const auto r = run(claimnext, {lease, seconds}, true);
        if (!r.rows())
            return std::nullopt;
        return Job{r.integer(0, 0), lease, r.bytes(0, 1)};
    }

    bool renew(const Job& job, int seconds) override
    {
        return run(renewlease, {seconds, job.id, job.lease}).changed() == 1;
    }

    bool finish(const Job& job, const Verdict& v) override
    {
        const std::string status = v.verified ? "verified" : "refused";
        return run(result, {status, v.wave, v.reason, job.id, job.lease}).changed() == 1;
    }

    void release(const Job& job) override { run(handback, {job.id, job.lease}); }

    void storeverified(const Submission& s, int wave) override
    {
        Transaction transaction(*this);
        auto player = run(addplayer, {s.name, s.folded, s.newkeyhash});
        if (!player.rows())
            player = run(findplayer, {s.folded});
        run(addverified, {player.integer(0, 0), s.sha256, s.replay, s.build, s.score, s.frames, wave});
        transaction.commit();
    }

private:
    Result run(Name name, std::initializer_list<Value> values, bool binaryresult = false)
    {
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
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error("PostgreSQL: " + std::string(PQerrorMessage(db.get())));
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
        void rollback()
        {
            store.execute("ROLLBACK");
            open = false;
        }

    private:
        PostgresStore& store;
        bool open = true;
    };

    static std::uint64_t token()
    {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        return random() | 1;
    }

    std::unique_ptr<PGconn, decltype(&PQfinish)> db;
};

} // namespace

std::unique_ptr<Store> openpostgres(const std::string& url) { return std::make_unique<PostgresStore>(url); }

} // namespace hall
