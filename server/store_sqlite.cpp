// The store in one SQLite file, the server's default. The file is in WAL mode
// with synchronous=FULL, so a commit has reached the disk when it returns and
// readers never wait for the writer. Each connection is used by one thread at
// a time (the server keeps a pool); write transactions begin IMMEDIATE, so two
// connections never both hold a read lock they must upgrade. Submissions are
// committed together by one thread per file (Committer, below): each still
// waits for the disk, but many share one sync.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "server/store.h"

namespace hall {
namespace {

// Whole seconds since the Unix epoch. Leases are written and compared in this unit, so it must
// stay the same as that of the statements that take their time from sqlnow.
std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}


// The same clock in a statement.
constexpr std::string_view sqlnow = "CAST(strftime('%s', 'now') AS INTEGER)";

// Throws the database's complaint: StoreFull when the disk is full.
[[noreturn]] void fail(sqlite3* db, int status)
{
    // Copied at once, since the text belongs to the connection and a later call on it may replace
    // it.
    const std::string message = std::string("SQLite: ") + sqlite3_errmsg(db);
    // A full disk can also surface as a plain I/O error with ENOSPC beneath it, so both signs are
    // looked at.
    if (status == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC)
        throw StoreFull(message);
    throw std::runtime_error(message);
}

// One prepared statement, reset and cleared of its values when done with.
class Statement final : public Row {
public:
    // The persistent flag tells SQLite that the statement will be kept and used many times. When
    // preparing fails, SQLite leaves the handle null, so nothing leaks though the destructor of a
    // half-made object never runs. The text itself is not needed afterwards.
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
        // SQLite refuses to bind to a statement that stands on a row, so whatever an earlier use
        // left unfinished is ended first.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        // Parameters count from 1, hence the increment before use: with(id, 5) binds id to the
        // first question mark and 5 to the second.
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }
    // True while there is a row.
    bool row()
    {
        // SQLITE_ROW means the columns can be read until the next step or reset. SQLITE_DONE means
        // the end, and anything else, a lock that outlasted the busy timeout included, is thrown.
        const int status = sqlite3_step(statement);
        if (status == SQLITE_ROW)
            return true;
        if (status != SQLITE_DONE)
            fail(sqlite3_db_handle(statement), status);
        return false;
    }
    // For statements wanted for their effect: rows, should there be any, are stepped past and
    // dropped.
    void run()
    {
        while (row()) {
        }
        sqlite3_reset(statement);
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(statement, column); }
    bool null(int column) const override { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    std::string text(int column) const override
    {
        // The text is asked for before its length, because the first call may convert the value
        // and the length must be that of the converted form. NULL becomes an empty string, so a
        // caller who must tell them apart asks null() first.
        const auto* p = sqlite3_column_text(statement, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(statement, column)) : std::string();
    }
    std::vector<std::uint8_t> blob(int column) const
    {
        // For a blob of no bytes SQLite gives a null pointer and length 0, which makes an empty
        // range and so an empty vector.
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(statement, column));
    }
    // Ends a read before its last row. A statement left on a row keeps its read transaction open,
    // and with it an old snapshot that holds back the checkpoints of the WAL.
    void done() { sqlite3_reset(statement); }

private:
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement, index, value); }
    void bind(int index, int value) { sqlite3_bind_int64(statement, index, value); }
    // SQLite has signed integers only, so the same 64 bits are stored: 2^64 - 1 is kept as -1, and
    // a reader must cast it back.
    void bind(int index, std::uint64_t value) { sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(value)); }
    void bind(int index, const std::optional<std::int64_t>& value)
    {
        if (value)
            sqlite3_bind_int64(statement, index, *value);
        else
            sqlite3_bind_null(statement, index);
    }
    void bind(int index, const std::string& value)
    {
        // SQLITE_STATIC makes no copy: the string must stay alive and unchanged until the stepping
        // is over. A temporary passed to with() lasts to the end of its full expression, so row()
        // or run() belongs in that same expression.
        sqlite3_bind_text(statement, index, value.data(), int(value.size()), SQLITE_STATIC);
    }
    void bind(int index, const std::vector<std::uint8_t>& value)
    {
        sqlite3_bind_blob(statement, index, value.data(), int(value.size()), SQLITE_STATIC);
    }
    // Owned: made by the constructor and finalized by the destructor, which has to happen before
    // the connection closes.
    sqlite3_stmt* statement = nullptr;
};

