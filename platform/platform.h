// The seam between the game and the machine. The game draws into `gfx`, asks
// `input`, plays through `mixer`, and calls the few services below; it never
// sees SDL. Three backends implement it (platform/backends/): the desktop's on
// SDL2 and the browser's page, one of which is the real one a program links,
// and a headless one that tests and the verifier drive frame by frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "platform/input.h"
#include "platform/render/overlap.h"
#include "platform/render/render.h"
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
    // Whether the program may be ended between two frames without a close
    // request first, as a browser drops a page in the background: the game
    // then saves what it keeps at the end of every game, not only on quitting.
    bool endsunannounced = false;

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

// The real backend, the one the program is linked with: the window on SDL2
// (platform/backends/sdl/) or the browser's page (platform/backends/web/).
std::unique_ptr<Platform> openreal();

} // namespace plat
