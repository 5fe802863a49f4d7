#include "platform/backends/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/pacing.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/backends/sdl/closing.h"
#include "platform/backends/sdl/pads.h"
#include "platform/backends/sdl/present.h"
#include "platform/silentmix.h"

namespace plat {

namespace {

struct Destroy {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
template <typename T>
using Owned = std::unique_ptr<T, Destroy>;

// SDL itself, from the first subsystem to SDL_Quit.
struct Session {
    Session()
    {
        // SDL drops pad events while no window of ours has the keyboard, which
        // on a bare X server without a window manager is always. Our own
        // suspension decides instead (a press made while away is dropped).
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            failsdl("cannot start the video");
        // Without pads the game is still played with the mouse. SDL reads its
        // mapping database, and SDL_GAMECONTROLLERCONFIG, here.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            std::fprintf(stderr, "no joystick: %s\n", SDL_GetError());
    }
    ~Session() { SDL_Quit(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Full-screen at the desktop's own size: the frame is scaled inside it and
// the desktop's video mode is never changed. The window is made at that size
// too, since without a window manager the flag alone does not resize it.
Owned<SDL_Window> openwindow()
{
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        desktop.w = screenwidth, desktop.h = screenheight;
    SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desktop.w, desktop.h,
                                     SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!w)
        failsdl("cannot open the window");
    return Owned<SDL_Window>(w);
}

// The game's virtual-key code of a key, or -1 for a key it has no name for
// (Input drops those). The right Ctrl and Alt are not the game's keys.
int virtualkey(SDL_Keycode sym)
{
    if (sym >= SDLK_a && sym <= SDLK_z)
        return key::a + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return key::digit0 + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12)
        return key::f1 + (sym - SDLK_F1);
    static constexpr std::pair<SDL_Keycode, int> others[] = {
        {SDLK_ESCAPE, key::escape},     {SDLK_SPACE, key::space},   {SDLK_RETURN, key::enter},
        {SDLK_BACKSPACE, key::backspace}, {SDLK_TAB, key::tab},     {SDLK_LCTRL, key::lcontrol},
        {SDLK_LALT, key::lalt},         {SDLK_LSHIFT, key::lshift}, {SDLK_PAUSE, key::pause},
        {SDLK_PAGEUP, key::pageup},     {SDLK_PAGEDOWN, key::pagedown}, {SDLK_END, key::end},
        {SDLK_HOME, key::home},         {SDLK_LEFT, key::left},     {SDLK_UP, key::up},
        {SDLK_RIGHT, key::right},       {SDLK_DOWN, key::down},     {SDLK_INSERT, key::insert},
        {SDLK_DELETE, key::del},
    };
    for (auto [from, to] : others)
        if (sym == from)
            return to;
    return -1;
}

int mousebutton(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return -1;
    }
}

// Four bytes a stereo frame: two 16-bit samples.
void mixcallback(void* mixer, Uint8* stream, int bytes)
{
    static_cast<Mixer*>(mixer)->mix(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}

class SdlPlatform final : public Platform {
public:
    explicit SdlPlatform(bool paced);
    ~SdlPlatform() override;

    void settitle(std::string_view title) override { SDL_SetWindowTitle(window.get(), std::string(title).c_str()); }
    void present() override;
    bool suspended() override;
    bool closerequested() override;
    std::uint32_t millisecs() override { return millisecondssinceboot(); }
    void delay(int ms) override { SDL_Delay(Uint32(std::max(ms, 0))); }

private:
    void openaudio();
    void pump();
    void handle(const SDL_Event& e);
    void key(const SDL_KeyboardEvent& k);
    void movepointer(int xrel, int yrel);
    void windowevent(Uint8 what);
    void togglefullscreen();
    bool away() const { return focuslost || minimised; }

    BrokenPipesIgnored pipes;                   // before the first line on stderr
    Presenting presenting = choosepresenting(); // before SDL starts: it may fork
    Session session;
    Owned<SDL_Window> window = openwindow();
    CloseRequests closing{window.get()};
    std::unique_ptr<Presenter> presenter = openpresenter(window.get(), presenting);
    SdlPads pads{input};
    SDL_AudioDeviceID audio = 0;  // 0: none, the mixer is run by present()
    PromptTurns turns;            // before the audio device starts its thread
    Pacer pacer{seconds()};
    bool paced;
    bool focuslost = false;
    bool minimised = false;
    bool closepending = false;
    float motionleftx = 0, motionlefty = 0; // frame pixels of motion not yet whole
};

SdlPlatform::SdlPlatform(bool paced) : paced(paced)
{
    folders = installedfolders();
    // Each sound file missing is named on stderr; the player who moved the
    // program away from its folder is told why the game is silent.
    if (!fileexists(folders.sounds))
        alert("quillorb: the sounds' folder " + folders.sounds +
              " is missing, so the game plays in silence: keep the program beside its data folder");
    // The pointer is the ship's steering, never seen; relative motion keeps
    // it moving at the edges of the screen.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_SetRelativeMouseMode(SDL_TRUE);
    openaudio();
}

SdlPlatform::~SdlPlatform()
{
    // The callback mixes from `mixer`, which outlives this body but not the
    // device, so the device goes first.
    if (audio != 0)
        SDL_CloseAudioDevice(audio);
}

void SdlPlatform::openaudio()
{
    SDL_AudioSpec want{};
    want.freq = Mixer::rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024; // 23 ms: an effect sounds within two frames of its cause
    want.callback = mixcallback;
    want.userdata = &mixer;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio == 0) {
        std::fprintf(stderr, "no sound, playing on silently: %s\n", SDL_GetError());
        return;
    }
    SDL_PauseAudioDevice(audio, 0);
}

void SdlPlatform::present()
{
    presenter->prepare(gfx.buffer());
    if (paced)
        turns.waituntil(pacer.due());
    presenter->show();
    pacer.advance(seconds());
    if (audio == 0)
        mixsilently(mixer, framesperpresent);
    pump();
}

bool SdlPlatform::suspended()
{
    pump();
    return away();
}

bool SdlPlatform::closerequested()
{
    pump();
    return std::exchange(closepending, false);
}

void SdlPlatform::pump()
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handle(e);
    if (closing.arrived())
        closepending = true;
}

void SdlPlatform::handle(const SDL_Event& e)
{
    switch (e.type) {
    // Also what SDL makes of SIGINT and SIGTERM (pump() takes the system's other requests).
    case SDL_QUIT: closepending = true; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: key(e.key); break;
    // While away the pointer is the desktop's, and the ship stays where it was.
    case SDL_MOUSEMOTION:
        if (!away())
            movepointer(e.motion.xrel, e.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN: input.pressmouse(mousebutton(e.button.button)); break;
    case SDL_MOUSEBUTTONUP: input.releasemouse(mousebutton(e.button.button)); break;
    case SDL_WINDOWEVENT: windowevent(e.window.event); break;
    default: pads.handle(e, away()); break;
    }
}

// Relative motion counted in the frame's pixels, so that a move across the
// window crosses the frame as on the screen. Whole pixels reach the game and
// the rest is carried to the next move, as SDL does when its renderer scales
// the motion: the game's pointer never holds a fraction of a pixel.
void SdlPlatform::movepointer(int xrel, int yrel)
{
    const float scale = float(presenter->motionscale());
    const float dx = motionleftx + float(xrel) / scale, dy = motionlefty + float(yrel) / scale;
    motionleftx = dx - std::trunc(dx);
    motionlefty = dy - std::trunc(dy);
    input.movemouseby(std::trunc(dx), std::trunc(dy));
}

// Auto-repeat is not a press. F11 is the window's own key and the game never
// sees it.
void SdlPlatform::key(const SDL_KeyboardEvent& k)
{
    const bool down = k.type == SDL_KEYDOWN;
    if (k.keysym.sym == SDLK_F11) {
        if (down && !k.repeat)
            togglefullscreen();
    } else if (!down) {
        input.releasekey(virtualkey(k.keysym.sym));
    } else if (!k.repeat) {
        input.presskey(virtualkey(k.keysym.sym));
    }
}

// The game is suspended while another program has the keyboard or the window
// is minimised; the mouse is let go meanwhile. A window resized, switched or
// uncovered has its black margins shown again.
void SdlPlatform::windowevent(Uint8 what)
{
    switch (what) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_EXPOSED: presenter->windowchanged(); return;
    case SDL_WINDOWEVENT_FOCUS_LOST: focuslost = true; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: focuslost = false; break;
    case SDL_WINDOWEVENT_MINIMIZED: minimised = true; break;
    case SDL_WINDOWEVENT_RESTORED: minimised = false; break;
    default: return;
    }
    SDL_SetRelativeMouseMode(away() ? SDL_FALSE : SDL_TRUE);
}

// Between full-screen and a window twice the frame's size, or the frame's own
// size on a desktop too small for that.
void SdlPlatform::togglefullscreen()
{
    SDL_Window* w = window.get();
    const int display = SDL_GetWindowDisplayIndex(w);
    if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN)) {
        // Covering the display first: without a window manager the flag
        // alone leaves the window at its size.
        SDL_Rect whole;
        if (SDL_GetDisplayBounds(display, &whole) == 0) {
            SDL_SetWindowPosition(w, whole.x, whole.y);
            SDL_SetWindowSize(w, whole.w, whole.h);
        }
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(w, 0);
    SDL_Rect usable;
    const bool fits = SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w >= 2 * screenwidth &&
                      usable.h >= 2 * screenheight;
    const int scale = fits ? 2 : 1;
    SDL_SetWindowSize(w, scale * screenwidth, scale * screenheight);
    SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

} // namespace

std::unique_ptr<Platform> opensdl(bool paced)
{
    return std::make_unique<SdlPlatform>(paced);
}

std::unique_ptr<Platform> openreal()
{
    return opensdl();
}

} // namespace plat
