// The game shell's state that a replay carries: what the game keeps between
// frames, less the pictures, the sounds and the entity lists, which it makes
// again or which a new game has empty (the stars aside, which the start state
// lists). It is a part of `Game` and of a replay's `StartState` alike, under
// the game's own names, so that taking a start state and putting it back are
// each one assignment. The replay file's transfer list (replayfile.cpp)
// names each field once more, with the range a file may give it.
#pragma once

#include "entities/player.h"

struct ShellState {
    // Phases: exactly one is set once the intro is over.
    int titlemode = 0, getready = 0, inplay = 0, waveover = 0, gameover = 0;

    // The wave.
    int wavetype = 0;   // 0, 1, or 2 for the bonus round
    int wavequota = 0;  // diving bees to destroy to end a wave of type 0 or 1
    int wavekills = 0;
    int escapes = 0;    // bonus bees that got away this bonus round
    int spawndelay = 30;
    int spawnctr = 0;
    int spawnidx = 0;   // spawnid of the latest ring
    int ringcount = 0;  // rings spawned this wave
    int quitflag = 0;   // a close request arrived while the game could not quit at once

    // The main loop's own state.
    float fade = 1.0f;  // alpha of the prompt and the banners
    int phasectr = 0;
    int cycledone = 0;  // this fly-off follows a bonus round

    // Volumes: each level goes with its volume; neither is computed from the other.
    float musicvolume = 1.0f;
    float sfxvolume = 0.5f;
    int musiclevel = 10;
    int sfxlevel = 5;

    player_tag player;
};
