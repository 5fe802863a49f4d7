#include "server/verifier.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "game/game.h"
#include "game/livefeed.h"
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

// A line for the server: no line breaks inside, and on its way at once.
void say(const std::string& line)
{
    std::string oneline = line;
    for (auto& c : oneline)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::printf("%s\n", oneline.c_str());
    std::fflush(stdout);
}

void limit(int resource, rlim_t value)
{
    const rlimit r{value, value};
    setrlimit(resource, &r);
}

// What playing needs once the file is read: memory, the verdict written,
// the clock, and an end; and for a game played live, the blocking reads of
// its messages as they come. Anything else ends the process (SIGSYS). A kernel
// without seccomp plays without the filter, in the rest of the box.
void filter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return;
    for (const int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap),
                           SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(mprotect), SCMP_SYS(futex),
                           SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(fstat), SCMP_SYS(newfstatat),
                           SCMP_SYS(rt_sigreturn), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer tells readable memory by writing it to a pipe.
    for (const int call : {SCMP_SYS(pipe2), SCMP_SYS(close)})
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
#endif
    if (seccomp_load(filter) != 0)
        std::fprintf(stderr, "no system call filter: this kernel has no seccomp\n");
    seccomp_release(filter);
}

Outcome unplayed(const std::string& fault) { return {Outcome::unplayed, {}, fault}; }

} // namespace

namespace {

// The two ends of a new pipe, or false with errno set.
bool makepipe(Descriptor& read, Descriptor& write)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    read = Descriptor(ends[0]);
    write = Descriptor(ends[1]);
    return true;
}

} // namespace

void logworker(std::int64_t id, std::string& text)
{
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
        std::fprintf(stderr, "game %lld: %.*s\n", static_cast<long long>(id), int(end), text.data());
        text.erase(0, end + 1);
    }
}

std::unique_ptr<Worker> Worker::start(std::initializer_list<const char*> arguments, const VerifierLimits& limits)
{
    Descriptor in, out, toerrors;
    auto worker = std::unique_ptr<Worker>(new Worker);
    const Descriptor exe(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (exe < 0 || !makepipe(in, worker->tochild) || !makepipe(worker->fromchild, out) ||
        !makepipe(worker->errors, toerrors))
        return nullptr;
    // Everything the child needs is made before the fork: after it, in a
    // process of many threads, only system calls are safe.
    std::vector<const char*> argv{"quillorb-server"};
    argv.insert(argv.end(), arguments);
    argv.push_back(nullptr);
    const char* envp[] = {nullptr};
    const pid_t server = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in, 0);
        dup2(out, 1);
        dup2(toerrors, 2);
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        limit(RLIMIT_CPU, rlim_t(limits.cpuseconds));
        // The sanitizers' shadow memory is terabytes of address space.
#if !defined(__SANITIZE_ADDRESS__)
        limit(RLIMIT_AS, rlim_t(limits.memory));
#endif
        limit(RLIMIT_NOFILE, 32);
        limit(RLIMIT_FSIZE, 0);
        limit(RLIMIT_CORE, 0);
        if (limits.uid >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(gid_t(limits.gid)) != 0 || setuid(uid_t(limits.uid)) != 0))
            _exit(nouser);
        // After the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != server)
            _exit(1);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        fexecve(exe, const_cast<char* const*>(argv.data()), const_cast<char* const*>(envp));
        _exit(noexec);
    }
    if (pid < 0)
        return nullptr;
    // Set on both sides, so the group is the child's before either goes on.
    setpgid(pid, pid);
    worker->pid = pid;
    return worker;
}

Worker::~Worker()
{
    if (pid > 0) {
        kill(-pid, SIGKILL);
        wait();
    }
}

int Worker::finish()
{
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    kill(-pid, SIGKILL);
    return wait();
}

int Worker::wait()
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
}

int runverifier(const VerifierLimits& limits)
{
    // Under a user of its own, a process may start none (the limit counts
    // the user's processes: set by the server, it would stop this start).
    limit(RLIMIT_NPROC, 0);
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
    filter();
    const Game::Playback seen = playunseen(*replay);
    if (seen.matches)
        say("verified " + std::to_string(seen.wave));
    else
        say("refused " + reasonfor(*replay, seen));
    return 0;
}

namespace {

// The next message on stdin: its length (4 bytes, little-endian), then its
// bytes. Nothing at the end of the stream; `error` says why for a message
// cut short or larger than any a game sends.
std::optional<std::vector<std::uint8_t>> readframed(std::string& error)
{
    std::uint8_t length[4];
    const std::size_t got = std::fread(length, 1, sizeof length, stdin);
    if (got == 0)
        return std::nullopt;
    const std::size_t size = length[0] | length[1] << 8 | length[2] << 16 | std::size_t(length[3]) << 24;
    if (got == sizeof length && size > live::largestmessage) {
        error = "a message larger than any a game sends";
        return std::nullopt;
    }
    std::vector<std::uint8_t> message(size);
    if (got < sizeof length || std::fread(message.data(), 1, size, stdin) != size) {
        error = "a message cut short";
        return std::nullopt;
    }
    return message;
}

} // namespace

