// The seam between the game and the machine. The game draws into `gfx`, asks
// `input`, plays through `mixer`, and calls the few services below; it never
// sees SDL. Two backends implement it: the real one on SDL2 (sdl_platform.h)
// and a headless one that tests drive frame by frame (headless.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/sound.h"

namespace plat {

class Platform {
public:
    virtual ~Platform() = default;

    Renderer gfx;
    Input input;
    Mixer mixer;
    // Where the sounds and the player's files are: data/ unless the real
    // backend says otherwise (installedfolders()).
    Folders folders;

    virtual void settitle(std::string_view title) = 0;
    // Shows the back buffer and returns when the next frame is due, 60 times
    // a second; takes in the events that arrived meanwhile.
    virtual void present() = 0;
    // Whether the program has lost the foreground (focus lost or minimised).
    // Takes in pending events first, so it can be polled in a wait.
    virtual bool suspended() = 0;
    // Whether the user asked to close the window (or sent SIGINT, SIGTERM,
    // SIGHUP or SIGQUIT) since the last time this was asked.
    virtual bool closerequested() = 0;
    // Milliseconds in 32 bits that wrap. The real backend counts from the
    // system's start, so that the game's seed differs from run to run; the
    // headless one keeps a virtual clock.
    virtual std::uint32_t millisecs() = 0;
    virtual void delay(int ms) = 0;
};

} // namespace plat
