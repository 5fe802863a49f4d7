// The store in one SQLite file, the server's default. The file is in WAL mode
// with synchronous=FULL, so a commit has reached the disk when it returns and
// readers never wait for the writer. Each connection is used by one thread at
// a time (the server keeps a pool); write transactions begin IMMEDIATE, so two
// connections never both hold a read lock they must upgrade.
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>

#include "server/store.h"

namespace hall {
namespace {

std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One prepared statement, reset and cleared of its values when done with.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db) + " in: " + sql);
    }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the values in order and gives the statement, ready to step.
    template <typename... Values>
    Statement& with(const Values&... values)
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }
    // True while there is a row.
    bool row()
    {
        const int status = sqlite3_step(statement);
        if (status == SQLITE_ROW)
            return true;
        if (status != SQLITE_DONE)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(sqlite3_db_handle(statement)));
        return false;
    }
    void run()
    {
        while (row()) {
        }
        sqlite3_reset(statement);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement, column); }
    bool null(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    std::string text(int column) const
    {
        const auto* p = sqlite3_column_text(statement, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(statement, column)) : std::string();
    }
    std::vector<std::uint8_t> blob(int column) const
    {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(statement, column));
    }
    void done() { sqlite3_reset(statement); }

private:
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement, index, value); }
    void bind(int index, int value) { sqlite3_bind_int64(statement, index, value); }
    void bind(int index, std::uint64_t value) { sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(value)); }
    void bind(int index, const std::string& value)
    {
        sqlite3_bind_text(statement, index, value.data(), int(value.size()), SQLITE_STATIC);
    }
    void bind(int index, const std::vector<std::uint8_t>& value)
    {
        sqlite3_bind_blob(statement, index, value.data(), int(value.size()), SQLITE_STATIC);
    }
    sqlite3_stmt* statement = nullptr;
};

constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS players (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    folded TEXT NOT NULL UNIQUE,
    keyhash TEXT NOT NULL,
    created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS games (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    player INTEGER NOT NULL REFERENCES players(id),
    sha256 TEXT NOT NULL UNIQUE,
    build TEXT NOT NULL,
    score INTEGER NOT NULL,
    frames INTEGER NOT NULL,
    submitted INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'queued',
    wave INTEGER,
    reason TEXT,
    lease INTEGER,
    leaseuntil INTEGER NOT NULL DEFAULT 0,
    -- Last, so that reading the other columns never walks the file's pages.
    replay BLOB NOT NULL);
)";

// The columns of a GameRecord, in its order.
constexpr const char* gamecolumns =
    "g.id, g.status, p.name, g.score, g.wave, g.frames, g.build, g.submitted, g.reason";

GameRecord gamerecord(const Statement& s)
{
    GameRecord g;
    g.id = s.integer(0);
    g.status = s.text(1);
    g.name = s.text(2);
    g.score = int(s.integer(3));
    if (!s.null(4))
        g.wave = int(s.integer(4));
    g.frames = s.integer(5);
    g.build = s.text(6);
    g.submitted = s.integer(7);
    g.reason = s.text(8);
    return g;
}

