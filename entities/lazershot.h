// The ship's laser shots: main shots that climb, and the fading tracers they
// leave behind, in one list.
#pragma once

#include "game/entitylist.h"

struct Game;

struct lazershot_tag : Entity {
    int x = 0;
    int y = 0;
    int tracer = 0; // 0 main shot, 1 tracer
    float alpha = 0;

    static void Create(Game& game, int tracer, int x, int y);
    void update(Game& game);
};
