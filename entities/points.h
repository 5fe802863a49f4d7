// A score pop-up: the points a bee was worth, fading out where it died.
#pragma once

#include "game/entitylist.h"

struct Game;

struct points_tag : Entity {
    float x = 0;
    float y = 0;
    float alpha = 0;
    int frame = 0;

    static void Create(Game& game, float x, float y, int frame);
    void update(Game& game);
};
