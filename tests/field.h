// The playfield the entity tests work on: a game in play on the headless
// platform with its pictures and sounds loaded and the ship at (320, 400).
// The pictures that meet in collision tests and the effects are replaced by
// solid frames of their own sizes and handles, so that where two of them
// touch, and whether a drawing shows, does not depend on the art.
#pragma once

#include "tests/support.h"

struct Field : Play {
    Field();

    // One update of every instance, in list order, as the main loop walks.
    void walkbees(int times = 1);
    void walkshots(int times = 1);
    void walksplats(int times = 1);
    void walkparticles(int times = 1);
    void walkpoints(int times = 1);

    starbee_tag& addbee(int btype, float x, float y);
    // A main laser shot standing at (x, y); only the bees' updates see it.
    lazershot_tag& laser(int x, int y);
    lazershot_tag& laserat(const starbee_tag& bee);
    beeshot_tag& addshot(float x, float y, float xstp);

    // Pixels that `what` changes on a screen cleared to a colour no solid
    // frame has.
    int drawn(const std::function<void()>& what);
};

// Every bee in the list, in order.
std::vector<starbee_tag*> bees(const Game& game);
