// The requests to close that reach the real backend from the system rather
// than as SDL's quit event, one file for each system: posix/closing.cpp
// (SIGHUP, SIGQUIT) and windows/closing.cpp (Ctrl+C, Ctrl+Break, the
// console closing, log-off and shut-down). SDL itself makes its quit event of
// SIGINT and SIGTERM, and of the window's close button. The game then saves
// and ends, whichever way the request came.
#pragma once

#include <SDL.h>

namespace plat {

// In force while it lives: made after the window, ended before it.
class CloseRequests {
public:
    explicit CloseRequests(SDL_Window* window);
    ~CloseRequests();
    CloseRequests(const CloseRequests&) = delete;
    CloseRequests& operator=(const CloseRequests&) = delete;

    // Whether one came since this was last asked.
    bool arrived();
};

// In force while it lives, from before the backend's first line on stderr: a
// write to a pipe nobody reads any more (stderr taken by a program that has
// gone) fails instead of killing the game before it can save. Windows has no
// such signal.
class BrokenPipesIgnored {
public:
    BrokenPipesIgnored();
    ~BrokenPipesIgnored();
    BrokenPipesIgnored(const BrokenPipesIgnored&) = delete;
    BrokenPipesIgnored& operator=(const BrokenPipesIgnored&) = delete;
};

} // namespace plat
