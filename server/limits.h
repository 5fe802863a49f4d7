// What one address may ask of the server: so many submissions a minute and so
// many uploads at once. Counted in this process's memory; behind a reverse
// proxy the address is the proxy's own unless the proxy is trusted to name
// the client (--trust-proxy).
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hall {

class AddressLimits {
public:
    AddressLimits(int perminute, int atonce) : perminute(perminute), atonce(atonce) {}

    // Counts a submission from `address`: 0 when it may go on, or the seconds
    // to wait before the next one is taken.
    int submission(const std::string& address);

    // An upload under way; the address's count goes down when it goes.
    using Upload = std::shared_ptr<void>;
    // Nothing when the address already has its most uploads under way.
    Upload upload(const std::string& address);

private:
    using Clock = std::chrono::steady_clock;
    struct Seen {
        std::deque<Clock::time_point> submissions; // within the last minute
        int uploads = 0;
    };
    void forgetidle(Clock::time_point now); // holding `lock`

    const int perminute, atonce;
    std::mutex lock;
    std::unordered_map<std::string, Seen> addresses; // under `lock`
};

} // namespace hall
