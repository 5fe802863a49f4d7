// A splat: the burst a destroyed bee or ship leaves, spinning, growing and
// fading through frames 1 to 6 of the splat picture.
#pragma once

#include "game/entitylist.h"

struct Game;

struct beesplat_tag : Entity {
    float x = 0;
    float y = 0;
    float alpha = 0;
    float rotation = 0;
    float scale = 0;
    int frame = 0;
    int frametmr = 0;

    static void Create(Game& game, float x, float y, float scale);
    void update(Game& game);
};
