#include "server/store.h"

#include <set>
#include <utility>

namespace hall {

const char* const gameindexes = R"(
CREATE INDEX IF NOT EXISTS games_queue ON games(status, id);
CREATE INDEX IF NOT EXISTS games_board ON games(status, score DESC, id);
CREATE INDEX IF NOT EXISTS games_best ON games(status, player, score DESC, id);
CREATE INDEX IF NOT EXISTS games_player ON games(player, id);
)";

std::string keyfor(const std::string& skeleton, const std::string& keyhash)
{
    // Names hold no control characters, so their skeletons none either.
    return skeleton + '\x1f' + keyhash;
}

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
