// What one address may ask of the server: so many submissions a minute, so
// many uploads and connections at once. Counted in this process's memory, by
// address prefix: an IPv6 client is given a /64 as easily as one address.
// Behind a reverse proxy the address is the proxy's own unless the proxy is
// trusted to name the client (--trust-proxy).
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hall {

// What counts as one client: an IPv4 address (/32, IPv4-mapped IPv6 too) or
// an IPv6 /64; text that is no address counts as itself.
std::string addressprefix(const std::string& address);

class AddressLimits {
public:
    AddressLimits(int perminute, int atonce, int inall) : perminute(perminute), atonce(atonce), inall(inall) {}

    // Counts a submission from `address`: 0 when it may go on, or the seconds
    // to wait before the next one is taken.
    int submission(const std::string& address);

    // An upload under way; the counts go down when it goes.
    using Upload = std::shared_ptr<void>;
    // Nothing when the address already has its most uploads under way, or
    // the server its most from everyone (then `everyone` is set).
    Upload upload(const std::string& address, bool& everyone);

private:
    using Clock = std::chrono::steady_clock;
    struct Seen {
        std::deque<Clock::time_point> submissions; // within the last minute
        int uploads = 0;
    };
    void forgetidle(Clock::time_point now); // holding `lock`

    const int perminute, atonce, inall;
    std::mutex lock;
    std::unordered_map<std::string, Seen> addresses; // under `lock`
    int uploading = 0;                               // under `lock`
};

// Connections open at once, in all and from one prefix.
class ConnectionLimits {
public:
    ConnectionLimits(int total, int perprefix) : total(total), perprefix(perprefix) {}

    // An open connection; the counts go down when it goes.
    using Slot = std::shared_ptr<void>;
    // Nothing when either count is at its most.
    Slot open(const std::string& prefix);
    int count();

private:
    const int total, perprefix;
    std::mutex lock;
    int opened = 0;                              // under `lock`
    std::unordered_map<std::string, int> prefixes; // under `lock`, none at 0
};

} // namespace hall
