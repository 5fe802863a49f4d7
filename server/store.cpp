#include "server/store.h"

#include <random>
#include <utility>

namespace hall {

const char* const gameindexes = R"(
CREATE INDEX IF NOT EXISTS games_queue ON games(status, id);
CREATE INDEX IF NOT EXISTS games_board ON games(status, score DESC, id);
CREATE INDEX IF NOT EXISTS games_best ON games(status, player, score DESC, id);
CREATE INDEX IF NOT EXISTS games_player ON games(player, id);
)";

std::string selectgames(std::string_view rest)
{
    return "SELECT g.id, g.status, p.name, g.score, g.wave, g.frames, g.build, g.submitted, g.reason"
           " FROM games g JOIN players p ON p.id = g.player " +
           std::string(rest);
}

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
    return g;
}

std::uint64_t leasetoken()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return random() | 1;
}

std::unique_ptr<Store> opensqlite(const std::string& path);
std::unique_ptr<Store> openpostgres(const std::string& url);

std::unique_ptr<Store> openstore(const std::string& url)
{
    if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
        return openpostgres(url);
    return opensqlite(url);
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
    return Handle(*this, openstore(url));
}

StorePool::Handle::~Handle()
{
    if (std::uncaught_exceptions() > throwing)
        return;
    std::lock_guard hold(pool.lock);
    pool.idle.push_back(std::move(store));
}

} // namespace hall
