// The program's entry: the real backend (SDL2 on the desktop, the page in a
// browser), one game, run until the player quits.
#include <cstdio>
#include <exception>

#include "game/game.h"
#ifdef __EMSCRIPTEN__
#include "platform/web_platform.h"
#else
#include "platform/sdl_platform.h"
#endif

namespace {

std::unique_ptr<plat::Platform> openplatform()
{
#ifdef __EMSCRIPTEN__
    return plat::openweb();
#else
    return plat::opensdl();
#endif
}

} // namespace

int main()
{
    try {
        const auto platform = openplatform();
        Game game(*platform);
        game.run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillorb: %s\n", e.what());
        return 1;
    }
}
