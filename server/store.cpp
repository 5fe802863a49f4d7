/*
 * Holds what the two databases have in common: the shared SQL, the turning of rows into records,
 * players' keys, and the choice of database by url. Verifying a game needs the order countchange,
 * keepbest, keeprank, as each reads what the one before wrote. The column lists in the SQL and the
 * positions gamerecord and bestrecord read are one contract and must change together. StorePool
 * lends out connections, opening one when none is idle.
 */
#include "server/store.h"

#include "game/replayfile.h"
#include "server/names.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

namespace hall {

// Can be run again on a database that already has all of this. The single row of bestchanges must
// exist: without it countchange would update nothing and keepbest would read NULL for `changed`,
// which the column refuses.
const char* const gameindexes = R"(
CREATE INDEX IF NOT EXISTS games_queue ON games(status, id);
DROP INDEX IF EXISTS games_board;
CREATE INDEX IF NOT EXISTS games_ranked ON games(status, score DESC, id, player, wave, frames, build, submitted);
CREATE INDEX IF NOT EXISTS games_player ON games(player, id);
CREATE INDEX IF NOT EXISTS games_prefix ON games(status, prefix);
CREATE INDEX IF NOT EXISTS games_play ON games(playhash, id);
CREATE INDEX IF NOT EXISTS games_live ON games(score DESC, id) WHERE status = 'verified' AND live = 1;
DROP INDEX IF EXISTS games_best;
CREATE TABLE IF NOT EXISTS best (
    player bigint PRIMARY KEY REFERENCES players(id),
    game bigint NOT NULL REFERENCES games(id),
    score integer NOT NULL,
    wave integer,
    frames bigint NOT NULL,
    build text NOT NULL,
    submitted bigint NOT NULL,
    changed bigint NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS best_ranked ON best(score DESC, game, player, wave, frames, build, submitted);
CREATE INDEX IF NOT EXISTS best_changed ON best(changed);
CREATE TABLE IF NOT EXISTS bestchanges (n bigint NOT NULL);
INSERT INTO bestchanges SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM bestchanges);
CREATE TABLE IF NOT EXISTS ranks (
    player bigint NOT NULL REFERENCES players(id),
    game bigint REFERENCES games(id),
    rank bigint NOT NULL,
    ranked bigint NOT NULL);
CREATE INDEX IF NOT EXISTS ranks_player ON ranks(player, ranked);
)";

// Both arguments are pasted into the SQL as column types, so they must come from the program. The
// primary key on (live, seq) refuses a second message with the same number in one game.
std::string livetables(std::string_view id, std::string_view bytes)
{
    return "CREATE TABLE IF NOT EXISTS live ("
           " id " + std::string(id) + ","
           " player bigint NOT NULL REFERENCES players(id),"
           " generator text NOT NULL,"
           " prefix text NOT NULL,"
           " status text NOT NULL DEFAULT 'ticket',"
           " created bigint NOT NULL,"
           " expires bigint NOT NULL,"
           // Milliseconds since 1970: when its stream started, and its last message.
           " started bigint,"
           " last bigint,"
           " game bigint REFERENCES games(id),"
           " reason text);"
           "CREATE INDEX IF NOT EXISTS live_status ON live(status, player);"
           "CREATE TABLE IF NOT EXISTS livemessages ("
           " live bigint NOT NULL REFERENCES live(id),"
           " seq bigint NOT NULL,"
           " arrived bigint NOT NULL,"
           " message " + std::string(bytes) + " NOT NULL,"
           " PRIMARY KEY (live, seq));";
}

// The rank of the best game `b` on the board: one more than the games above it.
#define RANK_OF_B "1 + (SELECT count(*) FROM best c WHERE c.score > b.score OR (c.score = b.score AND c.game < b.game))"

