#include "server/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "game/game.h"
#include "game/verify.h"

namespace hall {
namespace {

std::string reasonfor(const Replay& replay, const Game::Playback& seen)
{
    std::string reason = "it does not play as recorded: score " + std::to_string(seen.score) + " for " +
                         std::to_string(replay.score) + ", " + std::to_string(seen.frames) + " frames for " +
                         std::to_string(replay.frames);
    if (seen.firstdifference >= 0)
        reason += "; the frames first differ within the 60 after frame " + std::to_string(seen.firstdifference);
    return reason;
}

// A line for the server: no line breaks inside.
void say(const std::string& line)
{
    std::string oneline = line;
    for (auto& c : oneline)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::printf("%s\n", oneline.c_str());
}

void limit(int resource, rlim_t value)
{
    const rlimit r{value, value};
    setrlimit(resource, &r);
}

} // namespace

int runverifier(const VerifierLimits& limits)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, stdin)) > 0 && bytes.size() <= largestreplay;)
        bytes.insert(bytes.end(), block, block + got);
    std::string error;
    const auto replay = readreplay(bytes, error);
    if (!replay) {
        say("refused " + error);
        return 0;
    }
    if (replay->frames > limits.frames) {
        say("refused the game is longer than this server verifies (" + std::to_string(replay->frames) +
            " frames; at most " + std::to_string(limits.frames) + ")");
        return 0;
    }
    const Game::Playback seen = playunseen(*replay);
    if (seen.matches)
        say("verified " + std::to_string(seen.wave));
    else
        say("refused " + reasonfor(*replay, seen));
    return 0;
}

std::optional<Verdict> verify(const std::vector<std::uint8_t>& replay, const VerifierLimits& limits, int every,
                              const std::function<bool()>& keepalive, const std::atomic<bool>& stopping)
{
    const Verdict failed{false, 0, "the verifier failed"};
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return failed;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return failed;
    }
    // Everything the child needs is made before the fork: after it, in a
    // process of many threads, only system calls are safe.
    const std::string frames = std::to_string(limits.frames);
    const char* argv[] = {"quillorb-server", "--verifier", "--max-frames", frames.c_str(), nullptr};
    const pid_t server = getpid();
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close_range(3, ~0u, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != server)
            _exit(1);
        limit(RLIMIT_CPU, rlim_t(limits.cpuseconds));
        // The sanitizers' shadow memory is terabytes of address space.
#if !defined(__SANITIZE_ADDRESS__)
        limit(RLIMIT_AS, rlim_t(limits.memory));
#endif
        limit(RLIMIT_NOFILE, 32);
        limit(RLIMIT_CORE, 0);
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (child < 0) {
        close(in[1]);
        close(out[0]);
        return failed;
    }
    // The child reads the whole file before it plays; if it died first the
    // write fails (SIGPIPE is ignored by the server) and its status tells.
    for (std::size_t sent = 0; sent < replay.size();) {
        const ssize_t n = write(in[1], replay.data() + sent, replay.size() - sent);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    close(in[1]);

    // Waits for the line, past the CPU limit only if the machine is that busy.
    enum { answered, lost, stopped, overdue } end = answered;
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4 * limits.cpuseconds + 10);
    auto nextkeepalive = std::chrono::steady_clock::now() + std::chrono::seconds(every);
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char block[4096];
            const ssize_t n = read(out[0], block, sizeof block);
            if (n <= 0)
                break;
            said.append(block, std::size_t(n));
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stopping)
            end = stopped;
        else if (now > deadline)
            end = overdue;
        else if (now > nextkeepalive) {
            nextkeepalive = now + std::chrono::seconds(every);
            if (!keepalive())
                end = lost;
        }
        if (end != answered)
            break;
    }
    close(out[0]);
    if (end != answered)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (end == stopped || end == lost)
        return std::nullopt;
    if (end == overdue || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return failed;
    if (said.starts_with("verified ") && said.ends_with("\n"))
        return Verdict{true, std::atoi(said.c_str() + 9), ""};
    if (said.starts_with("refused ") && said.ends_with("\n"))
        return Verdict{false, 0, said.substr(8, said.size() - 9)};
    return failed;
}

} // namespace hall
