// The real backend, driven by events pushed into SDL's queue, on SDL's dummy
// video and audio drivers so that it runs with no display and no sound card.
#include "platform/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/sdl_present.h"

#include <gtest/gtest.h>

namespace {

class Sdl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // Hands every pushed event to the backend without waiting for a frame.
    void pump() { sys->suspended(); }

    void pushkey(Uint32 type, SDL_Keycode sym, Uint8 repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }

    void pushwindow(SDL_WindowEventID what)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = Uint8(what);
        SDL_PushEvent(&e);
    }

    void pushmotion(int dx, int dy)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }

    std::unique_ptr<plat::Platform> sys = plat::opensdl();
};

TEST_F(Sdl, KeysArriveAsTheGamesVirtualKeys)
{
    const struct {
        SDL_Keycode sym;
        int vk;
    } cases[] = {{SDLK_ESCAPE, 27}, {SDLK_SPACE, 32}, {SDLK_F1, 112}, {SDLK_F2, 113}, {SDLK_F3, 114},
                 {SDLK_LCTRL, 162}, {SDLK_LALT, 164}, {SDLK_a, 'A'},  {SDLK_7, '7'}};
    for (const auto& c : cases) {
        pushkey(SDL_KEYDOWN, c.sym);
        pump();
        EXPECT_TRUE(sys->input.keydown(c.vk)) << c.vk;
        pushkey(SDL_KEYUP, c.sym);
        pump();
        EXPECT_FALSE(sys->input.keydown(c.vk)) << c.vk;
        EXPECT_EQ(sys->input.keyhits(c.vk), 1) << c.vk;
    }
}

TEST_F(Sdl, AutoRepeatAndTheRightHandModifiersAreNoPresses)
{
    pushkey(SDL_KEYDOWN, SDLK_LCTRL);
    pushkey(SDL_KEYDOWN, SDLK_LCTRL, 1);
    pushkey(SDL_KEYDOWN, SDLK_RCTRL);
    pushkey(SDL_KEYDOWN, SDLK_RALT);
    pump();
    EXPECT_EQ(sys->input.keyhits(plat::key::lcontrol), 1);
    EXPECT_EQ(sys->input.keyhits(plat::key::lalt), 0);
}

TEST_F(Sdl, FullScreenKeyIsNotTheGames)
{
    pushkey(SDL_KEYDOWN, SDLK_F11);
    pushkey(SDL_KEYUP, SDLK_F11);
    pump();
    EXPECT_EQ(sys->input.keyhits(122), 0);
}

TEST_F(Sdl, MouseButtonsAndRelativeMotion)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    for (Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_RIGHT}) {
        e.button.button = button;
        SDL_PushEvent(&e);
    }
    pushmotion(5, -3);
    pump();
    EXPECT_EQ(sys->input.mousehits(1), 1);
    EXPECT_EQ(sys->input.mousehits(2), 2);
    EXPECT_EQ(sys->input.mousex(), 325);
    EXPECT_EQ(sys->input.mousey(), 237);
}

// A virtual pad with two axes and four buttons, as a real one would appear.
class Pad {
public:
    Pad()
    {
        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        handle = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
        if (!handle)
            throw std::runtime_error(SDL_GetError());
    }
    ~Pad()
    {
        unplug();
        SDL_JoystickClose(handle);
    }
    void push(int x, int y) const
    {
        SDL_JoystickSetVirtualAxis(handle, 0, Sint16(x));
        SDL_JoystickSetVirtualAxis(handle, 1, Sint16(y));
    }
    void button(int b, bool down) const { SDL_JoystickSetVirtualButton(handle, b, down ? SDL_PRESSED : SDL_RELEASED); }
    // Device indices shift as pads come and go, so the pad is found by its id.
    void unplug() const
    {
        for (int device = 0; device < SDL_NumJoysticks(); ++device)
            if (SDL_JoystickGetDeviceInstanceID(device) == SDL_JoystickInstanceID(handle))
                SDL_JoystickDetachVirtual(device);
    }

private:
    SDL_Joystick* handle;
};

TEST_F(Sdl, ThePadAtFullTravelReadsExactlyOne)
{
    Pad pad;
    pad.push(32767, -32768);
    pad.button(0, true);
    pump();
    EXPECT_EQ(sys->input.joyx(), 1.0f);
    EXPECT_EQ(sys->input.joyy(), -1.0f);
    EXPECT_EQ(sys->input.joyhits(0), 1);
}

