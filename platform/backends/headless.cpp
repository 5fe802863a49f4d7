#include "platform/backends/headless.h"

#include <cmath>
#include <utility>

#include "platform/silentmix.h"

namespace plat {

namespace {

// The first of `queue`, taken from it, or nothing.
template <typename T>
std::optional<T> takefirst(std::deque<T>& queue)
{
    if (queue.empty())
        return std::nullopt;
    T first = std::move(queue.front());
    queue.pop_front();
    return first;
}

} // namespace

Headless::Headless()
{
    mixer.onstart = [this](const Sound& sound, float volume) {
        if (mixing)
            sounds.push_back({sound.name(), volume, frame()});
    };
}

void Headless::present()
{
    // Kept as the double nearest to a whole number of sixtieths of a
    // millisecond: adding 1000 / 60 again and again would drift, and after a
    // while millisecs() would truncate to one less than the true count.
    clock = (std::round(clock * 60) + 1000) / 60;
    pullsound(framesperpresent);
    frames += 1;
    if (onpresent)
        onpresent(*this);
}

void Headless::click(int button)
{
    input.pressmouse(button);
    input.releasemouse(button);
}

void Headless::key(int vk)
{
    input.presskey(vk);
    input.releasekey(vk);
}

bool Headless::suspended()
{
    if (suspendpolls <= 0)
        return false;
    suspendpolls -= 1;
    return true;
}

bool Headless::closerequested()
{
    return std::exchange(closepending, false);
}

std::optional<std::uint64_t> Headless::dealtstart()
{
    return takefirst(dealt);
}

void Headless::delay(int ms)
{
    clock += ms;
    pullsound(ms * Mixer::rate / 1000);
}

std::optional<std::vector<std::uint8_t>> Headless::receivelive()
{
    return takefirst(live);
}

void Headless::pullsound(int soundframes)
{
    if (mixing)
        mixsilently(mixer, soundframes);
    else
        mixer.skip(soundframes);
}

} // namespace plat