namespace shared {
const char* const samegame = "SELECT id FROM games WHERE playhash = ? ORDER BY id LIMIT 1";
const char* const countchange = "UPDATE bestchanges SET n = n + 1";
// Run after countchange, whose new count it reads. With game 7 as the best at 500, game 9 at 500
// changes nothing, not even `changed`; game 9 at 600 replaces the whole row.
const char* const keepbest =
    "INSERT INTO best (player, game, score, wave, frames, build, submitted, changed)"
    " SELECT player, id, score, wave, frames, build, submitted, (SELECT n FROM bestchanges) FROM games"
    " WHERE id = ? AND status = 'verified'"
    " ON CONFLICT (player) DO UPDATE SET game = excluded.game, score = excluded.score, wave = excluded.wave,"
    " frames = excluded.frames, build = excluded.build, submitted = excluded.submitted, changed = excluded.changed"
    " WHERE excluded.score > best.score OR (excluded.score = best.score AND excluded.game < best.game)";
// Ties go to the earlier game, so no two players share a rank: with 900 above them, games 4 and 9
// at 700 rank 2 and 3.
const char* const standing =
    "SELECT b.game, " RANK_OF_B " FROM best b JOIN players p ON p.id = b.player WHERE p.folded = ?";
const char* const rankingmissing =
    "SELECT NOT EXISTS (SELECT 1 FROM best) AND EXISTS (SELECT 1 FROM games WHERE status = 'verified')";
// Has no conflict clause, so it fails if any of these players is in `best` already; rankingmissing
// tells when the table is empty. The rows keep the default count 0, which bestsince gives after -1
// but not after 0.
const char* const rankall =
    "INSERT INTO best (player, game, score, wave, frames, build, submitted)"
    " SELECT player, id, score, wave, frames, build, submitted FROM (SELECT player, id, score, wave, frames, build,"
    " submitted, row_number() OVER (PARTITION BY player ORDER BY score DESC, id) AS rank FROM games"
    " WHERE status = 'verified') ranked WHERE rank = 1";
const char* const bestsince =
    "SELECT b.game, 'verified', p.name, b.score, b.wave, b.frames, b.build, b.submitted, NULL, g.live, g.wall,"
    " g.background, g.gap, g.why, b.player, b.changed FROM best b JOIN players p ON p.id = b.player"
    " JOIN games g ON g.id = b.game WHERE b.changed > ?";
const char* const ranksmissing = "SELECT NOT EXISTS (SELECT 1 FROM ranks) AND EXISTS (SELECT 1 FROM best)";
// Sorted twice: the inner query picks the newest rows, the outer turns them round. Of ranks kept
// at 10, 20 and 30, a limit of 2 gives 20, then 30.
const char* const playerranks =
    "SELECT ranked, rank, game FROM (SELECT r.ranked, r.rank, r.game FROM ranks r JOIN players p ON p.id = r.player"
    " WHERE p.folded = ? ORDER BY r.ranked DESC, coalesce(r.game, 0) DESC LIMIT ?) newest"
    " ORDER BY ranked, coalesce(game, 0)";
// Taken a batch at a time: sethash removes a row from this set, even when it writes the empty text
// that playhash gives for an unreadable file, so repeated runs come to an end.
const char* const unhashed = "SELECT CAST(id AS text), sha256, replay FROM games WHERE playhash IS NULL ORDER BY id LIMIT 1000";
const char* const sethash = "UPDATE games SET playhash = ? WHERE id = ?";
const char* const playingfor = "SELECT count(*) FROM live WHERE status = 'playing' AND player = ?";
const char* const playing = "SELECT count(*) FROM live WHERE status = 'playing'";
const char* const playingfrom = "SELECT count(*) FROM live WHERE status = 'playing' AND prefix = ?";
const char* const ticketsfor = "SELECT count(*) FROM live WHERE player = ? AND created > ?";
const char* const voidtickets = "UPDATE live SET status = 'replaced' WHERE status = 'ticket' AND player = ?";
const char* const livebyid =
    "SELECT l.id, p.name, p.keyhash, l.generator, l.status, coalesce(l.reason, ''), l.expires, coalesce(l.game, 0)"
    " FROM live l JOIN players p ON p.id = l.player WHERE l.id = ?";
// Test and change are one statement, so of two starts on one ticket the second updates no row.
// Units differ: started and last are milliseconds, the time compared with expires is seconds.
// Setting last here lets `stale` find a game that never sent a message.
const char* const uselive = "UPDATE live SET status = 'playing', started = ?, last = ? WHERE id = ? AND status = 'ticket'"
                            " AND expires >= ?";
const char* const lastmessage = "UPDATE live SET last = ? WHERE id = ?";
const char* const messagesof =
    "SELECT seq, arrived, message FROM livemessages WHERE live = ? AND seq >= ? ORDER BY seq";
// Game 0 and an empty reason are stored as NULL, since 0 is no game's id for the reference to
// games; livebyid turns them back.
const char* const closelive = "UPDATE live SET status = ?, game = nullif(?, 0), reason = nullif(?, '') WHERE id = ?"
                              " AND status = 'playing'";
const char* const stale = "SELECT id FROM live WHERE status = 'playing' AND last < ?";
} // namespace shared

