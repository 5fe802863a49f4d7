// Three replay files made to hold a verifier for hours, after the three ways
// found by playing back fuzzed files: each must be turned away by the reader
// or found not matching at once. They are kept in tests/replays/hostile/,
// where tests/replays/hostile.sh checks them on the command line (and the
// hall-of-fame server's tests send them); this makes them again:
//   quillorb_hostile tests/replays/hostile      from the repository root
//
//   pause-calls.qbr    a new game whose pad opens the pause screen in its
//                      second pass; it declares 2 frames but as many platform
//                      calls as the reader takes for them, and the pause screen
//                      would present frames until the calls ran out
//   pause-effects.qbr  the same pause for 3,000 frames with F3 pressed at every
//                      one, an effect started each frame
//   forged-start.qbr   a start in play with the spawn delay, the quota and the
//                      ring count at the reader's extremes and the ship dead far
//                      off-screen: a ring every frame whose bees never leave
#include <cstdio>
#include <string>

#include "game/game.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/backends/headless.h"

namespace {

// The records of the tape that these files use (platform/tape.h has them all).
constexpr unsigned keydown = 2, keyup = 3, joydown = 6;

// A record `advance` calls after the one before, with its one-byte code.
void record(plat::ByteWriter& out, unsigned op, unsigned advance, unsigned code)
{
    out.u8(0x80 | op << 3 | advance);
    out.u8(code);
}

// What the pass of a click on the title screen leaves, as the game records it.
StartState newgame()
{
    plat::Headless sys;
    sys.mixing = false;
    Game game(sys);
    // A click on the first frame of the intro cuts it short, and one on the
    // title screen starts the game.
    sys.onpresent = [](plat::Headless& s) { s.click(1); };
    game.startup();
    while (game.titlemode)
        game.mainpass();
    return game.startstate();
}

Replay pausecalls(const StartState& start)
{
    Replay r;
    r.build = buildidentity();
    r.passes = r.frames = 2;
    r.calls = mostcalls(2);
    r.start = start;
    plat::ByteWriter out(r.tape);
    // Pad button 2 pauses in any phase; pressed in the first pass's present,
    // it opens the pause screen in the second.
    record(out, joydown, 0, 2);
    return r;
}

Replay pauseeffects(const StartState& start)
{
    constexpr int frames = 3000;
    Replay r = pausecalls(start);
    r.passes = 2;
    r.frames = frames;
    r.calls = mostcalls(frames);
    r.checkpoints.assign(frames / plat::Tape::checkpointevery, 0);
    plat::ByteWriter out(r.tape);
    // The pause screen's first frame is call 3, and from then on each frame
    // presents and asks closerequested(): F3 pressed and let go in every
    // present from call 4 on.
    record(out, keydown, 4, plat::key::f3);
    record(out, keyup, 0, plat::key::f3);
    for (int frame = 1; frame < frames; ++frame) {
        record(out, keydown, 2, plat::key::f3);
        record(out, keyup, 0, plat::key::f3);
    }
    return r;
}

Replay forgedstart(StartState start)
{
    constexpr int frames = 8000, big = 100000000;
    start.getready = 0;
    start.inplay = 1;
    start.spawndelay = -big;
    start.wavequota = big;
    start.ringcount = -big;
    start.player.dead = 1;
    start.player.x = start.player.y = -big;
    Replay r;
    r.build = buildidentity();
    r.passes = r.frames = frames;
    r.calls = 3 * frames;
    r.start = start;
    r.checkpoints.assign(frames / plat::Tape::checkpointevery, 0);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER   (from the repository root, where data/ is)\n", argv[0]);
        return 2;
    }
    const StartState start = newgame();
    const struct {
        const char* name;
        Replay replay;
    } files[] = {
        {"pause-calls.qbr", pausecalls(start)},
        {"pause-effects.qbr", pauseeffects(start)},
        {"forged-start.qbr", forgedstart(start)},
    };
    for (const auto& f : files) {
        const std::string path = std::string(argv[1]) + "/" + f.name;
        if (!plat::writefile(path, writereplay(f.replay))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
