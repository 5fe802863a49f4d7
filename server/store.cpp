#include "server/store.h"

#include <utility>

namespace hall {

const char* const gameindexes = R"(
CREATE INDEX IF NOT EXISTS games_queue ON games(status, id);
CREATE INDEX IF NOT EXISTS games_board ON games(status, score DESC, id);
CREATE INDEX IF NOT EXISTS games_best ON games(status, player, score DESC, id);
CREATE INDEX IF NOT EXISTS games_player ON games(player, id);
CREATE INDEX IF NOT EXISTS games_prefix ON games(status, prefix);
)";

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
