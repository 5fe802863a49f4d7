#include "server/workers.h"

#include <cstdio>
#include <exception>

namespace hall {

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

void Workers::work()
{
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
            const auto keepalive = [&] { return pool.take()->renew(*job, lease); };
            const auto verdict = verify(job->replay, limits, std::max(1, lease / 3), keepalive, stopping);
            if (!verdict) {
                if (stopping)
                    pool.take()->release(*job);
                continue;
            }
            if (!pool.take()->finish(*job, *verdict))
                std::fprintf(stderr, "game %lld: its lease ran out before it was played; another worker plays it\n",
                             static_cast<long long>(job->id));
            else if (verdict->verified)
                std::fprintf(stderr, "game %lld verified\n", static_cast<long long>(job->id));
            else
                std::fprintf(stderr, "game %lld refused: %s\n", static_cast<long long>(job->id), verdict->reason.c_str());
        } catch (const std::exception& e) {
            // The database went away for a moment: try again shortly.
            std::fprintf(stderr, "verification: %s\n", e.what());
            std::unique_lock hold(lock);
            stored.wait_for(hold, std::chrono::seconds(1));
        }
    }
}

} // namespace hall
