// Bees: ring bees that arrive eight at a time and merge, diving bees, and the
// bonus round's bonus bees.
#pragma once

#include "game/entitylist.h"

struct Game;

struct starbee_tag : Entity {
    float x = 0;
    float y = 0;
    float rotation = 0;
    float scale = 0;
    float alpha = 0;
    float ystp = 0;      // bonus bee: vertical speed while spinning
    int btype = 0;       // 0 diving bee, 1 bonus bee, 2 ring bee
    int frame = 0;
    int spawntravel = 0; // ring bee: +2 a frame, the ring closes at 150
    int speed = 0;
    int spawnid = 0;     // ring bee: shared by the eight bees of a ring
    int shotctr = 0;     // diving bee: frames to its next shot
    int valueid = 0;     // diving bee: index into pointvalues; bonus bee: hits taken
    int spinning = 0;    // bonus bee: 1 once hit

    static void Create(Game& game, int btype, float x, float y, float scale, int spawnid, int valueid);
    void update(Game& game);
};
