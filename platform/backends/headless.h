// The headless backend: the same renderer and mixer, no window, no audio
// device, a virtual clock, and input scripted per presented frame.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

class Headless : public Platform {
public:
    Headless();

    // Frames presented so far.
    long frame() const { return frames; }

    // Called at the end of every present(), after the frame count has been
    // advanced: the test looks at the buffer and the game and scripts the
    // input that the next frame will see (through `input`, `suspend` and
    // `requestclose`).
    std::function<void(Headless&)> onpresent;

    // The next `polls` calls of suspended() answer true.
    void suspend(int polls) { suspendpolls = polls; }
    // A press and its release, both taken in before the next frame.
    void click(int button);
    void key(int vk);
    void requestclose() { closepending = true; }

    // Every sound started, in order, while mixing.
    struct Started {
        std::string name;
        float volume;
        long frame;
    };
    std::vector<Started> sounds;

    void settitle(std::string_view t) override { title = t; }
    void present() override;
    bool suspended() override;
    bool closerequested() override;
    std::uint32_t millisecs() override { return std::uint32_t(clock); }
    void delay(int ms) override;
    std::optional<std::vector<std::uint8_t>> receivelive() override;

    // Live play: the generator states dealt to the next games, in order, and
    // every message the games sent.
    std::optional<std::uint64_t> dealtstart() override;
    void sendlive(std::vector<std::uint8_t> message) override { sent.push_back(std::move(message)); }
    std::deque<std::uint64_t> dealt;
    std::vector<std::vector<std::uint8_t>> sent;

    std::string title;
    double clock = 0;   // virtual milliseconds
    // Off, the sound is not mixed at all and the sounds started are not kept
    // (the channels still move on and end on time): for playing a replay
    // back as fast as it goes, where nobody listens.
    bool mixing = true;
    int suspendpolls = 0;
    bool closepending = false;
    // The messages of a game watched live that have come, in order: the
    // test puts them here as they would arrive.
    std::deque<std::vector<std::uint8_t>> live;

private:
    void pullsound(int soundframes); // the sound of so many frames at Mixer::rate
    long frames = 0;
};

} // namespace plat
