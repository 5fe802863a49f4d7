// The real backend, driven by events pushed into SDL's queue, on SDL's dummy
// video and audio drivers so that it runs with no display and no sound card.
#include "platform/backends/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/present.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A virtual pad with two axes, as a real one would appear. A known pad says it
// is a game controller and SDL maps it by itself (A, B, X and Y on its buttons
// 0 to 3, the left stick on axes 0 and 1); SDL knows an unknown one, with eight
// buttons and a hat, only by a mapping added for its GUID.
class Pad {
public:
    enum Kind { known, unknown };

    explicit Pad(Kind kind = known)
    {
        const int device = kind == known ? SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0)
                                         : SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 1);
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
    void hat(Uint8 value) const { SDL_JoystickSetVirtualHat(handle, 0, value); }
    // The GUID as a mapping names it: SDL matches mappings without the
    // checksum of the pad's name that the pad's own GUID carries in bytes 2
    // and 3.
    std::string guid() const
    {
        char text[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(handle), text, sizeof text);
        return std::string(text).replace(4, 4, "0000");
    }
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
    pump(); // plugged in a frame before it is used
    pad.push(32767, -32768);
    pad.button(0, true);
    pump();
    EXPECT_EQ(sys->input.joyx(), 1.0f);
    EXPECT_EQ(sys->input.joyy(), -1.0f);
    EXPECT_EQ(sys->input.joyhits(0), 1);
}

TEST_F(Sdl, TheFirstPadKeepsPortZeroUntilItIsUnplugged)
{
    Pad first, second(Pad::unknown);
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
    pump();
    again.push(-32768, 0);
    again.button(0, true);
    pump();
    EXPECT_EQ(sys->input.joyx(), -1.0f);
    EXPECT_EQ(sys->input.joyhits(0), 1);
}

// A mapping of our own for the unknown pad, in an order nothing like SDL's:
// A, B, X and Y are its buttons 5, 4, 7 and 6, Start is 1 and Back 0, and the
// d-pad is its hat.
std::string mapping(const std::string& guid)
{
    return guid + ",Unknown pad,a:b5,b:b4,x:b7,y:b6,start:b1,back:b0,leftx:a0,lefty:a1,"
                  "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,";
}

// Pressed and released with the platform taking in the events between, as
// frames apart.
void tap(plat::Platform& sys, const Pad& pad, int button)
{
    pad.button(button, true);
    sys.suspended();
    pad.button(button, false);
    sys.suspended();
}

TEST_F(Sdl, AMappedPadHasNamedButtons)
{
    Pad pad(Pad::unknown);
    ASSERT_EQ(SDL_GameControllerAddMapping(mapping(pad.guid()).c_str()), 1);
    pump();
    const struct {
        int button, b; // the pad's button, and the game's B1 to B4 as 0 to 3 (-1: none)
    } presses[] = {{5, 0}, {4, 1}, {7, 2}, {6, 3}, {1, 2}, {0, -1}}; // A, B, X, Y, Start, Back
    for (const auto& p : presses) {
        tap(*sys, pad, p.button);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(sys->input.joyhits(b), b == p.b ? 1 : 0) << "button " << p.button << ", B" << b + 1;
    }
}

TEST_F(Sdl, APadWithoutAMappingIsReadRaw)
{
    Pad pad(Pad::unknown);
    pump();
    for (int b = 0; b < 4; ++b) {
        tap(*sys, pad, b);
        EXPECT_EQ(sys->input.joyhits(b), 1) << b;
    }
}

// The stick steers, and the d-pad as the stick held at the end of its travel,
// on a pad with a mapping and on one without.
TEST_F(Sdl, TheStickAndTheDpadSteer)
{
    const struct {
        int x, y;
        Uint8 hat;
        float joyx, joyy;
    } steps[] = {
        {0, 0, SDL_HAT_RIGHT, 1, 0},
        {0, 0, SDL_HAT_LEFTUP, -1, -1},
        {0, 0, SDL_HAT_DOWN, 0, 1},
        {-32768, 16384, SDL_HAT_CENTERED, -1, 16384 / 32767.0f},
        {-32768, 16384, SDL_HAT_RIGHT, 1, 16384 / 32767.0f}, // the d-pad wins over the stick
    };
    // Without first: a mapping stays for as long as SDL runs.
    for (bool mapped : {false, true}) {
        Pad pad(Pad::unknown);
        if (mapped) {
            ASSERT_EQ(SDL_GameControllerAddMapping(mapping(pad.guid()).c_str()), 1);
        }
        for (const auto& s : steps) {
            pad.push(s.x, s.y);
            pad.hat(s.hat);
            pump();
            EXPECT_EQ(sys->input.joyx(), s.joyx) << (mapped ? "mapped, " : "raw, ") << int(s.hat);
            EXPECT_EQ(sys->input.joyy(), s.joyy) << (mapped ? "mapped, " : "raw, ") << int(s.hat);
        }
        // Read through the mapping when there is one: its A is button 5.
        tap(*sys, pad, 5);
        EXPECT_EQ(sys->input.joyhits(0), mapped ? 1 : 0);
    }
}

