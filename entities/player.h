// The player's ship, and the game's score record, which lives on the same
// object.
#pragma once

struct Game;

struct player_tag {
    int x = 0;
    int y = 0;
    int frame = 0;    // exhaust frame drawn by the last update, 0..3
    int shotctr = 0;  // frames before the next shot may be fired
    int hyperctr = 0; // frames of hyperspace display left
    int dead = 0;
    int score = 0;
    int hscore = 0;
    int wave = 0;
    int newhs = 0; // the new-high-score sound has played in this game

    void reset(Game& game);
    void update(Game& game, int inplay);
};
