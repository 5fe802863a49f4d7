#include "server/limits.h"

namespace hall {

int AddressLimits::submission(const std::string& address)
{
    const auto now = Clock::now();
    std::lock_guard hold(lock);
    forgetidle(now);
    auto& times = addresses[address].submissions;
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1))
        times.pop_front();
    if (int(times.size()) >= perminute) {
        const auto wait = std::chrono::ceil<std::chrono::seconds>(times.front() + std::chrono::minutes(1) - now);
        return std::max(1, int(wait.count()));
    }
    times.push_back(now);
    return 0;
}

AddressLimits::Upload AddressLimits::upload(const std::string& address)
{
    std::lock_guard hold(lock);
    auto& seen = addresses[address];
    if (seen.uploads >= atonce)
        return nullptr;
    seen.uploads += 1;
    return Upload(static_cast<void*>(this), [this, address](void*) {
        std::lock_guard hold(lock);
        addresses[address].uploads -= 1;
    });
}

void AddressLimits::forgetidle(Clock::time_point now)
{
    // Swept only when there are many, so that the map stays small whatever
    // the number of addresses that ever came.
    if (addresses.size() < 4096)
        return;
    std::erase_if(addresses, [&](const auto& entry) {
        const auto& seen = entry.second;
        return seen.uploads == 0 && (seen.submissions.empty() || now - seen.submissions.back() >= std::chrono::minutes(1));
    });
}

} // namespace hall