std::string sql(const char* head, const char* tail) { return std::string(head) + gamecolumns + tail; }

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("SQLite: " + path + ": " + message);
        }
        sqlite3_busy_timeout(db, 10000);
        execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        execute("BEGIN IMMEDIATE;");
        execute(schema);
        execute(gameindexes);
        execute("COMMIT;");
        prepare();
    }
    ~SqliteStore() override
    {
        statements.clear();
        sqlite3_close(db);
    }

    Accepted submit(const Submission& s) override
    {
        Transaction transaction(*this);
        Accepted accepted;
        if (st(held).with(s.sha256).row()) {
            accepted.outcome = Accepted::duplicate;
            accepted.id = st(held).integer(0);
            st(held).done();
            return accepted;
        }
        std::int64_t player = 0;
        if (st(findplayer).with(s.folded).row()) {
            player = st(findplayer).integer(0);
            const bool keyed = !s.keyhash.empty() && st(findplayer).text(1) == s.keyhash;
            st(findplayer).done();
            if (!keyed)
                return {Accepted::unauthorized};
        }
        const std::int64_t queued = st(waiting).with().row() ? st(waiting).integer(0) : 0;
        st(waiting).done();
        if (queued >= s.queuelimit)
            return {Accepted::queuefull};
        if (!player) {
            st(addplayer).with(s.name, s.folded, s.newkeyhash, now()).run();
            player = sqlite3_last_insert_rowid(db);
            accepted.newplayer = true;
        }
        st(addgame).with(player, s.sha256, s.replay, s.build, s.score, s.frames, now()).run();
        accepted.id = sqlite3_last_insert_rowid(db);
        transaction.commit();
        return accepted;
    }

    std::optional<GameRecord> game(std::int64_t id) override
    {
        std::optional<GameRecord> found;
        if (st(gamebyid).with(id).row())
            found = gamerecord(st(gamebyid));
        st(gamebyid).done();
        return found;
    }

    std::optional<std::vector<std::uint8_t>> replay(std::int64_t id) override
    {
        std::optional<std::vector<std::uint8_t>> found;
        if (st(replaybyid).with(id).row())
            found = st(replaybyid).blob(0);
        st(replaybyid).done();
        return found;
    }

    std::vector<GameRecord> scores(int limit, int offset, bool all) override
    {
        auto& s = st(all ? everyscore : bestscores).with(limit, offset);
        std::vector<GameRecord> board;
        while (s.row())
            board.push_back(gamerecord(s));
        return board;
    }

    std::optional<std::string> player(const std::string& folded, int limit, std::vector<GameRecord>& games) override
    {
        std::optional<std::string> name;
        if (st(findplayer).with(folded).row())
            name = st(findplayer).text(2);
        st(findplayer).done();
        if (!name)
            return name;
        auto& s = st(playergames).with(folded, limit);
        while (s.row())
            games.push_back(gamerecord(s));
        return name;
    }

    std::vector<GameRecord> recent(int limit) override
    {
        auto& s = st(recentgames).with(limit);
        std::vector<GameRecord> games;
        while (s.row())
            games.push_back(gamerecord(s));
        return games;
    }

    std::optional<std::string> keyhash(const std::string& folded) override
    {
        std::optional<std::string> hash;
        if (st(findplayer).with(folded).row())
            hash = st(findplayer).text(1);
        st(findplayer).done();
        return hash;
    }

    std::optional<Job> claim(int seconds) override
    {
        Transaction transaction(*this);
        std::optional<Job> job;
        if (st(nextjob).with(now()).row()) {
            job = Job{st(nextjob).integer(0), token(), st(nextjob).blob(1)};
            st(nextjob).done();
            st(lease).with(job->lease, now() + seconds, job->id).run();
        }
        transaction.commit();
        return job;
    }

    bool renew(const Job& job, int seconds) override
    {
        st(renewlease).with(now() + seconds, job.id, job.lease).run();
        return sqlite3_changes(db) == 1;
    }

    bool finish(const Job& job, const Verdict& v) override
    {
        st(result).with(std::string(v.verified ? "verified" : "refused"), v.wave, v.reason, job.id, job.lease).run();
        return sqlite3_changes(db) == 1;
    }

    void release(const Job& job) override { st(handback).with(job.id, job.lease).run(); }

    void storeverified(const Submission& s, int wave) override
    {
        Transaction transaction(*this);
        std::int64_t player = 0;
        if (st(findplayer).with(s.folded).row())
            player = st(findplayer).integer(0);
        st(findplayer).done();
        if (!player) {
            st(addplayer).with(s.name, s.folded, s.newkeyhash, now()).run();
            player = sqlite3_last_insert_rowid(db);
        }
        st(addverified).with(player, s.sha256, s.replay, s.build, s.score, s.frames, now(), wave).run();
        transaction.commit();
    }

