/*
 * Keeps running totals of answered requests and played games, and writes them out as one page of
 * Prometheus text. request() and played() add to the maps, counters and histograms under one
 * mutex, and text() reads them under the same mutex, so the totals on a page belong to one moment.
 * The connection count is an atomic outside that mutex, and the queue and memory figures are
 * gauges worked out at each call. Totals only grow, as Prometheus expects of counters.
 */
#include "server/metrics.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace hall {
namespace {

std::string line(const std::string& name, const std::string& labels, double value)
{
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value);
    return name + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
}

std::string type(const std::string& name, const char* kind, const char* help)
{
    return "# HELP " + name + " " + help + "\n# TYPE " + name + " " + kind + "\n";
}

double residentbytes()
{
    // The file counts in pages, the second number being the resident ones. If it can't be read
    // both stay 0, and the gauge shows 0.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

} // namespace

template <std::size_t N>
void Metrics::Histogram<N>::add(double seconds)
{
    // Adds to each bucket whose bound is at or above the time: 0.03 s against `answertimes` skips
    // the first five and adds to the seven from 0.05 up. A time of 12 s fits none and shows only
    // in `count`, which write() gives as the +Inf bucket.
    for (std::size_t i = 0; i < N; ++i)
        counts[i] += seconds <= (*bounds)[i];
    sum += seconds;
    ++count;
}

template <std::size_t N>
void Metrics::Histogram<N>::write(std::string& out, const std::string& name, const std::string& labels) const
{
    const std::string before = labels.empty() ? "" : labels + ",";
    for (std::size_t i = 0; i < N; ++i) {
        char bound[32];
        std::snprintf(bound, sizeof bound, "%g", (*bounds)[i]);
        out += line(name + "_bucket", before + "le=\"" + bound + "\"", double(counts[i]));
    }
    out += line(name + "_bucket", before + "le=\"+Inf\"", double(count));
    out += line(name + "_sum", labels, sum);
    out += line(name + "_count", labels, double(count));
}

void Metrics::request(const std::string& route, int status, double seconds)
{
    std::lock_guard hold(lock);
    ++requests[{route, status}];
    // The empty histogram goes in only at a route's first request; later ones find the one already
    // there.
    answered.try_emplace(route, Histogram<answertimes.size()>{&answertimes}).first->second.add(seconds);
}

void Metrics::played(bool wasverified, double seconds)
{
    std::lock_guard hold(lock);
    ++(wasverified ? verified : refused);
    playing.add(seconds);
}

std::string Metrics::text(const QueueState& queue)
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string out;
    out += type("quillorb_queue_games", "gauge", "Games waiting to be verified.");
    out += line("quillorb_queue_games", "", double(queue.games));
    out += type("quillorb_queue_oldest_seconds", "gauge", "How long the oldest waiting game has waited.");
    // `oldest` is read only when a game waits, and a clock behind it gives 0, not a negative age.
    out += line("quillorb_queue_oldest_seconds", "", queue.games ? double(std::max<std::int64_t>(0, now - queue.oldest)) : 0);
    out += type("quillorb_connections", "gauge", "HTTP connections open.");
    out += line("quillorb_connections", "", connections.load());
    out += type("quillorb_resident_memory_bytes", "gauge", "The server's resident memory.");
    out += line("quillorb_resident_memory_bytes", "", residentbytes());

    // Taken only now, so that reading /proc holds up no request being counted.
    std::lock_guard hold(lock);
    out += type("quillorb_http_requests_total", "counter", "Requests answered, by route and status.");
    for (const auto& [key, count] : requests)
        out += line("quillorb_http_requests_total",
                    "route=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"", double(count));
    out += type("quillorb_http_request_seconds", "histogram", "Time from a request's header to its answer sent.");
    for (const auto& [route, histogram] : answered)
        histogram.write(out, "quillorb_http_request_seconds", "route=\"" + route + "\"");
    out += type("quillorb_games_played_total", "counter", "Games played by this server's workers, by verdict.");
    out += line("quillorb_games_played_total", "verdict=\"verified\"", double(verified));
    out += line("quillorb_games_played_total", "verdict=\"refused\"", double(refused));
    out += type("quillorb_verification_seconds", "histogram", "Time to play a game again.");
    playing.write(out, "quillorb_verification_seconds", "");
    return out;
}

} // namespace hall
