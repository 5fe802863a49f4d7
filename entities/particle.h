// Debris: small spinning copies of a splat frame, flung up and sideways and
// falling back under a jittery gravity.
#pragma once

#include "game/entitylist.h"

struct Game;

struct particle_tag : Entity {
    float x = 0;
    float y = 0;
    float xstp = 0;
    float ystp = 0;
    float alpha = 0;
    float scale = 0;
    float rotation = 0;
    int frame = 0;

    static void Create(Game& game, float x, float y, int frame, float largestscale, int count);
    void update(Game& game);
};
