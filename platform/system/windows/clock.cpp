#include <windows.h>
#include <timeapi.h>

#include "platform/system/clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace plat {

namespace {

double performancetick()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return 1.0 / double(frequency.QuadPart);
}

} // namespace

std::uint32_t millisecondssinceboot()
{
    return std::uint32_t(GetTickCount64());
}

double seconds()
{
    static const double tick = performancetick();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * tick;
}

// A high-resolution waitable timer wakes within half a millisecond of its
// moment (Windows 10 1803 and later); elsewhere a plain one does, with the
// system's timer resolution raised to a millisecond. The raised resolution
// costs every program on the machine some power, so it is given back as soon
// as the game ends.
PromptTurns::PromptTurns()
{
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer)
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    timeBeginPeriod(1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

PromptTurns::~PromptTurns()
{
    timeEndPeriod(1);
    if (timer)
        CloseHandle(timer);
}

// The timer is set relative to now, in units of 100 ns (negative: relative).
void PromptTurns::waituntil(double moment)
{
    const double left = moment - seconds();
    if (left <= 0)
        return;
    LARGE_INTEGER due{};
    due.QuadPart = -LONGLONG(left * 1e7);
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(timer, INFINITE);
    else
        Sleep(DWORD(left * 1000));
}

} // namespace plat