// IF NOT EXISTS lets this run on each full opening, but it adds nothing to a table already there.
// Columns such as tries and live are missing here, and addcolumns() adds them to a new file as
// well as to an old one. A game starts as 'queued', and finish() makes it 'verified' or 'refused'.
constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS players (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    -- The name's skeleton (server/names.h); the column is named for an older rule.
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
    prefix TEXT NOT NULL DEFAULT '',
    playhash TEXT,
    -- Last, so that reading the other columns never walks the file's pages.
    replay BLOB NOT NULL);
)";

// A connection to an SQLite file, closed when it goes.
struct Database {
    Database(const std::string& path, int flags)
    {
        // A failed open usually still gives a handle, which holds the message and must be closed
        // here, since the destructor does not run after a throw from the constructor. The handle
        // is null only when there was no memory for it.
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("SQLite: " + path + ": " + message);
        }
        // A statement that meets another connection's lock tries again for up to 10 seconds before
        // it fails as busy.
        sqlite3_busy_timeout(db, 10000);
    }
    ~Database() { sqlite3_close(db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* db = nullptr;
};

// Named early because the two classes need each other: a SqliteStore points to its committer, and
// the committer holds a SqliteStore of its own.
class Committer;

// One connection with its statements prepared once and used again by each call. Reads, jobs and
// live games run on this connection, while submit() hands over to the committer, which calls
// storeone() on its own store. As the calls share the statements and their bound values, two calls
// on one store must not overlap.
class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, bool current)
        : connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX), db(connection.db)
    {
        // Foreign keys cannot be switched on inside a transaction, so this comes before BEGIN. WAL
        // mode stays with the file, but the other two settings belong to the connection and are
        // made on each opening, whatever `current` says.
        execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        if (!current) {
            // One transaction for the whole schema: another process opening the file waits its
            // turn, and a throw before COMMIT leaves the file as it was, since closing the
            // connection rolls back.
            execute("BEGIN IMMEDIATE;");
            execute(schema);
            execute(livetables("INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB").c_str());
            addcolumns();
            execute(gameindexes);
            execute("COMMIT;");
        }
        // Preparing looks up each table and column a statement names, so the schema must be
        // complete by now. upgrade() comes later still, because it runs these prepared statements.
        prepare();
        if (!current)
            upgrade();
    }

    Accepted submit(const Submission& s) override;

    // Stores one submission within the transaction the caller holds.
    Accepted storeone(const Submission& s)
    {
        // A known play is answered first, with its old id, whatever key or limits apply. The key
        // and the limits come next and the inserts last, so a refusal has written nothing, which
        // matters as other submissions share the transaction. Rows stored earlier in a batch are
        // already visible here, so the same play sent twice in one batch is stored once.
        Accepted accepted;
        if (st(held).with(s.playhash).row()) {
            accepted.outcome = Accepted::duplicate;
            accepted.id = st(held).integer(0);
            st(held).done();
            return accepted;
        }
        // Three answers: nothing for a name not yet taken, 0 for a wrong key, else the player's
        // id.
        const auto known = keyedplayer(s.skeleton, s.keyhash);
        if (known == 0)
            return {Accepted::unauthorized};
        // From here on 0 means a new name, since the wrong key has already returned.
        std::int64_t player = known.value_or(0);
        // Reaching the limit refuses: with a limit of 100, the hundredth game is taken while 99
        // wait, and the next is turned away.
        if (counted(st(waiting).with()) >= s.queuelimit)
            return {Accepted::queuefull};
        // The share is counted twice, by the sender's prefix and by the player, and either can
        // refuse. A new name has no games yet, so only its prefix counts.
        if (counted(st(waitingfrom).with(s.prefix)) >= s.sharelimit ||
            (player && counted(st(waitingfor).with(player)) >= s.sharelimit))
            return {Accepted::sharefull};
        if (!player) {
            st(addplayer).with(s.name, s.skeleton, s.newkeyhash, now()).run();
            // Read straight after the insert, as the next insert on this connection replaces it.
            // The id column is the table's rowid, so this is the player's id.
            player = sqlite3_last_insert_rowid(db);
            accepted.newplayer = true;
        }
        // Without an attestation `live` is stored as NULL, which keeps "not streamed" apart from a
        // stored 0, and the empty `why` becomes NULL through nullif.
        const auto& a = s.attested;
        st(addgame)
            .with(player, s.sha256, s.playhash, s.replay, s.build, s.score, s.frames, now(), s.prefix,
                  a ? std::optional<std::int64_t>(a->live) : std::nullopt, a ? a->wall : 0, a ? a->background : 0,
                  a ? a->gap : 0, a ? a->why : std::string())
            .run();
        accepted.id = sqlite3_last_insert_rowid(db);
        return accepted;
    }

    std::optional<GameRecord> game(std::int64_t id) override
    {
        std::optional<GameRecord> found;
        if (st(gamebyid).with(id).row())
            found = gamerecord(st(gamebyid));
        // The record has been copied out, so the statement can let go of its row.
        st(gamebyid).done();
        return found;
    }

    // Nothing means there is no such game, while 0 would be an empty replay.
    std::optional<std::int64_t> replaysize(std::int64_t id) override
    {
        std::optional<std::int64_t> size;
        if (st(replaylength).with(id).row())
            size = st(replaylength).integer(0);
        st(replaylength).done();
        return size;
    }

    std::vector<std::uint8_t> replaypiece(std::int64_t id, std::int64_t offset, std::int64_t size) override
    {
        // Incremental blob I/O reads the pages of the piece alone.
        sqlite3_blob* blob = nullptr;
        // An id with no row fails here too, so a missing game throws and does not come back as an
        // empty piece.
        if (const int status = sqlite3_blob_open(db, "main", "games", "replay", id, 0, &blob); status != SQLITE_OK) {
            sqlite3_blob_close(blob);
            fail(db, status);
        }
        const std::unique_ptr<sqlite3_blob, decltype(&sqlite3_blob_close)> open(blob, sqlite3_blob_close);
        const std::int64_t length = sqlite3_blob_bytes(blob);
        // A piece is cut to what is there: of 1000 bytes, offset 900 and size 200 give the last
        // 100, and offset 1200 becomes 1000 and gives none.
        offset = std::clamp<std::int64_t>(offset, 0, length);
        std::vector<std::uint8_t> piece(std::size_t(std::min(size, length - offset)));
        if (const int status = sqlite3_blob_read(blob, piece.data(), int(piece.size()), int(offset)); status != SQLITE_OK)
            fail(db, status);
        return piece;
    }

    std::vector<GameRecord> scores(int limit, int offset, const std::optional<Place>& after, bool all) override
    {
        // With `after` the page goes on from a known place, whose score fills two parameters, and
        // `offset` is ignored. Without it the rows before `offset` are skipped.
        auto& s = after ? st(all ? allafter : bestafter).with(after->score, after->score, after->id, limit)
                        : st(all ? allfrom : bestfrom).with(limit, offset);
        return records(s);
    }

    std::vector<GameRecord> livescores(int limit, int offset) override
    {
        return records(st(liveboard).with(limit, offset));
    }

    std::optional<std::string> player(const std::string& skeleton, int limit, std::vector<GameRecord>& games) override
    {
        // `games` is filled only when the name exists. For an unknown name it is left as the
        // caller passed it.
        std::optional<std::string> name;
        if (st(findplayer).with(skeleton).row())
            name = st(findplayer).text(2);
        st(findplayer).done();
        if (!name)
            return name;
        games = records(st(playergames).with(skeleton, limit));
        return name;
    }

    std::vector<GameRecord> recent(int limit) override { return records(st(recentgames).with(limit)); }

    std::vector<Best> bestsince(std::int64_t changed) override
    {
        std::vector<Best> found;
        // The loop's condition does the stepping and ends at SQLITE_DONE, where SQLite has ended
        // the read itself, so done() is not needed.
        for (auto& s = st(changedbest).with(changed); s.row();)
            found.push_back(bestrecord(s));
        return found;
    }

    std::vector<RankPoint> ranks(const std::string& skeleton, int limit) override
    {
        std::vector<RankPoint> points;
        for (auto& s = st(playerranks).with(skeleton, limit); s.row();)
            points.push_back({s.integer(0), s.integer(1), s.null(2) ? std::nullopt : std::optional(s.integer(2))});
        return points;
    }

    std::optional<Standing> standing(const std::string& skeleton) override
    {
        std::optional<Standing> found;
        if (st(playerstanding).with(skeleton).row())
            found = Standing{st(playerstanding).integer(0), st(playerstanding).integer(1)};
        st(playerstanding).done();
        return found;
    }

    std::optional<std::string> keyhash(const std::string& skeleton) override
    {
        std::optional<std::string> hash;
        // Only the holder of this very skeleton is looked up, without the second search that
        // keyedplayer() makes.
        if (st(findplayer).with(skeleton).row())
            hash = st(findplayer).text(1);
        st(findplayer).done();
        return hash;
    }

    QueueState queue() override
    {
        QueueState state;
        if (st(queuestate).with().row())
            state = {st(queuestate).integer(0), st(queuestate).integer(1)};
        st(queuestate).done();
        return state;
    }

    std::optional<Job> claim(int seconds) override
    {
        // Looking for a job and leasing it happen under one write lock, so two connections cannot
        // take the same game.
        Transaction transaction(*this);
        std::optional<Job> job;
        // A game never claimed has leaseuntil 0 and qualifies at once. One claimed at 1000 for 60
        // seconds is held until 1060 and can be claimed again from 1061, if its worker has not
        // renewed or finished it.
        if (st(nextjob).with(now()).row()) {
            // The columns are copied before done(), which makes them unreadable. The 1 added to
            // tries matches the one the lease statement adds, so a first claim reads 0, reports 1
            // and stores 1.
            job = Job{st(nextjob).integer(0), leasetoken(), st(nextjob).blob(1), int(st(nextjob).integer(2)) + 1};
            st(nextjob).done();
            st(lease).with(job->lease, now() + seconds, job->id).run();
        }
        transaction.commit();
        return job;
    }

    bool renew(const Job& job, int seconds) override
    {
        st(renewlease).with(now() + seconds, job.id, job.lease).run();
        // No row changes when the game is finished or another claim has replaced the token. A
        // lease that ran out but was not taken over can still be renewed, as the statement does
        // not look at the time.
        return sqlite3_changes(db) == 1;
    }

    bool finish(const Job& job, const Verdict& v) override
    {
        Transaction transaction(*this);
        // The token and the 'queued' status must both still match, so a late verdict from a worker
        // whose job was claimed again changes nothing.
        st(result).with(std::string(v.verified ? "verified" : "refused"), v.wave, v.reason, job.id, job.lease).run();
        // Taken now, because the statements below would replace the count.
        const bool ours = sqlite3_changes(db) == 1;
        if (ours) {
            if (v.verified)
                st(countchange).with().run();
            st(keepbest).with(job.id).run();
            st(keeprank).with(job.id).run();
        }
        // The verdict and what follows from it for the ranking become visible together or not at
        // all.
        transaction.commit();
        return ours;
    }

    // Takes back the try that claim() counted: tries goes from 0 to 1 and back to 0, so a game
    // handed back does not count as tried.
    void release(const Job& job) override { st(handback).with(job.id, job.lease).run(); }

    std::vector<GameRecord> played(std::int64_t after, int limit) override
    {
        return records(st(playedgames).with(after, limit));
    }

    Ticketed ticket(const TicketRequest& t) override
    {
        // The counts and the insert share one write transaction, so two requests cannot both pass
        // on the last free place. The refusals return without committing, before anything is
        // written.
        Transaction transaction(*this);
        const auto known = keyedplayer(t.skeleton, t.keyhash);
        if (known == 0)
            return {Ticketed::unauthorized};
        Ticketed ticketed;
        std::int64_t player = known.value_or(0);
        // The player's own limits are skipped for a new name, whose id is still 0.
        if (player && counted(st(playingfor).with(player)))
            return {Ticketed::streaming};
        if (player && counted(st(ticketsfor).with(player, now() - 60)) >= t.perminute)
            return {Ticketed::sharefull};
        if (counted(st(playing).with()) >= t.playinglimit)
            return {Ticketed::full};
        if (counted(st(playingfrom).with(t.prefix)) >= t.sharelimit)
            return {Ticketed::sharefull};
        if (!player) {
            st(addplayer).with(t.name, t.skeleton, t.newkeyhash, now()).run();
            player = sqlite3_last_insert_rowid(db);
            ticketed.newplayer = true;
        }
        // Earlier tickets are voided before the new one is added, so the new one cannot be among
        // them.
        st(voidtickets).with(player).run();
        st(addlive).with(player, t.generator, t.prefix, now(), t.expires).run();
        ticketed.id = sqlite3_last_insert_rowid(db);
        transaction.commit();
        return ticketed;
    }

    std::optional<LiveRecord> live(std::int64_t id) override
    {
        std::optional<LiveRecord> found;
        if (auto& s = st(livebyid).with(id); s.row())
            found = LiveRecord{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.integer(6),
                               s.integer(7)};
        st(livebyid).done();
        return found;
    }

    bool startlive(std::int64_t id) override
    {
        const std::int64_t started = millinow();
        st(uselive).with(started, started, id, now()).run();
        // The count of changed rows is the answer: false when the update found no ticket it could
        // start.
        return sqlite3_changes(db) == 1;
    }

    void keeplive(const std::vector<LiveMessage>& messages) override
    {
        // One transaction for the whole batch: one sync serves many messages, and a failure keeps
        // none of them.
        Transaction transaction(*this);
        for (const auto& m : messages) {
            st(addmessage).with(m.live, m.seq, m.arrived, m.bytes).run();
            st(lastmessage).with(m.arrived, m.live).run();
        }
        transaction.commit();
    }

    std::vector<LiveMessage> livemessages(std::int64_t id, std::int64_t from) override
    {
        std::vector<LiveMessage> found;
        for (auto& s = st(messagesof).with(id, from); s.row();)
            found.push_back({id, s.integer(0), s.integer(1), s.blob(2)});
        return found;
    }

    void endlive(std::int64_t id, const std::string& status, std::int64_t game, const std::string& reason) override
    {
        st(closelive).with(status, game, reason, id).run();
    }

    std::vector<std::int64_t> stalelive(std::int64_t before) override
    {
        std::vector<std::int64_t> found;
        for (auto& s = st(stale).with(before); s.row();)
            found.push_back(s.integer(0));
        return found;
    }

    std::int64_t rekey(const std::function<std::string(const std::string&)>& skeletonof) override
    {
        Transaction transaction(*this);
        std::vector<PlayerKey> players;
        auto& all = st(everyplayer).with();
        while (all.row())
            players.push_back({all.integer(0), all.text(1), all.text(2), all.text(3)});
        // The players were read to the end into memory, so no SELECT is walking the table while
        // its keys change.
        const auto changes = rekeyed(players, skeletonof);
        // Out of one another's way first: a new key may be another's old one.
        for (const auto& [id, key] : changes)
            st(setkey).with(parkedkey(id), id).run();
        // Say A moves from x to y while B moves from y to z. Writing A first would break the
        // UNIQUE rule on `folded`; with both parked, either order works.
        for (const auto& [id, key] : changes)
            st(setkey).with(key, id).run();
        transaction.commit();
        return std::int64_t(changes.size());
    }

    // Left empty in the store that the committer itself owns, which is therefore used through
    // storeone() and never submit().
    std::shared_ptr<Committer> committer; // this file's, shared by the process's connections