private:
    enum Name {
        held, findplayer, waiting, addplayer, addgame, addverified, gamebyid, replaybyid, bestscores, everyscore,
        playergames, recentgames, nextjob, lease, renewlease, result, handback, begin, commitnow, count
    };
    void prepare()
    {
        const std::string texts[count] = {
            "SELECT id FROM games WHERE sha256 = ?",
            "SELECT id, keyhash, name FROM players WHERE folded = ?",
            "SELECT count(*) FROM games WHERE status = 'queued'",
            "INSERT INTO players (name, folded, keyhash, created) VALUES (?, ?, ?, ?)",
            "INSERT INTO games (player, sha256, replay, build, score, frames, submitted) VALUES (?, ?, ?, ?, ?, ?, ?)",
            "INSERT INTO games (player, sha256, replay, build, score, frames, submitted, status, wave)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, 'verified', ?)",
            sql("SELECT ", " FROM games g JOIN players p ON p.id = g.player WHERE g.id = ?"),
            "SELECT replay FROM games WHERE id = ?",
            // Each player's best is found in the index alone, then only those games are read.
            sql("SELECT ", " FROM games g JOIN players p ON p.id = g.player WHERE g.id IN (SELECT id FROM"
                           " (SELECT id, row_number() OVER (PARTITION BY player ORDER BY score DESC, id) AS rank"
                           " FROM games WHERE status = 'verified') WHERE rank = 1)"
                           " ORDER BY g.score DESC, g.id LIMIT ? OFFSET ?"),
            sql("SELECT ", " FROM games g JOIN players p ON p.id = g.player WHERE g.status = 'verified'"
                           " ORDER BY g.score DESC, g.id LIMIT ? OFFSET ?"),
            sql("SELECT ", " FROM games g JOIN players p ON p.id = g.player WHERE p.folded = ?"
                           " ORDER BY g.id DESC LIMIT ?"),
            sql("SELECT ", " FROM games g JOIN players p ON p.id = g.player WHERE g.status = 'verified'"
                           " ORDER BY g.id DESC LIMIT ?"),
            "SELECT id, replay FROM games WHERE status = 'queued' AND leaseuntil < ? ORDER BY id LIMIT 1",
            "UPDATE games SET lease = ?, leaseuntil = ? WHERE id = ?",
            "UPDATE games SET leaseuntil = ? WHERE id = ? AND lease = ? AND status = 'queued'",
            "UPDATE games SET status = ?, wave = ?, reason = nullif(?, ''), lease = NULL, leaseuntil = 0"
            " WHERE id = ? AND lease = ? AND status = 'queued'",
            "UPDATE games SET lease = NULL, leaseuntil = 0 WHERE id = ? AND lease = ? AND status = 'queued'",
            "BEGIN IMMEDIATE",
            "COMMIT",
        };
        for (const auto& text : texts)
            statements.push_back(std::make_unique<Statement>(db, text.c_str()));
    }
    Statement& st(Name name) { return *statements[name]; }

    // Rolls back unless committed, so a throw leaves nothing half-written.
    // The connections of this process write one at a time, taking turns
    // here rather than in SQLite's busy handler, which sleeps.
    class Transaction {
    public:
        explicit Transaction(SqliteStore& s) : store(s), turn(writing) { store.st(begin).with().run(); }
        ~Transaction()
        {
            if (!committed)
                sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit()
        {
            store.st(commitnow).with().run();
            committed = true;
        }

    private:
        SqliteStore& store;
        std::lock_guard<std::mutex> turn;
        bool committed = false;
    };
    static inline std::mutex writing;

    void execute(const char* text)
    {
        char* error = nullptr;
        if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error("SQLite: " + message);
        }
    }
    static std::uint64_t token()
    {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        return random() | 1;
    }

    sqlite3* db = nullptr;
    std::vector<std::unique_ptr<Statement>> statements;
};

} // namespace

std::unique_ptr<Store> opensqlite(const std::string& path) { return std::make_unique<SqliteStore>(path); }

} // namespace hall
