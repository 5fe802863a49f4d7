// A bee's shot: a spinning dot that falls and drifts towards the side the ship
// was on when it was fired.
#pragma once

#include "game/entitylist.h"

struct Game;

struct beeshot_tag : Entity {
    float x = 0;
    float y = 0;
    float rotation = 0;
    float xstp = 0;

    static void Create(Game& game, float x, float y);
    void update(Game& game);
};