private:
    friend class Committer;
    // Each name is the index of its text in prepare(), so the two lists must keep the same order:
    // one added, removed or moved here needs the same change there. `count` stays last, as it
    // gives the size.
    enum Name {
        held, findplayer, waiting, waitingfrom, waitingfor, addplayer, addgame, gamebyid, replaylength, bestfrom,
        bestafter, allfrom, allafter, playergames, recentgames, playerstanding, queuestate, nextjob, lease, renewlease,
        result, countchange, keepbest, keeprank, handback, playedgames, rankingmissing, rankall, changedbest,
        ranksmissing, rankeveryone, playerranks, unhashed, sethash, everyplayer, setkey, playingfor, playing,
        playingfrom, ticketsfor, voidtickets, addlive, livebyid, uselive, addmessage, lastmessage, messagesof,
        closelive, stale, liveboard, begin, commitnow, count
    };
    void prepare()
    {
        const std::string texts[count] = {
            shared::samegame,
            "SELECT id, keyhash, name FROM players WHERE folded = ?",
            "SELECT count(*) FROM games WHERE status = 'queued'",
            "SELECT count(*) FROM games WHERE status = 'queued' AND prefix = ?",
            "SELECT count(*) FROM games WHERE status = 'queued' AND player = ?",
            "INSERT INTO players (name, folded, keyhash, created) VALUES (?, ?, ?, ?)",
            "INSERT INTO games (player, sha256, playhash, replay, build, score, frames, submitted, prefix, live, wall,"
            " background, gap, why) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, nullif(?, ''))",
            selectgames("WHERE g.id = ?"),
            "SELECT length(replay) FROM games WHERE id = ?",
            boardquery(false, false),
            boardquery(false, true),
            boardquery(true, false),
            boardquery(true, true),
            selectgames("WHERE p.folded = ? ORDER BY g.id DESC LIMIT ?"),
            selectgames("WHERE g.status = 'verified' ORDER BY g.id DESC LIMIT ?"),
            shared::standing,
            "SELECT count(*), coalesce(min(submitted), 0) FROM games WHERE status = 'queued'",
            "SELECT id, replay, tries FROM games WHERE status = 'queued' AND leaseuntil < ? ORDER BY id LIMIT 1",
            "UPDATE games SET lease = ?, leaseuntil = ?, tries = tries + 1 WHERE id = ?",
            "UPDATE games SET leaseuntil = ? WHERE id = ? AND lease = ? AND status = 'queued'",
            "UPDATE games SET status = ?, wave = ?, reason = nullif(?, ''), lease = NULL, leaseuntil = 0"
            " WHERE id = ? AND lease = ? AND status = 'queued'",
            shared::countchange,
            shared::keepbest,
            hall::keeprank(sqlnow),
            "UPDATE games SET lease = NULL, leaseuntil = 0, tries = tries - 1 WHERE id = ? AND lease = ?"
            " AND status = 'queued'",
            playedquery(),
            shared::rankingmissing,
            shared::rankall,
            shared::bestsince,
            shared::ranksmissing,
            hall::rankeveryone(sqlnow),
            shared::playerranks,
            shared::unhashed,
            shared::sethash,
            "SELECT id, name, folded, keyhash FROM players ORDER BY id",
            "UPDATE players SET folded = ? WHERE id = ?",
            shared::playingfor,
            shared::playing,
            shared::playingfrom,
            shared::ticketsfor,
            shared::voidtickets,
            "INSERT INTO live (player, generator, prefix, created, expires) VALUES (?, ?, ?, ?, ?)",
            shared::livebyid,
            shared::uselive,
            "INSERT INTO livemessages (live, seq, arrived, message) VALUES (?, ?, ?, ?)",
            shared::lastmessage,
            shared::messagesof,
            shared::closelive,
            shared::stale,
            liveboardquery(),
            "BEGIN IMMEDIATE",
            "COMMIT",
        };
        for (const auto& text : texts)
            statements.push_back(std::make_unique<Statement>(db, text.c_str()));
    }
    // There is one statement for each name, so a second with() on the same name ends the reading
    // begun by the first.
    Statement& st(Name name) { return *statements[name]; }

    // The name's player: 0 when the key is not the name's, nothing when
    // there is no such name.
    std::optional<std::int64_t> keyedplayer(const std::string& skeleton, const std::string& keyhash)
    {
        std::optional<std::int64_t> player;
        if (st(findplayer).with(skeleton).row()) {
            // An empty key hash never matches, not even an empty one in the table.
            const bool keyed = !keyhash.empty() && st(findplayer).text(1) == keyhash;
            // 0 can stand for a wrong key because the ids SQLite gives out here start at 1.
            player = keyed ? st(findplayer).integer(0) : 0;
            st(findplayer).done();
            // A younger look-alike kept from before names were told apart by
            // their skeletons answers to its own key.
            if (!*player && !keyhash.empty() && st(findplayer).with(keyfor(skeleton, keyhash)).row())
                player = st(findplayer).integer(0);
        }
        st(findplayer).done();
        return player;
    }

    static std::vector<GameRecord> records(Statement& s)
    {
        std::vector<GameRecord> found;
        while (s.row())
            found.push_back(gamerecord(s));
        return found;
    }

    // A database made by an earlier server gets what this one keeps: the
    // hash of each game's play, the ranking, and ranks from now on.
    void upgrade()
    {
        Transaction transaction(*this);
        for (bool more = true; more;) {
            // The hashes are collected first and written after the SELECT has ended, so that it
            // does not walk rows being changed under it. The passes go on until one finds nothing,
            // so each row found must get a hash or the loop would not end.
            std::vector<std::pair<std::int64_t, std::string>> hashes;
            for (auto& s = st(unhashed).with(); s.row();) {
                // A file this server could not read keeps its bytes' hash: no other play has it.
                const std::string play = playhash(s.blob(2));
                hashes.emplace_back(s.integer(0), play.empty() ? s.text(1) : play);
            }
            for (const auto& [id, hash] : hashes)
                st(sethash).with(hash, id).run();
            more = !hashes.empty();
        }
        // The row says whether the ranking has to be made. It is made from all the games at once,
        // after their hashes are in place.
        if (st(rankingmissing).with().row() && st(rankingmissing).integer(0))
            st(rankall).with().run();
        st(rankingmissing).done();
        if (st(ranksmissing).with().row() && st(ranksmissing).integer(0))
            st(rankeveryone).with().run();
        st(ranksmissing).done();
        transaction.commit();
    }

    // Rolls back unless committed, so a throw leaves nothing half-written.
    // The connections of this process write one at a time, taking turns
    // here rather than in SQLite's busy handler, which sleeps.
    class Transaction {
    public:
        // The turn is taken before BEGIN, so waiting threads wait on the mutex. If BEGIN throws,
        // the mutex is released, and no ROLLBACK is sent because the destructor does not run.
        explicit Transaction(SqliteStore& s) : store(s), turn(writing) { store.st(begin).with().run(); }
        ~Transaction()
        {
            // Runs before `turn` is released, so the next writer finds the transaction over. The
            // result is ignored: a destructor must not throw, and SQLite may have rolled back by
            // itself after an error such as a full disk.
            if (!committed)
                sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit()
        {
            store.st(commitnow).with().run();
            // Set only once COMMIT has succeeded, so a failed one is still rolled back.
            committed = true;
        }

    private:
        SqliteStore& store;
        std::lock_guard<std::mutex> turn;
        bool committed = false;
    };
    // One mutex for all the stores of the process, whatever their file. It is not recursive, so a
    // Transaction must not be opened inside another on the same thread. Single writes outside a
    // Transaction, such as renew() and release(), do not take it and rely on the busy timeout.
    static inline std::mutex writing;

    // The counted rows of a SELECT count(*).
    static std::int64_t counted(Statement& s)
    {
        const std::int64_t n = s.row() ? s.integer(0) : 0;
        s.done();
        return n;
    }

    // A database made by an earlier server gets the columns this one keeps:
    // the games' sender's prefix, play hash and tries, and what the board
    // shows of each name's best and when it changed (the ranking is made
    // again from the games).
    void addcolumns()
    {
        // The statement is finalized when the lambda returns, so no read is open when the table is
        // altered. A table that does not exist has no columns, which gives false.
        const auto has = [&](const std::string& table, const std::string& column) {
            return Statement(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?").with(table, column).row();
        };
        // SQLite adds a NOT NULL column to a table only with a default that is not NULL, which the
        // rows already there then take.
        if (!has("games", "prefix"))
            execute("ALTER TABLE games ADD COLUMN prefix TEXT NOT NULL DEFAULT ''");
        if (!has("games", "playhash"))
            execute("ALTER TABLE games ADD COLUMN playhash TEXT;");
        if (!has("games", "tries"))
            execute("ALTER TABLE games ADD COLUMN tries INTEGER NOT NULL DEFAULT 0;");
        // A game streamed live: whether it kept its pace, and how.
        if (!has("games", "live"))
            execute("ALTER TABLE games ADD COLUMN live INTEGER; ALTER TABLE games ADD COLUMN wall INTEGER;"
                    " ALTER TABLE games ADD COLUMN background INTEGER; ALTER TABLE games ADD COLUMN gap INTEGER;"
                    " ALTER TABLE games ADD COLUMN why TEXT;");
        if (has("best", "player") && !has("best", "changed"))
            execute("DROP TABLE best;");
    }

    void execute(const char* text)
    {
        // The text may hold several statements: they run in order, and the first to fail stops the
        // rest.
        if (const int status = sqlite3_exec(db, text, nullptr, nullptr, nullptr); status != SQLITE_OK)
            fail(db, status);
    }
    // Declared before `db`, which is copied from it, and before `statements`, as members are
    // destroyed in reverse order.
    Database connection;
    sqlite3* const db;
    std::vector<std::unique_ptr<Statement>> statements; // gone before the connection closes
};

// The process's submissions to one file, committed together: a thread takes
// every submission waiting, stores them in one transaction, and wakes each
// caller with its own outcome once that transaction is on the disk. Should
// the transaction fail (a full disk), every caller of it is told, and none
// of its games was acknowledged.
class Committer {
public:
    // Made once a connection of the process has brought the file up to date.
    explicit Committer(const std::string& path) : store(path, true), thread([this] { run(); }) {}
    // Submissions already queued are still stored: run() leaves only when it finds the queue
    // empty, and join() waits for that.
    ~Committer()
    {
        {
            std::lock_guard hold(lock);
            stopping = true;
        }
        arrived.notify_one();
        thread.join();
    }
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    Accepted submit(const Submission& s)
    {
        // This lives on the caller's stack and the queue holds only a pointer to it. That works
        // because the caller stays in get() until the outcome is set, which keeps the submission
        // alive as well.
        Waiting waiting{&s, {}};
        auto outcome = waiting.outcome.get_future();
        {
            std::lock_guard hold(lock);
            queue.push_back(&waiting);
        }
        arrived.notify_one();
        // Gives the outcome, or throws in the caller's thread what the committing thread caught.
        return outcome.get();
    }

private:
    struct Waiting {
        const Submission* submission;
        std::promise<Accepted> outcome;
    };

    // While one batch goes to the disk, new submissions gather for the next, so batches grow with
    // the load: if five arrive during a commit, the next commit serves all five.
    void run()
    {
        for (;;) {
            std::vector<Waiting*> batch;
            {
                std::unique_lock hold(lock);
                // The condition is checked under the lock before sleeping, so a notice sent while
                // the last batch was being stored is not lost.
                arrived.wait(hold, [&] { return stopping || !queue.empty(); });
                // Awake with an empty queue means `stopping` is set.
                if (queue.empty())
                    return;
                // Taking the whole queue at once frees the lock before the slow work, so callers
                // can go on adding.
                batch.swap(queue);
            }
            try {
                SqliteStore::Transaction transaction(store);
                // Held back until the commit: an outcome told earlier could name a game that a
                // rollback then removes.
                std::vector<Accepted> outcomes;
                for (const Waiting* w : batch)
                    outcomes.push_back(store.storeone(*w->submission));
                transaction.commit();
                for (std::size_t i = 0; i < batch.size(); ++i)
                    batch[i]->outcome.set_value(outcomes[i]);
            } catch (...) {
                // All of the batch gets the same exception, also when a single submission caused
                // it, because the rollback undid the others too.
                for (Waiting* w : batch)
                    w->outcome.set_exception(std::current_exception());
            }
        }
    }

    SqliteStore store;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Waiting*> queue; // under `lock`
    bool stopping = false;       // under `lock`
    // Last, so that the store, the lock and the queue exist before the thread starts to use them.
    std::thread thread;
};

Accepted SqliteStore::submit(const Submission& s) { return committer->submit(s); }

// The committer of the file at `path`, made when the process first needs it.
std::shared_ptr<Committer> committerfor(const std::string& path)
{
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<Committer>> committers;
    // Held while a committer is being made, so two threads opening the same path cannot make two
    // of them.
    std::lock_guard hold(lock);
    // The map keeps only weak pointers: the stores own the committer, which ends with the last of
    // them, and a later call then makes a new one. The key is the path as written, so two
    // spellings of one file get two committers.
    auto committer = committers[path].lock();
    if (!committer) {
        committer = std::make_shared<Committer>(path);
        committers[path] = committer;
    }
    return committer;
}

} // namespace

void copysqlite(const std::string& from, const std::string& to)
{
    Database source(from, SQLITE_OPEN_READONLY);
    // Only a hall of fame is copied: anything else says so here.
    Statement(source.db, "SELECT 1 FROM games JOIN players ON players.id = games.player LIMIT 0");
    Database target(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* copy = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (!copy)
        throw std::runtime_error("SQLite: " + to + ": " + sqlite3_errmsg(target.db));
    // In one step, so the copy is one snapshot; in WAL mode writers go on meanwhile.
    const int status = sqlite3_backup_step(copy, -1);
    // Finished before the status is judged, so the throw below leaks nothing. The message comes
    // from the saved status, not from the connection.
    sqlite3_backup_finish(copy);
    if (status != SQLITE_DONE)
        throw std::runtime_error("SQLite: " + to + ": " + sqlite3_errstr(status));
}

std::unique_ptr<Store> opensqlite(const std::string& path, bool current)
{
    auto store = std::make_unique<SqliteStore>(path, current);
    // After the store, whose constructor has made or upgraded the schema: the committer opens the
    // file as already current and would fail to prepare its statements on an empty one.
    store->committer = committerfor(path);
    return store;
}

} // namespace hall
