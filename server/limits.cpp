/*
 * Works out which client an address stands for and counts what each one has under way. An upload
 * or a connection is granted as a shared_ptr whose deleter lowers the counts again, so its holder
 * has only to let it go. That deleter keeps a bare pointer to the limits object, which must
 * outlive its grants, and takes the object's lock, so no grant may be dropped by code holding that
 * lock.
 */
#include "server/limits.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace hall {

std::string addressprefix(const std::string& address)
{
    namespace ip = boost::asio::ip;
    boost::system::error_code fault;
    auto parsed = ip::make_address(address, fault);
    if (fault)
        return address.substr(0, 64);
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
        parsed = ip::make_address_v4(ip::v4_mapped, parsed.to_v6());
    if (parsed.is_v4())
        return parsed.to_string();
    auto bytes = parsed.to_v6().to_bytes();
    // Only the first 8 of the 16 bytes count: 2001:db8:1:2:3:4:5:6 gives 2001:db8:1:2::/64.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::address_v6(bytes).to_string() + "/64";
}

ConnectionLimits::Slot ConnectionLimits::open(const std::string& prefix)
{
    std::lock_guard hold(lock);
    auto& fromprefix = prefixes[prefix];
    if (opened >= total || fromprefix >= perprefix) {
        // The lookup above made an entry for a new prefix; when refused, it must not stay at 0.
        if (!fromprefix)
            prefixes.erase(prefix);
        return nullptr;
    }
    ++opened;
    ++fromprefix;
    return Slot(static_cast<void*>(this), [this, prefix](void*) {
        std::lock_guard hold(lock);
        --opened;
        if (--prefixes[prefix] == 0)
            prefixes.erase(prefix);
    });
}

int ConnectionLimits::count()
{
    std::lock_guard hold(lock);
    return opened;
}

int AddressLimits::submission(const std::string& address)
{
    const auto now = Clock::now();
    std::lock_guard hold(lock);
    forgetidle(now);
    auto& times = addresses[address].submissions;
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1))
        times.pop_front();
    // A refused submission is not recorded, so asking again does not lengthen the wait. With the
    // oldest 12.4 s ago the answer is 48, from 47.6 rounded up.
    if (int(times.size()) >= perminute) {
        const auto wait = std::chrono::ceil<std::chrono::seconds>(times.front() + std::chrono::minutes(1) - now);
        return std::max(1, int(wait.count()));
    }
    times.push_back(now);
    return 0;
}

AddressLimits::Upload AddressLimits::upload(const std::string& address, bool& everyone)
{
    std::lock_guard hold(lock);
    auto& seen = addresses[address];
    everyone = uploading >= inall;
    if (everyone || seen.uploads >= atonce)
        return nullptr;
    seen.uploads += 1;
    uploading += 1;
    return Upload(static_cast<void*>(this), [this, address](void*) {
        std::lock_guard hold(lock);
        addresses[address].uploads -= 1;
        uploading -= 1;
    });
}

void AddressLimits::forgetidle(Clock::time_point now)
{
    // Swept only when there are many, so that the map stays small whatever
    // the number of addresses that ever came.
    if (addresses.size() < 4096)
        return;
    // An entry with an upload under way must stay: its deleter has yet to count it down.
    std::erase_if(addresses, [&](const auto& entry) {
        const auto& seen = entry.second;
        return seen.uploads == 0 && (seen.submissions.empty() || now - seen.submissions.back() >= std::chrono::minutes(1));
    });
}

} // namespace hall
