// What the server has done, for /metrics in Prometheus' text format:
// requests by route and status with their time, games played with theirs,
// connections open. Counted from one place each: the HTTP session when an
// answer has gone, the workers when a verdict is written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "server/store.h"

namespace hall {

class Metrics {
public:
    void request(const std::string& route, int status, double seconds);
    void played(bool verified, double seconds);
    std::atomic<int> connections{0};

    // Everything in Prometheus' text format, with the queue and the
    // process's resident memory as they are now.
    std::string text(const QueueState& queue);

private:
    // Seconds up to each bound, as Prometheus counts them (each bucket holds
    // the ones below it too).
    template <std::size_t N>
    struct Histogram {
        const std::array<double, N>* bounds;
        std::array<std::uint64_t, N> counts{};
        double sum = 0;
        std::uint64_t count = 0;
        void add(double seconds);
        void write(std::string& out, const std::string& name, const std::string& labels) const;
    };
    static constexpr std::array<double, 12> answertimes = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                           0.1,   0.25,   0.5,   1,    2.5,   10};
    static constexpr std::array<double, 10> playtimes = {0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};

    std::mutex lock;
    std::map<std::pair<std::string, int>, std::uint64_t> requests;       // under `lock`
    std::map<std::string, Histogram<answertimes.size()>> answered;       // under `lock`
    std::uint64_t verified = 0, refused = 0;                             // under `lock`
    Histogram<playtimes.size()> playing{&playtimes};                     // under `lock`
};

} // namespace hall
