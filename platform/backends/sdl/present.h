// How the SDL backend shows a frame: through SDL's accelerated renderer where
// it is real graphics hardware, or by scaling the frame straight into the
// window's own pixels where the renderer would only be emulated on the CPU.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/render/render.h"

namespace plat {

// Shows the 640 x 480 frame scaled by the largest whole factor that fits the
// window, centred on black.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Puts the frame in place to be shown: the costly part, done before the
    // wait for the frame's moment.
    virtual void prepare(const Pixel* frame) = 0;
    // Shows the frame put in place, at its moment.
    virtual void show() = 0;
    // The window was resized, switched to or from full-screen, or uncovered.
    virtual void windowchanged() = 0;
    // How many of the window's pixels the mouse's relative motion counts for
    // one of the frame's: SDL's renderer counts in the frame's already.
    virtual int motionscale() const = 0;
};

enum class Presenting { renderer, windowpixels };

// Decides how to present before SDL starts, and says so in one line on
// stderr. SDL_FRAMEBUFFER_ACCELERATION=0 asks for the window's pixels, any
// other value for SDL's renderer (SDL_RENDER_DRIVER names which one);
// otherwise the renderer SDL would choose is asked what it runs on.
Presenting choosepresenting();

// Whether a renderer, as described to choosepresenting() ("opengl: " and
// what the driver says it runs on), is emulated on the CPU; so is none ("").
bool emulated(std::string renderer);

// The renderer SDL would choose, as describerenderer() says it, asked in the
// way this system allows (posix/probe.cpp, windows/probe.cpp).
std::string askrenderer();
std::string describerenderer();

// Throws std::runtime_error when the window cannot be drawn in.
std::unique_ptr<Presenter> openpresenter(SDL_Window* window, Presenting how);

// Throws `what` and SDL's error as a std::runtime_error. SDL_GetError() keeps
// stale text after calls that succeed, so this is called only right after one
// that failed.
[[noreturn]] void failsdl(const char* what);

} // namespace plat
