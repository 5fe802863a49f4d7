// libFuzzer target: bytes read as a replay file and, when the reader takes
// them, played back on a fresh game as `quillorb --verify` plays one. The game
// code was written for a player's input, not for any file: whatever the file,
// the playback must end within the frames and passes the file declares (the
// pass that oversteps them ends the game, presenting at most three frames
// more), with no crash and no sanitizer report. Each input is capped at ten
// seconds of play (the get-ready phase and the start of the wave) and a minute
// in the background.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "game/game.h"
#include "platform/backends/headless.h"

namespace {

constexpr std::int64_t cappedframes = 600;
constexpr std::int64_t cappedcalls = 4 * cappedframes + 2 * 100 * 60;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    auto replay = readreplay(std::span(data, size), error);
    if (!replay)
        return 0;
    replay->frames = std::min(replay->frames, cappedframes);
    replay->passes = std::min(replay->passes, replay->frames);
    replay->calls = std::min(replay->calls, cappedcalls);
    plat::Headless sys;
    sys.mixing = false;
    Game game(sys);
    const Game::Playback seen = game.playback(*replay);
    if (seen.passes > replay->passes || seen.frames > replay->frames + 3)
        __builtin_trap();
    return 0;
}
