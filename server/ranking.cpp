/*
 * Merges changed best games into a new sorted array and swaps it in, while readers go on with the
 * array they already hold. The keeper thread and any other caller of refresh() take turns through
 * `refreshing`, which covers the slow store read and the merge; `lock` guards just the pointer,
 * the counter and the stop flag. `refreshing` is taken before `lock`, an order to keep. A Writing
 * raises the counter, which current() waits on before it hands out the array.
 */
#include "server/ranking.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_set>

namespace hall {

Ranking::Ranking(StorePool& pool) : pool(pool), rows(std::make_shared<const Rows>())
{
    // The first read runs before the thread exists, so if it throws there is no thread to join.
    refresh();
    keeper = std::thread([this] { keep(); });
}

Ranking::~Ranking()
{
    {
        std::lock_guard hold(lock);
        stopping = true;
    }
    changed.notify_all();
    keeper.join();
}

std::vector<GameRecord> Ranking::page(int limit, std::int64_t offset, const std::optional<Place>& after)
{
    const auto board = current();
    auto first = board->begin() + std::min<std::int64_t>(offset, std::int64_t(board->size()));
    // The place's own row need not be there any more. After score 500 and id 7, the rows (600, 9),
    // (500, 3) and (500, 7) are passed and the page begins at (500, 8).
    if (after)
        first = std::partition_point(board->begin(), board->end(), [&](const Row& r) {
            return r.score > after->score || (r.score == after->score && r.id <= after->id);
        });
    const auto last = first + std::min<std::int64_t>(limit, board->end() - first);
    std::vector<GameRecord> games;
    games.reserve(std::size_t(last - first));
    for (auto r = first; r != last; ++r)
        games.push_back({r->id, "verified", r->name, r->score, r->wave, r->frames, *r->build, r->submitted, "", r->attested});
    return games;
}

std::shared_ptr<const Ranking::Rows> Ranking::current()
{
    std::unique_lock hold(lock);
    changed.wait_for(hold, std::chrono::seconds(1), [&] { return writing == 0; });
    return rows;
}

bool Ranking::quiet()
{
    std::lock_guard hold(lock);
    return writing == 0;
}

void Ranking::refresh()
{
    std::lock_guard turn(refreshing);
    const auto changes = pool.take()->bestsince(read);
    if (changes.empty())
        return;
    Rows fresh;
    fresh.reserve(changes.size());
    std::unordered_set<std::int64_t> moved;
    for (const auto& c : changes) {
        auto& build = builds[c.game.build];
        if (!build)
            build = std::make_shared<const std::string>(c.game.build);
        fresh.push_back({c.game.id, c.player, c.game.frames, c.game.submitted, c.game.score, c.game.wave, c.game.name,
                         build, c.game.attested});
        moved.insert(c.player);
        read = std::max(read, c.changed);
    }
    std::sort(fresh.begin(), fresh.end(), before);
    std::shared_ptr<const Rows> old;
    {
        std::lock_guard hold(lock);
        old = rows;
    }
    // The rows kept and the fresh ones, merged in the board's order.
    auto next = std::make_shared<Rows>();
    next->reserve(old->size() + fresh.size());
    auto f = fresh.begin();
    // Old rows 900, 700, 500, whose last player now has 800, become 900, 800, 700: the moved
    // player's old row is dropped and the fresh one goes in before the first row it beats.
    for (const Row& r : *old) {
        if (moved.contains(r.player))
            continue;
        for (; f != fresh.end() && before(*f, r); ++f)
            next->push_back(std::move(*f));
        next->push_back(r);
    }
    std::move(f, fresh.end(), std::back_inserter(*next));
    // `hold` is released before `old` lets go of the former array, so its rows are not freed here
    // under the lock.
    std::lock_guard hold(lock);
    rows = std::move(next);
}

void Ranking::keep()
{
    bool failing = false;
    std::unique_lock hold(lock);
    while (!changed.wait_for(hold, std::chrono::seconds(1), [&] { return stopping; })) {
        // refresh() takes this same mutex, which one thread cannot lock twice.
        hold.unlock();
        try {
            refresh();
            if (failing)
                std::fprintf(stderr, "quillorb-server: the ranking is read again\n");
            failing = false;
        } catch (const std::exception& e) {
            if (!failing)
                std::fprintf(stderr, "quillorb-server: the ranking could not be read: %s\n", e.what());
            failing = true;
        }
        hold.lock();
    }
}

Ranking::Writing::Writing(Ranking& ranking) : ranking(ranking)
{
    std::lock_guard hold(ranking.lock);
    ++ranking.writing;
}

Ranking::Writing::~Writing()
{
    {
        std::lock_guard hold(ranking.lock);
        --ranking.writing;
    }
    ranking.changed.notify_all();
}

} // namespace hall
