// Recording every game. A game is recorded from the end of the pass in which
// the click started it: a pass cannot be taken up in its middle, so the replay
// starts from the state that pass left (the get-ready phase in its first
// frame, the wave's music started) and runs every pass after it with the
// input the game read, until the pass that ended the game: back on the title
// screen after a game over or F1, or the pass in which the player quit.
//
// A game started from a generator state that the hall of fame dealt is played
// live: the recording goes out as it grows (game/livestream.h), the start when
// it starts, a piece every quarter of a second, and the end, which put
// together make the same file as the one kept here.
#include <utility>

#include "game/game.h"

void Game::recordpass(bool going)
{
    if (tape.recording()) {
        recordedpasses += 1;
        if (titlemode || !going)
            finishrecording();
    } else if (recordgames && !tape.playing() && !titlemode && going) {
        startrecording();
    }
}

namespace {

constexpr long framesapiece = 15;

} // namespace

// The dealt state replaces the generator's before the start is taken, so the
// start the file holds is the one the hall of fame dealt.
void Game::startrecording()
{
    const auto dealt = sys.dealtstart();
    if (dealt)
        rng.setstate(*dealt);
    recordedstart = startstate();
    recordedpasses = 0;
    tape.record();
    playinglive = dealt.has_value();
    if (!playinglive)
        return;
    livecutter = {};
    livecutframe = 0;
    sys.sendlive(live::writemessage(live::Start{buildidentity(), recordedstart}));
}

void Game::presentframe()
{
    tape.present();
    if (!playinglive || tape.frames() - livecutframe < framesapiece)
        return;
    livecutframe = tape.frames();
    sys.sendlive(live::writemessage(livecutter.cut(tape.recorded(), tape.calls(), tape.checkpoints())));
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
    if (playinglive) {
        playinglive = false;
        sys.sendlive(live::writemessage(livecutter.cut(tape.recorded(), tape.calls(), tape.checkpoints())));
        sys.sendlive(live::writemessage(
            live::End{replay.passes, replay.calls, replay.frames, replay.score, replay.hash}));
    }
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
    static_cast<ShellState&>(s) = *this;
    s.rng = rng.state();
    starlist.each([&s](const starfield_tag& star) { s.stars.push_back({star.x, star.y, star.size}); });
    s.input = sys.input;
    s.input.tape = nullptr;
    return s;
}
