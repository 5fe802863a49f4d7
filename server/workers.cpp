#include "server/workers.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace hall {
namespace {

// Claims that ran out before a game was played, beyond which the game is
// refused: a game the server dies playing must not stop the queue for ever.
constexpr int mosttries = 5;

} // namespace

void Workers::start(int count)
{
    for (int i = 0; i < count; ++i)
        threads.emplace_back([this] { work(); });
}

void Workers::wake()
{
    {
        std::lock_guard hold(lock);
        ++wakes;
    }
    stored.notify_one();
}

void Workers::stop()
{
    stopping = true;
    stored.notify_all();
    for (auto& thread : threads)
        thread.join();
    threads.clear();
}

void Workers::Backoff::failed(std::string fault)
{
    // One line, whatever the database's message holds.
    std::replace_if(fault.begin(), fault.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    while (fault.ends_with(' '))
        fault.pop_back();
    if (fault != last)
        std::fprintf(stderr, "verification: %s; trying again after a pause that grows to a minute\n", fault.c_str());
    last = fault;
    delay = std::min<std::chrono::milliseconds>(std::chrono::minutes(1), delay * 2);
}

void Workers::Backoff::recovered()
{
    if (!last.empty())
        std::fprintf(stderr, "verification: going on\n");
    last.clear();
    delay = std::chrono::milliseconds(500);
}

void Workers::pause(std::chrono::milliseconds delay)
{
    std::unique_lock hold(lock);
    stored.wait_for(hold, delay, [&] { return stopping.load(); });
}

bool Workers::write(const Job& job, const Verdict& verdict)
{
    const Ranking::Writing writing(ranking);
    const bool ours = pool.take()->finish(job, verdict);
    if (ours && verdict.verified)
        ranking.refresh();
    return ours;
}

void Workers::work()
{
    ++working;
    Backoff backoff;
    while (!stopping) {
        try {
            std::uint64_t seen = 0;
            {
                std::lock_guard hold(lock);
                seen = wakes;
            }
            const auto job = pool.take()->claim(lease);
            if (!job) {
                // Another server's games are found within half a second;
                // this one's at once, even those stored while it claimed.
                std::unique_lock hold(lock);
                stored.wait_for(hold, std::chrono::milliseconds(500), [&] { return wakes != seen || stopping; });
                continue;
            }
            if (job->tries > mosttries) {
                const Verdict cut{false, 0,
                                  "its verification was cut short " + std::to_string(mosttries) +
                                      " times (the server stopped or failed while playing it)"};
                if (write(*job, cut))
                    std::fprintf(stderr, "game %lld refused: %s\n", static_cast<long long>(job->id), cut.reason.c_str());
                continue;
            }
            const auto keepalive = [&] { return pool.take()->renew(*job, lease); };
            const auto started = std::chrono::steady_clock::now();
            const auto outcome = verify(job->id, job->replay, limits, std::max(1, lease / 3), keepalive, stopping);
            if (outcome.ending == Outcome::unplayed) {
                // Never the game's fault: it goes back (by its lease running
                // out, if the store cannot take it now), and this worker
                // waits for the server to mend, unless it is stopping.
                std::fprintf(stderr, "game %lld goes back to the queue: %s\n", static_cast<long long>(job->id),
                             outcome.fault.c_str());
                pool.take()->release(*job);
                if (!stopping) {
                    backoff.failed(outcome.fault);
                    pause(backoff.delay);
                }
                continue;
            }
            if (outcome.ending == Outcome::lost || !write(*job, outcome.verdict))
                std::fprintf(stderr, "game %lld: its lease ran out before it was played; another worker plays it\n",
                             static_cast<long long>(job->id));
            else if (outcome.verdict.verified)
                std::fprintf(stderr, "game %lld verified\n", static_cast<long long>(job->id));
            else
                std::fprintf(stderr, "game %lld refused: %s\n", static_cast<long long>(job->id),
                             outcome.verdict.reason.c_str());
            if (outcome.ending == Outcome::played)
                metrics.played(outcome.verdict.verified,
                               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            backoff.recovered();
        } catch (const std::exception& e) {
            // The database is away or the disk full: nothing acknowledged is
            // lost, and a game whose result could not be written is claimed
            // again once its lease runs out.
            backoff.failed(std::string("the store failed: ") + e.what());
            pause(backoff.delay);
        }
    }
    --working;
}

} // namespace hall
