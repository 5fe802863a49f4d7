// The scripted game of tests/framescript.h in the browser build, run under
// node: prints the hash of each pinned frame beside the native one and fails
// on any difference.
#include <cinttypes>
#include <cstdio>

#include "tests/framescript.h"

int main()
{
    const ScriptedGame game = playscript();
    int alike = 0;
    for (const auto& [frame, pinned] : pinnedframes) {
        const auto drawn = game.seen.find(frame);
        const bool same = drawn != game.seen.end() && drawn->second == pinned;
        alike += same;
        std::printf("frame %4ld: native %016" PRIx64 ", browser build %016" PRIx64 "%s\n", frame, pinned,
                    drawn == game.seen.end() ? 0 : drawn->second, same ? "" : "  DIFFERS");
    }
    std::printf("%d of %zu frames alike\n", alike, pinnedframes.size());
    return game.played && alike == int(pinnedframes.size()) ? 0 : 1;
}