// Run after keepbest, since the rank is read from `best`. A row is added even when the game is not
// the player's best: if game 9 falls short of game 7, the row names game 9 with the rank of game
// 7.
std::string keeprank(std::string_view now)
{
    return "INSERT INTO ranks (player, game, rank, ranked) SELECT b.player, g.id, " RANK_OF_B ", " + std::string(now) +
           " FROM games g JOIN best b ON b.player = g.player WHERE g.id = ? AND g.status = 'verified'";
}

// Orders as RANK_OF_B does, so both give the same ranks; `game` stays NULL.
std::string rankeveryone(std::string_view now)
{
    return "INSERT INTO ranks (player, rank, ranked) SELECT player, row_number() OVER (ORDER BY score DESC, game), " +
           std::string(now) + " FROM best";
}

std::string boardquery(bool all, bool after)
{
    // The page's rows come from one walk along an index that holds all the
    // board shows of them, a plan no value can turn into a scan of the games;
    // only then is each row's name looked up, not those of rows skipped.
    const std::string id = all ? "id" : "game";
    const std::string from = all ? " FROM games WHERE status = 'verified'" : " FROM best WHERE true";
    // After score 700 and id 12 come the rows at 700 with a higher id, then all lower scores. The
    // first condition alone bounds the walk along the index, which is why the score is bound
    // twice.
    const std::string place = after ? " AND score <= ? AND (score < ? OR " + id + " > ?)" : "";
    const std::string limit = after ? " LIMIT ?" : " LIMIT ? OFFSET ?";
    // The outer query sorts again because a join need not keep the order of its subquery.
    return "SELECT r." + id + ", 'verified', (SELECT p.name FROM players p WHERE p.id = r.player), r.score, r.wave,"
           " r.frames, r.build, r.submitted, NULL, g.live, g.wall, g.background, g.gap, g.why FROM (SELECT " + id +
           ", player, score, wave, frames, build, submitted" + from + place + " ORDER BY score DESC, " + id + limit +
           ") r JOIN games g ON g.id = r." + id + " ORDER BY r.score DESC, r." + id;
}

// The condition and order match those of the partial index games_live; changing either here may
// leave the index unused.
std::string liveboardquery()
{
    return selectgames("WHERE g.status = 'verified' AND g.live = 1 ORDER BY g.score DESC, g.id LIMIT ? OFFSET ?");
}

std::string playedquery() { return selectgames("WHERE g.status <> 'queued' AND g.id > ? ORDER BY g.id LIMIT ?"); }

std::string playhash(std::span<const std::uint8_t> file)
{
    std::string error;
    const auto replay = readreplay(file, error);
    if (!replay)
        return "";
    // Written again with nothing but what is played, the file is the play.
    Replay play;
    // Fields not copied keep their defaults, so files that differ only in those hash alike.
    play.passes = replay->passes;
    play.calls = replay->calls;
    play.frames = replay->frames;
    play.start = replay->start;
    play.tape = replay->tape;
    return sha256hex(writereplay(play));
}

std::string selectgames(std::string_view rest)
{
    return "SELECT g.id, g.status, p.name, g.score, g.wave, g.frames, g.build, g.submitted, g.reason, g.live, g.wall,"
           " g.background, g.gap, g.why FROM games g JOIN players p ON p.id = g.player " +
           std::string(rest);
}

Best bestrecord(const Row& row) { return {row.integer(14), row.integer(15), gamerecord(row)}; }

