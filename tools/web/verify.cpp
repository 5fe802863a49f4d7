// `quillorb --verify` in the browser build, run under node: plays back every
// replay file named on the command line exactly as the page would compute it
// and prints each result and a closing count; fails unless all match.
#include <cstdio>

#include "game/verify.h"

int main(int argc, char** argv)
{
    int matched = 0;
    for (int i = 1; i < argc; ++i) {
        std::printf("%s: ", argv[i]);
        std::fflush(stdout);
        const auto replay = loadreplay(argv[i]);
        matched += replay && verifyreplay(*replay) == 0;
        if (!replay)
            std::printf("unreadable\n");
    }
    std::printf("%d of %d replays match\n", matched, argc - 1);
    return matched == argc - 1 ? 0 : 1;
}
