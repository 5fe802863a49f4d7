// Recording every game. A game is recorded from the end of the pass in which
// the click started it: a pass cannot be taken up in its middle, so the replay
// starts from the state that pass left (the get-ready phase in its first
// frame, the wave's music started) and runs every pass after it with the
// input the game read, until the pass that ended the game: back on the title
// screen after a game over or F1, or the pass in which the player quit.
#include <utility>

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

