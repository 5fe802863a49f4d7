#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/system/clock.h"

namespace plat {

std::uint32_t millisecondssinceboot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000);
}

double seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// While other programs keep every core busy, a thread woken from its sleep
// may wait for one of them to finish its turn. The game thread asks for
// prompt turns in the ways Linux grants without privileges: a timer slack of
// a microsecond, a short time slice, which since Linux 6.12 lets a woken
// thread go ahead of a busy one, and a raised priority where the user's
// limits allow one (RLIMIT_NICE). Threads started later, such as the audio
// callback's, inherit them. They last as long as the thread.
PromptTurns::PromptTurns()
{
    prctl(PR_SET_TIMERSLACK, 1000UL); // ns
    // Linux's struct sched_attr, whose header cannot be included beside the
    // C library's <sched.h>.
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = getpriority(PRIO_PROCESS, 0);
    attr.runtime = 100'000; // ns, the shortest slice Linux takes
    syscall(SYS_sched_setattr, 0, &attr, 0);
    constexpr int raised = -10; // a tenfold share of a busy core
    rlimit allowed{};
    if (getrlimit(RLIMIT_NICE, &allowed) == 0) {
        const int highest = 20 - int(std::min<rlim_t>(allowed.rlim_cur, 40)); // as a nice value
        if (highest < attr.nice)
            setpriority(PRIO_PROCESS, 0, std::max(highest, raised));
    }
}

PromptTurns::~PromptTurns() = default;

// A sleep to an absolute moment ends on time even when it starts late or is
// interrupted. It wakes within a few tens of microseconds of the moment once
// the timer's slack (50 us unless asked) is cut.
void PromptTurns::waituntil(double moment)
{
    const timespec until{time_t(moment), long((moment - std::floor(moment)) * 1e9)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace plat
