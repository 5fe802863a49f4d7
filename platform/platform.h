// The seam between the game and the machine. The game draws into `gfx`, asks
// `input`, plays through `mixer`, and calls the few services below; it never
// sees SDL. Three backends implement it (platform/backends/): the desktop's on
// SDL2 and the browser's page, one of which is the real one a program links,
// and a headless one that tests and the verifier drive frame by frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

    // Live play with the hall of fame, for a backend that takes part in it.
    // The messages are bytes to the platform (game/livestream.h says what
    // they hold); sending never waits for the network.
    //
    // The generator state the next game starts from, dealt by the hall of
    // fame for it, or nothing: the game then starts from its own. Taking it
    // uses it up.
    virtual std::optional<std::uint64_t> dealtstart() { return std::nullopt; }
    // A message of the game being played, on to the hall of fame.
    virtual void sendlive(std::vector<std::uint8_t>) {}
    // The next message of a game watched live, if one has come.
    virtual std::optional<std::vector<std::uint8_t>> receivelive() { return std::nullopt; }
};

// The real backend, the one the program is linked with: the window on SDL2
// (platform/backends/sdl/) or the browser's page (platform/backends/web/).
std::unique_ptr<Platform> openreal();

} // namespace plat
