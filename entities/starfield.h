// A background star: a small plus-shaped cross that falls down the playfield,
// the larger stars faster, so that the field seems to have depth.
#pragma once

#include "game/entitylist.h"

struct Game;

struct starfield_tag : Entity {
    int x = 0;
    int y = 0;
    int size = 0; // 0 large, 1 medium, 2 small

    static void Create(Game& game); // the 300 stars
    void update(Game& game);
};