int runliveverifier(const VerifierLimits& limits)
{
    limit(RLIMIT_NPROC, 0);
    filter();
    std::string error;
    std::int64_t told = 0; // the calls played when the last line went
    LiveFeed feed(
        [&](const Game::Playback& sofar, plat::Tape&) -> std::optional<std::vector<std::uint8_t>> {
            if (sofar.firstdifference >= 0)
                return std::nullopt;
            if (sofar.calls > told) {
                told = sofar.calls;
                say("at " + std::to_string(sofar.calls) + " " + std::to_string(sofar.frames) + " " +
                    std::to_string(sofar.background) + " " + std::to_string(sofar.wave) + " " +
                    std::to_string(sofar.score));
            }
            return readframed(error);
        },
        limits.frames);
    while (!feed.started() && feed.fault().empty())
        if (const auto message = readframed(error))
            feed.take(*message);
        else
            break;
    if (!feed.started()) {
        say("refused " + (!feed.fault().empty() ? feed.fault() : !error.empty() ? error : "the stream ended before the game's start"));
        return 0;
    }
    const Game::Playback seen = playunseen(feed);
    if (!feed.fault().empty())
        say("refused " + feed.fault());
    else if (!error.empty())
        say("refused " + error);
    else if (seen.firstdifference >= 0 && !feed.ended())
        say("refused it differs after frame " + std::to_string(seen.firstdifference) +
            ": a kept hash does not match the game played");
    else if (!feed.ended() && seen.frames > limits.frames)
        say("refused the game is longer than this server verifies (more than " + std::to_string(limits.frames) +
            " frames)");
    else if (!feed.ended())
        say("refused the stream ended before the game did");
    else if (seen.matches)
        say("verified " + std::to_string(seen.wave));
    else
        say("refused " + reasonfor(feed.held(), seen));
    return 0;
}

Outcome verify(std::int64_t id, const std::vector<std::uint8_t>& replay, const VerifierLimits& limits, int every,
               const std::function<bool()>& keepalive, const std::atomic<bool>& stopping)
{
    const Verdict failed{false, 0, "the verifier failed"};
    const std::string frames = std::to_string(limits.frames);
    const auto worker = Worker::start({"--verifier", "--max-frames", frames.c_str()}, limits);
    if (!worker)
        return unplayed(std::string("the verifier could not start: ") + std::strerror(errno));
    Descriptor &tochild = worker->tochild, &fromchild = worker->fromchild, &errors = worker->errors;
    // The child reads the whole file before it plays; if it died first the
    // write fails (SIGPIPE is ignored by the server) and its status tells.
    for (std::size_t sent = 0; sent < replay.size();) {
        const ssize_t n = write(tochild, replay.data() + sent, replay.size() - sent);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    tochild.close();

    // Waits for the line, past the CPU limit only if the machine is that busy.
    enum { answered, lost, stopped, overdue, storefailed } end = answered;
    std::string said, complaint, storefault;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4 * limits.cpuseconds + 10);
    auto nextkeepalive = std::chrono::steady_clock::now() + std::chrono::seconds(every);
    // A verdict is one short line; a process that says more is cut short.
    constexpr std::size_t mostsaid = 4096, mostlogged = 16384;
    std::size_t logged = 0;
    while (fromchild >= 0 || errors >= 0) {
        pollfd p[2] = {{fromchild, POLLIN, 0}, {errors, POLLIN, 0}};
        if (poll(p, 2, 200) > 0) {
            char block[4096];
            for (int k = 0; k < 2; ++k) {
                if (!p[k].revents)
                    continue;
                const ssize_t n = read(p[k].fd, block, sizeof block);
                if (n <= 0) {
                    (k == 0 ? fromchild : errors).close();
                } else if (k == 0 && said.size() < mostsaid) {
                    said.append(block, std::size_t(n));
                } else if (k == 1 && logged < mostlogged) {
                    logged += std::size_t(n);
                    complaint.append(block, std::size_t(n));
                    logworker(id, complaint);
                }
            }
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stopping) {
            end = stopped;
        } else if (now > deadline) {
            end = overdue;
        } else if (now > nextkeepalive) {
            nextkeepalive = now + std::chrono::seconds(every);
            try {
                if (!keepalive())
                    end = lost;
            } catch (const std::exception& e) {
                end = storefailed;
                storefault = e.what();
            }
        }
        if (end != answered)
            break;
    }
    if (!complaint.empty()) {
        complaint += '\n';
        logworker(id, complaint);
    }
    if (end != answered)
        return end == lost         ? Outcome{Outcome::lost, {}, ""}
               : end == stopped    ? unplayed("the server stopped while it played")
               : end == overdue    ? unplayed("the machine was too busy to play it in time")
                                   : unplayed("the store failed while it played: " + storefault);
    const int status = worker->finish();
    if (WIFEXITED(status) && WEXITSTATUS(status) == Worker::nouser)
        return unplayed("the verifier could not take its user");
    if (WIFEXITED(status) && WEXITSTATUS(status) == Worker::noexec)
        return unplayed("the verifier could not start");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {Outcome::played, failed, ""};
    if (said.starts_with("verified ") && said.ends_with("\n"))
        return {Outcome::played, Verdict{true, std::atoi(said.c_str() + 9), ""}, ""};
    if (said.starts_with("refused ") && said.ends_with("\n"))
        return {Outcome::played, Verdict{false, 0, said.substr(8, said.size() - 9)}, ""};
    return {Outcome::played, failed, ""};
}

} // namespace hall
