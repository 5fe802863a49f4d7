/*
 * Reads the records of the games played, then lets several threads replay them and compares each
 * outcome with the status and wave on record. The threads share an index from which they claim
 * games, a count of differences and a lock for printing; the differences are printed and counted,
 * not stored by this code.
 */
#include "server/reverify.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace hall {
namespace {

std::string verdicttext(bool verified, int wave, const std::string& reason)
{
    return verified ? "verified, wave " + std::to_string(wave) : "refused (" + reason + ")";
}

} // namespace

std::int64_t reverify(StorePool& pool, const VerifierLimits& limits, int threads)
{
    std::vector<GameRecord> games;
    // Each page goes on after the last id of the one before, until one comes back empty.
    for (std::int64_t after = 0;;) {
        auto page = pool.take()->played(after, 1000);
        if (page.empty())
            break;
        after = page.back().id;
        games.insert(games.end(), page.begin(), page.end());
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> changed{0};
    const std::atomic<bool> stopping{false};
    std::mutex printing;
    const auto play = [&] {
        for (std::size_t i; (i = next++) < games.size();) {
            const GameRecord& g = games[i];
            // The store taken is let go when this lambda returns, so it is not held while the game
            // plays.
            const auto replay = [&] {
                auto store = pool.take();
                return store->replaypiece(g.id, 0, store->replaysize(g.id).value_or(0));
            }();
            // No lease to keep: the game is only looked at.
            const auto outcome = verify(g.id, replay, limits, 3600, [] { return true; }, stopping);
            const bool played = outcome.ending == Outcome::played;
            const Verdict& verdict = outcome.verdict;
            const bool was = g.status == "verified";
            // For two refusals neither the reason nor the wave is compared; a game that could not
            // be played counts as a change.
            if (played && verdict.verified == was && (!was || verdict.wave == g.wave))
                continue;
            ++changed;
            const std::string now = played ? verdicttext(verdict.verified, verdict.wave, verdict.reason)
                                           : "not played: " + outcome.fault;
            std::lock_guard hold(printing);
            std::printf("game %lld (%s, %d): %s, now %s\n", static_cast<long long>(g.id), g.name.c_str(), g.score,
                        verdicttext(was, g.wave.value_or(0), g.reason).c_str(), now.c_str());
        }
    };
    std::vector<std::thread> running;
    for (int k = 0; k < std::max(1, threads); ++k)
        running.emplace_back(play);
    for (auto& thread : running)
        thread.join();
    std::printf("%zu games played again: %lld would change\n", games.size(), static_cast<long long>(changed.load()));
    return changed;
}

} // namespace hall
