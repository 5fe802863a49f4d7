// What both systems' probes ask SDL (posix/probe.cpp asks it in a child
// process, windows/probe.cpp in the program's own).
#include <string>

#include "platform/backends/sdl/present.h"

namespace plat {

// The renderer SDL would choose in this session: its name, and for OpenGL
// what the driver says it runs on (GL_RENDERER), such as "opengl: llvmpipe
// (LLVM 15.0.6, 256 bits)". Empty when there is none at all. SDL is left as
// it was found, stopped.
std::string describerenderer()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return {};
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_RendererInfo info{};
    std::string said;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0)
        said = info.name;
    if (said.starts_with("opengl")) {
        // The renderer's context is current. 0x1F01 is GL_RENDERER.
        using GetString = const unsigned char* (*)(unsigned);
        const auto getstring = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char* gl = getstring ? getstring(0x1F01) : nullptr;
        said += ": " + std::string(gl ? reinterpret_cast<const char*>(gl) : "unknown");
    }
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
    return said;
}

} // namespace plat