TEST_F(Sdl, TheFirstPadKeepsPortZeroUntilItIsUnplugged)
{
    Pad first, second;
    pump();
    second.button(1, true);
    first.button(2, true);
    first.push(32767, 0);
    pump();
    EXPECT_EQ(sys->input.joyhits(1), 0);

    first.unplug();
    pump();
    EXPECT_EQ(sys->input.joyx(), 0.0f);
    EXPECT_EQ(sys->input.joyhits(2), 0); // pending presses go with the pad

    second.button(3, true);
    second.push(-32768, 0);
    pump();
    EXPECT_EQ(sys->input.joyhits(3), 1);
    EXPECT_EQ(sys->input.joyx(), -1.0f);
}

TEST_F(Sdl, APadPluggedBackInTakesPortZeroAgain)
{
    {
        Pad pad;
        pad.push(32767, 0);
        pump();
        ASSERT_EQ(sys->input.joyx(), 1.0f);
    } // pulled out
    pump();
    EXPECT_EQ(sys->input.joyx(), 0.0f);

    Pad again;
    again.push(-32768, 0);
    again.button(0, true);
    pump();
    EXPECT_EQ(sys->input.joyx(), -1.0f);
    EXPECT_EQ(sys->input.joyhits(0), 1);
}

TEST_F(Sdl, WhileAwayPadPressesAndMouseMotionAreDropped)
{
    Pad pad;
    pushwindow(SDL_WINDOWEVENT_FOCUS_LOST);
    pump();
    pad.button(0, true);
    pushmotion(40, 40);
    pump();
    pushwindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump();
    EXPECT_EQ(sys->input.joyhits(0), 0);
    EXPECT_EQ(sys->input.mousex(), 320);
    EXPECT_EQ(sys->input.mousey(), 240);
}

TEST_F(Sdl, SuspendedWhileUnfocusedOrMinimised)
{
    EXPECT_FALSE(sys->suspended());
    const struct {
        SDL_WindowEventID what;
        bool suspended;
    } steps[] = {{SDL_WINDOWEVENT_FOCUS_LOST, true},  {SDL_WINDOWEVENT_FOCUS_GAINED, false},
                 {SDL_WINDOWEVENT_MINIMIZED, true},   {SDL_WINDOWEVENT_FOCUS_LOST, true},
                 {SDL_WINDOWEVENT_RESTORED, true},    {SDL_WINDOWEVENT_FOCUS_GAINED, false}};
    for (const auto& s : steps) {
        pushwindow(s.what);
        EXPECT_EQ(sys->suspended(), s.suspended) << int(s.what);
    }
}

TEST_F(Sdl, ACloseRequestIsReportedOnce)
{
    EXPECT_FALSE(sys->closerequested());
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    sys->present();
    EXPECT_TRUE(sys->closerequested());
    EXPECT_FALSE(sys->closerequested());
}

