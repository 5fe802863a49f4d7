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

// Exit statuses of a worker process that never came to the game.
constexpr int nouser = 126, noexec = 127;

// What playing needs once the file is read: memory, the verdict written,
// the clock, and an end. Anything else ends the process (SIGSYS). A kernel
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

// A descriptor closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    operator int() const { return fd; }

private:
    int fd = -1;
};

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

// A worker process: when it goes, its whole group is killed and it is
// reaped, whatever way the server's side leaves (a throw included).
class Child {
public:
    explicit Child(pid_t pid) : pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            wait();
        }
    }
    // Ends what the process started, once it has ended (the group lives on
    // while the process is unreaped), and gives its status.
    int finish()
    {
        siginfo_t info{};
        while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        kill(-pid, SIGKILL);
        return wait();
    }

private:
    int wait()
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }
    pid_t pid;
};

// Writes each whole line of `text` to the server's log as the game's, and
// keeps what is left of the last.
void log(std::int64_t id, std::string& text)
{
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
        std::fprintf(stderr, "game %lld: %.*s\n", static_cast<long long>(id), int(end), text.data());
        text.erase(0, end + 1);
    }
}

Outcome unplayed(const std::string& fault) { return {Outcome::unplayed, {}, fault}; }

} // namespace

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

Outcome verify(std::int64_t id, const std::vector<std::uint8_t>& replay, const VerifierLimits& limits, int every,
               const std::function<bool()>& keepalive, const std::atomic<bool>& stopping)
{
    const Verdict failed{false, 0, "the verifier failed"};
    Descriptor in, tochild, fromchild, out, errors, toerrors;
    const Descriptor exe(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (exe < 0 || !makepipe(in, tochild) || !makepipe(fromchild, out) || !makepipe(errors, toerrors))
        return unplayed(std::string("the verifier could not start: ") + std::strerror(errno));
    // Everything the child needs is made before the fork: after it, in a
    // process of many threads, only system calls are safe.
    const std::string frames = std::to_string(limits.frames);
    const char* argv[] = {"quillorb-server", "--verifier", "--max-frames", frames.c_str(), nullptr};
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
        fexecve(exe, const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        _exit(noexec);
    }
    if (pid < 0)
        return unplayed(std::string("the verifier could not start: ") + std::strerror(errno));
    // Set on both sides, so the group is the child's before either goes on.
    setpgid(pid, pid);
    Child child(pid);
    in.close();
    out.close();
    toerrors.close();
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
                    log(id, complaint);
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
        log(id, complaint);
    }
    if (end != answered)
        return end == lost         ? Outcome{Outcome::lost, {}, ""}
               : end == stopped    ? unplayed("the server stopped while it played")
               : end == overdue    ? unplayed("the machine was too busy to play it in time")
                                   : unplayed("the store failed while it played: " + storefault);
    const int status = child.finish();
    if (WIFEXITED(status) && WEXITSTATUS(status) == nouser)
        return unplayed("the verifier could not take its user");
    if (WIFEXITED(status) && WEXITSTATUS(status) == noexec)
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
