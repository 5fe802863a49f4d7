// The scripted game whose drawn frames are pinned by hash: every speed-up of
// the renderer or of the entities, and every build of the game (native or in
// the browser), must leave each pixel as it was. The frames were chosen to
// show every kind of drawing the game does: the intro's logo, the title screen
// with rings closing into diving bees, the get-ready banner, play with laser
// bolts and their tracers, bees hit (splats, debris and pop-ups), bee shots,
// the ship in hyperspace, and the flickering wave-end banner.
#pragma once

#include <cstdint>
#include <map>

#include "platform/render/render.h"

// FNV-1a over the bytes of the back buffer, least significant byte of each
// pixel first, so the figure is the same on every machine.
std::uint64_t framehash(const plat::Renderer& gfx);

// The frames pinned, by the frame count of the scripted game.
extern const std::map<long, std::uint64_t> pinnedframes;

struct ScriptedGame {
    std::map<long, std::uint64_t> seen; // the hash of each pinned frame drawn
    bool played = false;                // the whole script ran without the game quitting
    int wavetype = 0;                   // at the end: 2, the bonus round
};

// Runs the script on the headless backend from a scratch folder.
ScriptedGame playscript();
