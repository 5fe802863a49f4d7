// Recording every game, and playing a recorded one back. A game is recorded
// from the end of the pass in which the click started it: a pass cannot be
// taken up in its middle, so the replay starts from the state that pass left
// (the get-ready phase in its first frame, the wave's music started) and runs
// every pass after it with the input the game read, until the pass that ended
// the game: back on the title screen after a game over or F1, or the pass in
// which the player quit.
#include <algorithm>

#include "game/game.h"

void Game::recordpass(bool going)
{
    if (tape.recording()) {
        recordedpasses += 1;
        if (titlemode || !going)
            finishrecording();
    } else if (recordgames && !tape.playing() && !titlemode && going) {
        recordedstart = startstate();
        recordedpasses = 0;
        tape.record();
    }
}

// The file is made here, in memory; the disk is left to another thread.
void Game::finishrecording()
{
    tape.stop();
    Replay replay{
        .build = buildidentity(),
        .passes = recordedpasses,
        .calls = tape.calls(),
        .frames = tape.frames(),
        .score = player.score,
        .checkpoints = tape.checkpoints(),
        .hash = tape.hash(),
        .start = recordedstart,
        .tape = tape.recorded(),
    };
    lastreplay = writereplay(replay);
    if (sys.endsunannounced)
        hiscorefile(1, 0);
    if (!savereplays)
        return;
    plat::BackgroundWriter::Batch files{{sys.folders.player + "last.qbr", lastreplay}};
    // This game passed the high score it started with: the high score is now its own.
    if (player.newhs)
        files.push_back({sys.folders.player + "best.qbr", lastreplay});
    replaywriter.write(std::move(files));
}

void Game::waitforsaves()
{
    replaywriter.wait();
}

StartState Game::startstate() const
{
    StartState s;
    s.rng = rng.state();
    s.titlemode = titlemode;
    s.getready = getready;
    s.inplay = inplay;
    s.waveover = waveover;
    s.gameover = gameover;
    s.wavetype = wavetype;
    s.wavequota = wavequota;
    s.wavekills = wavekills;
    s.escapes = escapes;
    s.spawndelay = spawndelay;
    s.spawnctr = spawnctr;
    s.spawnidx = spawnidx;
    s.ringcount = ringcount;
    s.quitflag = quitflag;
    s.phasectr = phasectr;
    s.cycledone = cycledone;
    s.fade = fade;
    s.musicvolume = musicvolume;
    s.sfxvolume = sfxvolume;
    s.musiclevel = musiclevel;
    s.sfxlevel = sfxlevel;
    const player_tag& p = player;
    s.player = {p.x, p.y, p.frame, p.shotctr, p.hyperctr, p.dead, p.score, p.hscore, p.wave, p.newhs};
    starlist.each([&s](const starfield_tag& star) { s.stars.push_back({star.x, star.y, star.size}); });
    s.input = sys.input;
    s.input.tape = nullptr;
    return s;
}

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
