// How the ship meets its end: a diving bee or a bee shot touching it. There are
// no lives, so one touch ends the game.
#pragma once

struct Game;

// In a game, a dot at (x, y) (a bee shot, or the probe at a diving bee's
// centre) that touches the ship destroys it. On the title screen nothing
// touches the ship.
void shipcontact(Game& game, float x, float y);
