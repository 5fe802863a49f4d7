// Playing a recorded game back (record.cpp records it): its start state put
// in place, then its passes run on the tape's recorded input, the frames
// shown to a watcher or, unseen, only hashed.
#include <algorithm>

#include "game/game.h"

// The click emptied every list but the stars, so the stars are all there is
// to put back.
void Game::restore(const StartState& s)
{
    rng.setstate(s.rng);
    titlemode = s.titlemode;
    getready = s.getready;
    inplay = s.inplay;
    waveover = s.waveover;
    gameover = s.gameover;
    wavetype = s.wavetype;
    wavequota = s.wavequota;
    wavekills = s.wavekills;
    escapes = s.escapes;
    spawndelay = s.spawndelay;
    spawnctr = s.spawnctr;
    spawnidx = s.spawnidx;
    ringcount = s.ringcount;
    quitflag = s.quitflag;
    phasectr = s.phasectr;
    cycledone = s.cycledone;
    fade = s.fade;
    musicvolume = s.musicvolume;
    sfxvolume = s.sfxvolume;
    musiclevel = s.musiclevel;
    sfxlevel = s.sfxlevel;
    const auto& p = s.player;
    player.x = p.x;
    player.y = p.y;
    player.frame = p.frame;
    player.shotctr = p.shotctr;
    player.hyperctr = p.hyperctr;
    player.dead = p.dead;
    player.score = p.score;
    player.hscore = p.hscore;
    player.wave = p.wave;
    player.newhs = p.newhs;
    clearall();
    starlist.clear();
    for (const auto& star : s.stars) {
        auto made = std::make_unique<starfield_tag>();
        made->x = star.x;
        made->y = star.y;
        made->size = star.size;
        starlist.append(std::move(made));
    }
    sys.input = s.input;
}

Game::Playback Game::playback(const Replay& replay, plat::Watcher* watcher)
{
    sys.settitle("Quillorb - replay");
    // As at start-up: the sprites are cut on a black screen (black is their
    // see-through colour), and then the clear colour is set.
    loadmedia();
    sys.gfx.setclscolor(2, 2, 10);
    restore(replay.start);
    // The wave's music, started in the pass of the click, plays on.
    if (getready)
        playmusic(wavetype);

    Playback seen;
    tape.play(replay.tape, replay.calls, replay.frames);
    tape.watch(watcher);
    tape.drawonlyhashed = unseen;
    bool going = true;
    while (going && seen.passes < replay.passes && !tape.left()) {
        if (unseen)
            chooserows();
        going = mainpass();
        seen.passes += 1;
    }
    tape.stop();
    tape.drawonlyhashed = false;
    sys.gfx.drawonly(0, plat::screenheight);
    sys.mixer.stop(musicchannel);

    seen.frames = tape.frames();
    seen.score = player.score;
    seen.wave = player.wave;
    seen.hash = tape.hash();
    seen.left = tape.left();
    seen.outofdate = sys.gfx.readoutofdate();
    const auto& kept = tape.checkpoints();
    const auto [mine, theirs] = std::mismatch(kept.begin(), kept.end(), replay.checkpoints.begin(), replay.checkpoints.end());
    if (mine != kept.end() || theirs != replay.checkpoints.end())
        seen.firstdifference = std::int64_t(mine - kept.begin()) * plat::Tape::checkpointevery;
    else if (seen.hash != replay.hash || seen.frames != replay.frames)
        seen.firstdifference = std::int64_t(kept.size()) * plat::Tape::checkpointevery;
    seen.matches = !seen.left && !tape.overran() && seen.firstdifference < 0 && seen.passes == replay.passes &&
                   seen.frames == replay.frames && seen.score == replay.score && seen.hash == replay.hash &&
                   tape.calls() == replay.calls;
    return seen;
}

// Unseen, a pass draws only the rows its frame's hash reads (the tape moves
// them on at each frame), unless it may show the pause screen, which grabs the
// whole screen, or abort the game (F1), which clears the screen and presents
// twice. Both wait for a key or button press, and presses reach the input
// only between passes, so a pass knows beforehand that it must draw all.
void Game::chooserows()
{
    const plat::Input& in = sys.input;
    const bool all = in.keywaiting(plat::key::space) || in.joywaiting(2) || in.keywaiting(plat::key::f1);
    const int top = tape.nexthashed();
    sys.gfx.drawonly(all ? 0 : top, all ? plat::screenheight : top + plat::Tape::hashedrows);
}
