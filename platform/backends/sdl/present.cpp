#include "platform/backends/sdl/present.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

void failsdl(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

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

namespace {

// SDL's renderer, drawing the frame as a texture; the scaling and the black
// margins are its work, done on the graphics card.
class RendererPresenter final : public Presenter {
public:
    explicit RendererPresenter(SDL_Window* window);
    ~RendererPresenter() override
    {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
    }

    void prepare(const Pixel* frame) override;
    void show() override { SDL_RenderPresent(renderer); }
    void windowchanged() override {}
    int motionscale() const override { return 1; }

private:
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

// No vsync: frames are paced by our own clock, since a display may refresh
// at 59.94, 75 or 144 Hz and the game must run at exactly 60.
RendererPresenter::RendererPresenter(SDL_Window* window)
{
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        failsdl("cannot draw in the window");
    // Nearest-neighbour scaling by a whole factor, black around: every game
    // pixel becomes a sharp square block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_RenderSetLogicalSize(renderer, screenwidth, screenheight);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenwidth,
                                screenheight);
    if (!texture) {
        SDL_DestroyRenderer(renderer);
        failsdl("cannot make the frame texture");
    }
}

// The drawing is handed to the driver now, so that showing it later only
// swaps the buffers.
void RendererPresenter::prepare(const Pixel* frame)
{
    SDL_UpdateTexture(texture, nullptr, frame, screenwidth * int(sizeof(Pixel)));
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderFlush(renderer);
}

// Each game pixel becomes a block of `scale` x `scale` window pixels, written
// once: a row is widened once and copied to the block's other rows.
template <int scale>
void widen(const Pixel* from, int count, Pixel* to)
{
    for (const Pixel* end = from + count; from != end; ++from, to += scale)
        for (int i = 0; i < scale; ++i)
            to[i] = *from;
}

void widen(const Pixel* from, int count, int scale, Pixel* to)
{
    switch (scale) {
    case 1: std::memcpy(to, from, size_t(count) * sizeof(Pixel)); return;
    case 2: widen<2>(from, count, to); return;
    case 3: widen<3>(from, count, to); return;
    case 4: widen<4>(from, count, to); return;
    default:
        for (int x = 0; x < count; ++x)
            std::fill_n(to + x * scale, scale, from[x]);
    }
}

// Our own path for a machine whose accelerated renderer is emulated on the
// CPU: the frame is scaled straight into the window's pixels, and only its
// rectangle is handed to the window system. The black margins are painted
// when the window changes, not every frame.
class WindowPixelsPresenter final : public Presenter {
public:
    explicit WindowPixelsPresenter(SDL_Window* window) : window(window) {}

    void prepare(const Pixel* frame) override;
    void show() override;
    void windowchanged() override { changed = true; }
    int motionscale() const override { return scale; }

private:
    void layout();

    SDL_Window* window;
    SDL_Surface* pixels = nullptr; // null while the window has none
    bool changed = true;           // the margins to paint and the whole window to show
    bool direct = false;           // the window's pixels are laid out as ours
    int scale = 1;
    SDL_Point laidout{};           // the size of the window's pixels the layout is for
    SDL_Rect placed{};             // the scaled frame in the window, clipped to it
    SDL_Rect source{};             // the part of the frame shown: all of it but in a tiny window
    std::vector<Pixel> row;        // a widened row, when the window's pixels need converting
};

// The largest whole factor that fits, and at least 1: a window smaller than
// the frame shows its middle.
void WindowPixelsPresenter::layout()
{
    scale = std::max(1, std::min(pixels->w / screenwidth, pixels->h / screenheight));
    const int left = (pixels->w - scale * screenwidth) / 2, top = (pixels->h - scale * screenheight) / 2;
    source.x = std::max(0, -left);
    source.y = std::max(0, -top);
    source.w = std::min(screenwidth, pixels->w - left) - source.x;
    source.h = std::min(screenheight, pixels->h - top) - source.y;
    placed = {left + scale * source.x, top + scale * source.y, scale * source.w, scale * source.h};
    // Our pixels are 0xAARRGGBB with A at 0xff, which the window takes as they are
    // when it is ARGB or XRGB in 32 bits.
    const Uint32 format = pixels->format->format;
    direct = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    row.resize(direct ? 0 : size_t(placed.w));
    SDL_FillRect(pixels, nullptr, SDL_MapRGB(pixels->format, 0, 0, 0));
    laidout = {pixels->w, pixels->h};
    changed = true;
}

void WindowPixelsPresenter::prepare(const Pixel* frame)
{
    // The window's pixels are made anew when its size changes.
    pixels = SDL_GetWindowSurface(window);
    if (!pixels)
        return;
    // A change of size without its event (the window system's own doing) is
    // caught here, so that the frame never lands outside the window's pixels.
    if (changed || pixels->w != laidout.x || pixels->h != laidout.y)
        layout();
    const int bytes = placed.w * pixels->format->BytesPerPixel;
    auto* to = static_cast<Uint8*>(pixels->pixels) + placed.y * pixels->pitch + placed.x * pixels->format->BytesPerPixel;
    for (int y = source.y; y < source.y + source.h; ++y) {
        const Pixel* from = frame + y * screenwidth + source.x;
        if (direct) {
            widen(from, source.w, scale, reinterpret_cast<Pixel*>(to));
        } else {
            widen(from, source.w, scale, row.data());
            SDL_ConvertPixels(placed.w, 1, SDL_PIXELFORMAT_ARGB8888, row.data(), placed.w * int(sizeof(Pixel)),
                              pixels->format->format, to, pixels->pitch);
        }
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(to + copy * pixels->pitch, to, size_t(bytes));
        to += scale * pixels->pitch;
    }
}

void WindowPixelsPresenter::show()
{
    if (!pixels)
        return;
    if (changed)
        SDL_UpdateWindowSurface(window);
    else
        SDL_UpdateWindowSurfaceRects(window, &placed, 1);
    changed = false;
}

} // namespace

// Mesa's software rasterizers (llvmpipe, softpipe, swrast, which calls itself
// "Software Rasterizer") and SDL's own software renderer.
bool emulated(std::string renderer)
{
    std::ranges::transform(renderer, renderer.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return renderer.empty();
}

Presenting choosepresenting()
{
    Presenting how;
    std::string why;
    if (const char* asked = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) {
        const bool no = std::strcmp(asked, "0") == 0 || SDL_strcasecmp(asked, "false") == 0;
        how = no ? Presenting::windowpixels : Presenting::renderer;
        why = std::string("as asked by ") + SDL_HINT_FRAMEBUFFER_ACCELERATION + "=" + asked;
    } else {
        const std::string renderer = askrenderer();
        how = emulated(renderer) ? Presenting::windowpixels : Presenting::renderer;
        why = renderer.empty() ? "SDL has no renderer here" : "SDL's renderer is " + renderer;
    }
    // SDL would otherwise put the window's pixels on a texture of that same
    // emulated renderer.
    if (how == Presenting::windowpixels)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::fprintf(stderr, "presenting %s: %s\n",
                 how == Presenting::renderer ? "through SDL's renderer" : "into the window's pixels", why.c_str());
    return how;
}

std::unique_ptr<Presenter> openpresenter(SDL_Window* window, Presenting how)
{
    if (how == Presenting::renderer)
        return std::make_unique<RendererPresenter>(window);
    return std::make_unique<WindowPixelsPresenter>(window);
}

} // namespace plat