TEST(SdlPresenting, AnEmulatedRendererIsPassedOverForTheWindowsPixels)
{
    const struct {
        const char* renderer;
        bool emulated;
    } cases[] = {
        {"opengl: llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"opengles2: softpipe", true},
        {"opengl: Software Rasterizer", true},
        {"opengl: zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"software", true},
        {"", true}, // no renderer at all
        {"opengl: AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"opengl: NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"opengles2: Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"direct3d11", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::emulated(c.renderer), c.emulated) << c.renderer;
}

// The game's window: the only one there is.
SDL_Window* gamewindow()
{
    for (Uint32 id = 1; id < 1000; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            return w;
    return nullptr;
}

// Whether the window's pixels show `frame` scaled by the largest whole factor
// that fits, centred, with black all around; in RGB, whatever the fourth byte.
::testing::AssertionResult showsframe(const plat::Pixel* frame)
{
    SDL_Surface* shown = SDL_GetWindowSurface(gamewindow());
    if (!shown || shown->format->BytesPerPixel != 4)
        return ::testing::AssertionFailure() << "no 32-bit window pixels: " << SDL_GetError();
    const int scale = std::max(1, std::min(shown->w / plat::screenwidth, shown->h / plat::screenheight));
    const int left = (shown->w - scale * plat::screenwidth) / 2, top = (shown->h - scale * plat::screenheight) / 2;
    for (int y = 0; y < shown->h; ++y)
        for (int x = 0; x < shown->w; ++x) {
            const int fx = x - left < 0 ? -1 : (x - left) / scale, fy = y - top < 0 ? -1 : (y - top) / scale;
            const bool inside = fx >= 0 && fx < plat::screenwidth && fy >= 0 && fy < plat::screenheight;
            const plat::Pixel want = inside ? frame[fy * plat::screenwidth + fx] & 0xffffff : 0;
            const plat::Pixel got = static_cast<const plat::Pixel*>(shown->pixels)[y * shown->pitch / 4 + x];
            if ((got & 0xffffff) != want)
                return ::testing::AssertionFailure() << "in a " << shown->w << " x " << shown->h << " window at "
                                                     << scale << "x, (" << x << ", " << y << ") holds " << std::hex
                                                     << got << ", not " << want;
        }
    return ::testing::AssertionSuccess();
}

// Forced each way, the frame is shown sharp and centred on black in the
// full-screen window, after F11 makes it a window, after that window is
// resized, after it is uncovered with stale pixels around the frame, and
// after F11 makes it full-screen again.
TEST(SdlPresenting, EitherWayTheFrameIsShownSharpAndCentredAsTheWindowChanges)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const struct {
        const char* asked;
        const char* said;
    } ways[] = {{"0", "presenting into the window's pixels"}, {"1", "presenting through SDL's renderer"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.asked);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", way.asked, 1);
        ::testing::internal::CaptureStderr();
        auto sys = plat::opensdl(false);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(way.said), std::string::npos);
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
        plat::Pixel* frame = sys->gfx.buffer();
        for (int i = 0; i < plat::screenwidth * plat::screenheight; ++i)
            frame[i] = plat::rgb(i % 251, i / 640 % 256, 40 + i % 7 * 30);
        const auto present = [&] {
            sys->present();
            sys->suspended(); // takes in the events of the window's change
            sys->present();
        };
        const auto key = [](SDL_Keycode sym) {
            for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.keysym.sym = sym;
                SDL_PushEvent(&e);
            }
        };

        present();
        EXPECT_TRUE(showsframe(frame)) << "full-screen";
        key(SDLK_F11);
        present();
        EXPECT_FALSE(SDL_GetWindowFlags(gamewindow()) & SDL_WINDOW_FULLSCREEN);
        EXPECT_TRUE(showsframe(frame)) << "windowed";
        SDL_SetWindowSize(gamewindow(), 1400, 1000);
        present();
        EXPECT_TRUE(showsframe(frame)) << "resized";
        SDL_Surface* shown = SDL_GetWindowSurface(gamewindow());
        SDL_FillRect(shown, nullptr, SDL_MapRGB(shown->format, 200, 100, 50));
        SDL_Event uncovered{};
        uncovered.type = SDL_WINDOWEVENT;
        uncovered.window.event = SDL_WINDOWEVENT_EXPOSED;
        SDL_PushEvent(&uncovered);
        present();
        EXPECT_TRUE(showsframe(frame)) << "uncovered";
        key(SDLK_F11);
        present();
        EXPECT_TRUE(SDL_GetWindowFlags(gamewindow()) & SDL_WINDOW_FULLSCREEN);
        EXPECT_TRUE(showsframe(frame)) << "full-screen again";
    }
}

// In a window twice the frame's size a mouse move of 10 window pixels is 5
// of the frame's, as it looks on the screen.
TEST(SdlPresenting, MotionInAScaledWindowIsCountedInFramePixels)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    auto sys = plat::opensdl(false);
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    SDL_SetWindowFullscreen(gamewindow(), 0);
    SDL_SetWindowSize(gamewindow(), 1400, 1000);
    sys->suspended();
    sys->present();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 10;
    e.motion.yrel = -6;
    SDL_PushEvent(&e);
    sys->suspended();
    EXPECT_EQ(sys->input.mousex(), 325);
    EXPECT_EQ(sys->input.mousey(), 237);
}

TEST(SdlOpen, NoVideoIsAnErrorButNoSoundIsNot)
{
    setenv("SDL_VIDEODRIVER", "nosuchdriver", 1);
    EXPECT_THROW(plat::opensdl(), std::runtime_error);

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    ::testing::internal::CaptureStderr();
    auto sys = plat::opensdl();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no sound"), std::string::npos);
    sys->present();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

} // namespace
