// The program's entry. Plain, it is the game: the real backend (SDL2 on the
// desktop, the page in a browser), run until the player quits, every game
// recorded to last.qbr (and best.qbr when it sets the high score) beside the
// high score, in the player's folder.
// With an option it plays a recorded game back; a file alone is watched, as
// with --replay, so that a replay opened from the desktop or dropped on the
// program shows in the window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/verify.h"
#include "game/viewer.h"
#include "platform/platform.h"
#include "platform/system/console.h"

namespace {

constexpr const char* usage =
    "usage: quillorb [OPTION | FILE]\n"
    "With no option, plays the game; every game is saved to last.qbr, and the game\n"
    "that set the high score to best.qbr, beside the high score (in data/, or on\n"
    "Windows in %LOCALAPPDATA%\\Quillorb).\n"
    "  --replay FILE   show a recorded game in the window as it was played, told at its\n"
    "                  end as --verify tells it, with keys:\n"
    "                    Space  pause and resume     Right  one frame on, while paused\n"
    "                    1 2 3 4  speed x1 x2 x4 x8  Home   start the game over\n"
    "                    Esc    leave\n"
    "  --watch-live    show a game as it is played, its messages coming from the hall\n"
    "                  of fame (the browser's page for a live game), about a second\n"
    "                  behind, with the keys of --replay but the speeds\n"
    "  --verify FILE   play a recorded game without a window, as fast as possible, and\n"
    "                  print its final score, frame count and frame hash; exit status 0\n"
    "                  when they match the recording, 1 when not, 2 for a bad file\n"
    "  FILE            the same as --replay FILE\n"
    "  --help          show this text\n"
    "  --version       show the version and the build\n";

// Home plays the game again from its start, on a fresh game. A game watched
// to its end is told as --verify tells it (the browser's page and its tests
// read that line).
int watch(plat::Platform& platform, ReplayViewer& viewer, GameFeed& feed)
{
    for (;;) {
        Game game(platform);
        const Game::Playback seen = game.playback(feed, &viewer);
        if (viewer.startingover())
            continue;
        if (!seen.left && feed.ended())
            tellplayback(seen, feed.held());
        return 0;
    }
}

int watch(const Replay& replay)
{
    const auto platform = plat::openreal();
    ReplayViewer viewer(*platform, replay);
    WholeReplay whole(replay);
    return watch(*platform, viewer, whole);
}

// A stream that is no game's is told in one line, as a file that is no
// replay is.
int watchlive()
{
    const auto platform = plat::openreal();
    ReplayViewer viewer(*platform);
    const int status = viewer.awaitstart() ? watch(*platform, viewer, viewer.livefeed()) : 0;
    if (!viewer.livefeed().fault().empty()) {
        std::fprintf(stderr, "quillorb: the game watched: %s\n", viewer.livefeed().fault().c_str());
        return 2;
    }
    return status;
}

int play()
{
    const auto platform = plat::openreal();
    Game game(*platform);
    game.recordgames = game.savereplays = true;
    game.run();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::vector<std::string> arguments = plat::programarguments(argc, argv);
        if (arguments.size() <= 1)
            return play();
        if (arguments.size() == 2 && !arguments[1].starts_with('-'))
            arguments.insert(arguments.begin() + 1, "--replay");
        plat::printtostarter();
        const std::string& option = arguments[1];
        if (arguments.size() == 2 && option == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arguments.size() == 2 && option == "--version") {
            std::printf("%s\n", buildidentity().c_str());
            return 0;
        }
        if (arguments.size() == 2 && option == "--watch-live")
            return watchlive();
        if (arguments.size() == 3 && (option == "--replay" || option == "--verify")) {
            const auto replay = loadreplay(arguments[2].c_str());
            if (!replay)
                return 2;
            return option == "--verify" ? verifyreplay(*replay) : watch(*replay);
        }
        std::fprintf(stderr, "quillorb: unknown option or arguments: %s (try --help)\n", option.c_str());
        return 2;
    } catch (const std::exception& e) {
        plat::alert(std::string("quillorb: ") + e.what());
        return 1;
    }
}
