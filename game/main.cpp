// The program's entry: the real backend, one game, run until the player quits.
#include <cstdio>
#include <exception>

#include "game/game.h"
#include "platform/sdl_platform.h"

int main()
{
    try {
        const auto platform = plat::opensdl();
        Game game(*platform);
        game.run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillorb: %s\n", e.what());
        return 1;
    }
}