// How a player names a pad SDL does not know.
TEST_F(Sdl, AMappingInTheEnvironmentIsRead)
{
    const std::string guid = Pad(Pad::unknown).guid();
    sys.reset();
    setenv("SDL_GAMECONTROLLERCONFIG", mapping(guid).c_str(), 1);
    sys = plat::opensdl();
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    Pad pad(Pad::unknown);
    pump();
    tap(*sys, pad, 5);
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

// SIGHUP (the terminal closed) and SIGQUIT end the game as SIGTERM does, with
// a close request, after which the game saves. A signal ignored when the
// program started stays ignored. SIGPIPE is ignored while the backend is open.
TEST(SdlSignals, HangupAndQuitAskToCloseAsTerminateDoes)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const struct {
        int signal;
        bool ignored;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false},
                 {SIGTERM, true},  {SIGHUP, true},  {SIGQUIT, true}};
    for (const auto& c : cases) {
        struct sigaction before{}, pipebefore{};
        sigaction(c.signal, nullptr, &before);
        sigaction(SIGPIPE, nullptr, &pipebefore);
        if (c.ignored)
            std::signal(c.signal, SIG_IGN);
        {
            auto sys = plat::opensdl();
            std::raise(c.signal);
            std::raise(SIGPIPE); // would end the test
            EXPECT_EQ(sys->closerequested(), !c.ignored) << c.signal;
            EXPECT_FALSE(sys->closerequested()) << c.signal;
        }
        // Closed, the backend leaves the signals as it found them.
        struct sigaction after{}, pipeafter{};
        sigaction(c.signal, nullptr, &after);
        sigaction(SIGPIPE, nullptr, &pipeafter);
        EXPECT_EQ(after.sa_handler, c.ignored ? SIG_IGN : before.sa_handler) << c.signal;
        EXPECT_EQ(pipeafter.sa_handler, pipebefore.sa_handler);
        sigaction(c.signal, &before, nullptr);
    }
}

// The kernel's count of whole seconds since the system started, rounded up.
long uptime()
{
    struct sysinfo info{};
    sysinfo(&info);
    return info.uptime;
}

// What the clock reads in a new process just after it opens the backend.
std::uint32_t clockinafreshprocess()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        std::uint32_t ms = 0;
        try {
            ms = plat::opensdl()->millisecs();
        } catch (...) {
            _exit(1);
        }
        _exit(write(fds[1], &ms, sizeof ms) == sizeof ms ? 0 : 1);
    }
    close(fds[1]);
    std::uint32_t ms = 0;
    const bool got = read(fds[0], &ms, sizeof ms) == sizeof ms;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || status != 0)
        throw std::runtime_error("the fresh process read no clock");
    return ms;
}

// The game seeds its generator from this clock after the intro. It counts
// from the system's start, not the program's, so twenty fresh processes, one
// after another, read twenty different values, each the system's count at
// the moment (in 32 bits, which wrap).
TEST(SdlClock, CountsFromTheSystemsStartSoFreshProcessesNeverReadTheSame)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::uint32_t> seen;
    for (int run = 0; run < 20; ++run) {
        const long before = uptime();
        const std::uint32_t ms = clockinafreshprocess();
        const long after = uptime();
        const auto from = std::uint32_t((before - 1) * 1000);
        const auto span = std::uint32_t((after - before + 1) * 1000);
        EXPECT_LE(std::uint32_t(ms - from), span)
            << "run " << run << " read " << ms << ", not from " << from << " to " << from + span;
        seen.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

} // namespace
