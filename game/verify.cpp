/*
 * Loads a recorded game, plays it back without a window and reports how the outcome compares with
 * the recording. Both forms of playunseen() go through play(), which builds a new platform and
 * game for each run. tellplayback() prints the result and returns the 0 or 1 that verifyreplay()
 * passes on.
 */
#include "game/verify.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/backends/headless.h"
#include "platform/system/console.h"

std::optional<Replay> loadreplay(const char* path)
{
    std::string error;
    const auto bytes = plat::readfile(path, largestreplay, error);
    std::optional<Replay> replay;
    // Skipped when the read fails, so the alert below still carries the reason readfile() gave.
    if (bytes)
        replay = readreplay(*bytes, error);
    if (!replay)
        plat::alert(std::string("quillorb: ") + path + ": " + error);
    return replay;
}

namespace {

Game::Playback play(GameFeed& feed, bool unseen)
{
    plat::Headless sys;
    sys.mixing = false;
    Game game(sys);
    game.unseen = unseen;
    return game.playback(feed);
}

} // namespace

Game::Playback playunseen(const Replay& replay)
{
    WholeReplay whole(replay);
    return playunseen(whole);
}

Game::Playback playunseen(GameFeed& feed)
{
    const Game::Playback seen = play(feed, true);
    // The second run takes the same feed from its start, and the first result is dropped whole.
    return seen.outofdate ? play(feed, false) : seen;
}

int verifyreplay(const Replay& replay)
{
    return tellplayback(playunseen(replay), replay);
}

int tellplayback(const Game::Playback& seen, const Replay& replay)
{
    std::printf("score %d, wave %d, %lld frames, frame hash %016llx\n", seen.score, seen.wave,
                static_cast<long long>(seen.frames), static_cast<unsigned long long>(seen.hash));
    if (seen.matches) {
        std::printf("matches the recording\n");
        return 0;
    }
    std::printf("differs from the recording (score %d, %lld frames, frame hash %016llx", replay.score,
                static_cast<long long>(replay.frames), static_cast<unsigned long long>(replay.hash));
    // Zero counts as a frame here: 120 means frames 121 to 180, and a negative value leaves the
    // clause out.
    if (seen.firstdifference >= 0)
        std::printf("; the frames first differ within the 60 after frame %lld",
                    static_cast<long long>(seen.firstdifference));
    std::printf(")\nrecorded by %s\n", replay.build.c_str());
    return 1;
}
