// Fills an empty hall of fame for the server's benchmark: GAMES games marked
// verified under NAMES names (player0, player1...), with scores spread so
// that the board has an order, written by SQL of its own in one statement
// each, since a million games through the store would take hours. The games
// are never played or watched: their replays are one byte. The store is then
// opened once more, and so makes its ranking from them.
//   quillorb_server_fill DB GAMES NAMES      (DB as quillorb-server's --db)
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "server/store.h"

namespace {

// The rows, in SQL both databases speak but for the replay's one byte.
std::string fill(long long games, long long names, const char* byte)
{
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT CAST(0 AS bigint) UNION ALL SELECT i + 1 FROM n"
                                " WHERE i + 1 < ";
    return numbers + std::to_string(names) +
           ") INSERT INTO players (name, folded, keyhash, created)"
           " SELECT 'player' || i, 'player' || i, 'fill', 0 FROM n;\n" +
           numbers + std::to_string(games) +
           ") INSERT INTO games (player, sha256, playhash, build, score, frames, submitted, status, wave, replay)"
           " SELECT (SELECT id FROM players WHERE folded = 'player' || (i % " + std::to_string(names) +
           ")), 'fill' || i, 'fill' || i, 'fill', 1000 + (i * 7919) % 100000, 1053, 1797000000, 'verified',"
           " 1 + i % 9, " + byte + " FROM n;\n";
}

void sqlite(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    char* error = nullptr;
    const bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, ("BEGIN;" + sql + "COMMIT;").c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    const std::string message = error ? error : db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_free(error);
    sqlite3_close(db);
    if (!done)
        throw std::runtime_error("SQLite: " + message);
}

void postgres(const std::string& url, const std::string& sql)
{
    PGconn* db = PQconnectdb(url.c_str());
    // Counted afterwards, so that the planner knows the tables' sizes at once.
    const std::string statements[] = {"BEGIN;" + sql + "COMMIT;", "VACUUM ANALYZE"};
    bool done = true;
    for (const auto& statement : statements) {
        PGresult* result = PQexec(db, statement.c_str());
        done = done && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    const std::string message = PQerrorMessage(db);
    PQfinish(db);
    if (!done)
        throw std::runtime_error("PostgreSQL: " + message);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillorb_server_fill DB GAMES NAMES\n");
        return 2;
    }
    const std::string url = argv[1];
    const long long games = std::atoll(argv[2]), names = std::atoll(argv[3]);
    try {
        hall::openstore(url);
        if (url.starts_with("postgres"))
            postgres(url, fill(games, names, "'\\x00'::bytea"));
        else
            sqlite(url, fill(games, names, "x'00'"));
        hall::openstore(url);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillorb_server_fill: %s\n", e.what());
        return 2;
    }
    return 0;
}
