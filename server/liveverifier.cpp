/*
 * Runs the worker process of one live game from a thread of its own. feed() queues each message
 * under `lock` and writes a byte to a pipe, which wakes the thread from poll(); play() then passes
 * the queue to the process and reads its lines back, and takeline() makes each a progress report
 * or the verdict. When play() ends with neither a verdict nor a request to stop, run() gives a
 * verdict of failure. `decided` is used by that thread alone and needs no lock.
 */
#include "server/liveverifier.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace hall {

LiveVerifier::LiveVerifier(std::int64_t id, const VerifierLimits& limits, std::function<void(const Progress&)> progress,
                           std::function<void(const Verdict&)> verdict)
    : id(id), limits(limits), onprogress(std::move(progress)), onverdict(std::move(verdict))
{
    // Neither end blocks: a full pipe must not hold up feed(), and the loop in play() that empties
    // it must come to an end. Without a pipe, run() finds `wake` below 0 and gives up.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake = Descriptor(ends[0]);
        towake = Descriptor(ends[1]);
    }
    thread = std::thread([this] { run(); });
}

LiveVerifier::~LiveVerifier()
{
    {
        // `stopping` is set before the byte is written, so the woken thread finds it. The
        // callbacks run on the thread joined here, so neither may drop the verifier.
        const std::lock_guard hold(lock);
        stopping = true;
    }
    const char poke = 0;
    [[maybe_unused]] const auto n = write(towake, &poke, 1);
    thread.join();
}

void LiveVerifier::feed(std::vector<std::uint8_t> message)
{
    // The process gets each message behind its length, four bytes, the lowest first: 300 bytes are
    // headed 44, 1, 0, 0.
    const auto size = std::uint32_t(message.size());
    message.insert(message.begin(), {std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16),
                                     std::uint8_t(size >> 24)});
    {
        const std::lock_guard hold(lock);
        waiting.push_back(std::move(message));
    }
    // A full pipe has a wake-up waiting already.
    const char poke = 0;
    [[maybe_unused]] const auto n = write(towake, &poke, 1);
}

void LiveVerifier::run()
{
    const std::string frames = std::to_string(limits.frames);
    const auto worker = wake < 0 ? nullptr : Worker::start({"--verifier", "--live", "--max-frames", frames.c_str()}, limits);
    if (!worker) {
        decide({false, 0, "the verifier could not start"});
        return;
    }
    play(*worker);
    if (!decided) {
        // The lock is given up before decide(), which calls out. A dropped verifier gives no
        // verdict.
        const bool stopped = [this] {
            const std::lock_guard hold(lock);
            return stopping;
        }();
        if (!stopped) {
            const int status = worker->finish();
            decide({false, 0,
                    WIFEXITED(status) && WEXITSTATUS(status) == Worker::nouser ? "the verifier could not take its user"
                                                                              : "the verifier failed"});
        }
    }
}

// Writes the messages as the process takes them and reads its lines, until
// it gives its verdict, ends, or the verifier is dropped.
void LiveVerifier::play(Worker& worker)
{
    fcntl(worker.tochild, F_SETFL, O_NONBLOCK);
    std::vector<std::uint8_t> writing;
    std::size_t written = 0;
    std::string said, complaint;
    // A line is short; a process that says more without an end of line, or
    // more than this on stderr, is cut short.
    constexpr std::size_t longestline = 4096, mostlogged = 16384;
    std::size_t logged = 0;
    for (;;) {
        {
            const std::lock_guard hold(lock);
            if (stopping)
                return;
            // Once the process takes no more, messages are dropped rather than piled up while its
            // last lines are read.
            if (worker.tochild < 0)
                waiting.clear();
            if (written == writing.size() && !waiting.empty()) {
                writing = std::move(waiting.front());
                waiting.pop_front();
                written = 0;
            }
        }
        // POLLOUT is asked for only with bytes left to write: an idle pipe is writable and would
        // make poll() return at once, over and over.
        pollfd p[4] = {{wake, POLLIN, 0},
                       {worker.fromchild, POLLIN, 0},
                       {worker.errors, POLLIN, 0},
                       {worker.tochild, short(written < writing.size() ? POLLOUT : 0), 0}};
        if (poll(p, 4, -1) < 0 && errno != EINTR)
            return;
        char block[4096];
        if (p[0].revents)
            while (read(wake, block, sizeof block) > 0) {
            }
        if (p[3].revents) {
            const ssize_t n = write(worker.tochild, writing.data() + written, writing.size() - written);
            if (n > 0)
                written += std::size_t(n);
            else if (errno != EAGAIN)
                worker.tochild.close(); // the process has gone: its end tells why
        }
        if (p[2].revents) {
            // Past the limit the output is still read, so that the process does not block on a
            // full pipe.
            const ssize_t n = read(worker.errors, block, sizeof block);
            if (n <= 0) {
                worker.errors.close();
            } else if (logged < mostlogged) {
                logged += std::size_t(n);
                complaint.append(block, std::size_t(n));
                logworker(id, complaint);
            }
        }
        if (p[1].revents) {
            const ssize_t n = read(worker.fromchild, block, sizeof block);
            if (n <= 0)
                return;
            said.append(block, std::size_t(n));
            for (auto end = said.find('\n'); end != std::string::npos; end = said.find('\n')) {
                const std::string line = said.substr(0, end);
                said.erase(0, end + 1);
                if (takeline(line))
                    return;
            }
            if (said.size() > longestline)
                return;
        }
    }
}

// True once the line gave the verdict, or was none the process says.
bool LiveVerifier::takeline(const std::string& line)
{
    Progress p;
    long long calls = 0, frames = 0, background = 0, score = 0;
    int wave = 0, used = 0;
    // %n stores how many characters were read and does not count in the result. "at 10 600 0 3
    // 1500" gives 5 and 18, its whole length; with an "x" behind it `used` is still 18 of 19, and
    // the line is no progress.
    if (std::sscanf(line.c_str(), "at %lld %lld %lld %d %lld%n", &calls, &frames, &background, &wave, &score, &used) == 5 &&
        std::size_t(used) == line.size()) {
        p = {calls, frames, background, wave, score};
        onprogress(p);
        return false;
    }
    if (line.starts_with("verified ") && std::sscanf(line.c_str() + 9, "%d%n", &wave, &used) == 1 &&
        std::size_t(used) + 9 == line.size())
        decide({true, wave, ""});
    else if (line.starts_with("refused "))
        decide({false, 0, line.substr(8)});
    else
        decide({false, 0, "the verifier failed"});
    return true;
}

// Comes once: run() calls it only if the process did not start or `decided` is still false, and
// play() returns as soon as takeline() has called it.
void LiveVerifier::decide(const Verdict& verdict)
{
    decided = true;
    onverdict(verdict);
}

} // namespace hall