GameRecord gamerecord(const Row& row)
{
    GameRecord g;
    g.id = row.integer(0);
    g.status = row.text(1);
    g.name = row.text(2);
    g.score = int(row.integer(3));
    if (!row.null(4))
        g.wave = int(row.integer(4));
    g.frames = row.integer(5);
    g.build = row.text(6);
    g.submitted = row.integer(7);
    g.reason = row.text(8);
    // NULL in `live` means a file was sent; 0 means the game was streamed but did not count as
    // live. Reading the number alone would confuse the two.
    if (!row.null(9))
        g.attested = Attestation{row.integer(9) != 0, row.integer(10), row.integer(11), row.integer(12), row.text(13)};
    return g;
}

std::int64_t millinow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t leasetoken()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // Setting the lowest bit keeps the token from being 0.
    return random() | 1;
}

std::string keyfor(const std::string& skeleton, const std::string& keyhash)
{
    // Names hold no control characters, so their skeletons none either.
    return skeleton + '\x1f' + keyhash;
}

// The id makes each parked key different, and the control character keeps it apart from any
// skeleton. It serves when one player's new key is still another's old one.
std::string parkedkey(std::int64_t id)
{
    std::string key(1, '\x1e');
    key += std::to_string(id);
    return key;
}

std::vector<std::pair<std::int64_t, std::string>>
rekeyed(const std::vector<PlayerKey>& players, const std::function<std::string(const std::string&)>& skeletonof)
{
    std::set<std::string> taken;
    std::vector<std::pair<std::int64_t, std::string>> changes;
    // The first to claim a skeleton keeps it, so players must come oldest first. If players 3 and
    // 8 both give "anna", 3 gets "anna" and 8 gets it joined to its key hash. Keys already right
    // are left out of the result.
    for (const auto& p : players) {
        std::string key = skeletonof(p.name);
        if (!taken.insert(key).second) {
            key = keyfor(key, p.keyhash);
            taken.insert(key);
        }
        if (key != p.key)
            changes.emplace_back(p.id, key);
    }
    return changes;
}

std::unique_ptr<Store> opensqlite(const std::string& path, bool current);
std::unique_ptr<Store> openpostgres(const std::string& url, bool current);

namespace {
bool postgres(const std::string& url) { return url.starts_with("postgresql://") || url.starts_with("postgres://"); }
} // namespace

std::unique_ptr<Store> openstore(const std::string& url, bool current)
{
    return postgres(url) ? openpostgres(url, current) : opensqlite(url, current);
}

std::unique_ptr<Announcements> listenpostgres(const std::string& url);

// Gives null for SQLite, so the caller must test the result before use.
std::unique_ptr<Announcements> listenlive(const std::string& url)
{
    return postgres(url) ? listenpostgres(url) : nullptr;
}

void backup(const std::string& url, const std::string& file)
{
    if (postgres(url))
        throw std::runtime_error("PostgreSQL is backed up by its own tool: pg_dump --format=custom --file=" + file +
                                 " '" + url + "'");
    const std::string partial = file + ".partial";
    // Clears what an interrupted backup may have left.
    std::filesystem::remove(partial);
    copysqlite(url, partial);
    // Only a finished copy takes the final name; if copying throws, an earlier backup stays as it
    // was.
    std::filesystem::rename(partial, file);
}

void restore(const std::string& url, const std::string& file)
{
    if (postgres(url))
        throw std::runtime_error("PostgreSQL is restored by its own tool: pg_restore --clean --if-exists --dbname='" +
                                 url + "' " + file);
    // Copies straight into the database, with no partial file between.
    copysqlite(file, url);
}

StorePool::Handle StorePool::take()
{
    {
        std::lock_guard hold(lock);
        if (!idle.empty()) {
            auto store = std::move(idle.back());
            idle.pop_back();
            return Handle(*this, std::move(store));
        }
    }
    // Opened outside the lock, so a slow connection does not hold up threads taking or returning
    // others. `current` is set only after success: if opening throws, the next caller still brings
    // the database up to date.
    auto store = openstore(url, current);
    current = true;
    return Handle(*this, std::move(store));
}

StorePool::Handle::~Handle()
{
    // Compared with the count at construction, not with 0: a handle made while another throw
    // unwinds starts at 1 and still returns its connection at 1, but drops it at 2. A dropped
    // connection is destroyed with the handle.
    if (std::uncaught_exceptions() > throwing)
        return;
    std::lock_guard hold(pool.lock);
    pool.idle.push_back(std::move(store));
}

} // namespace hall
