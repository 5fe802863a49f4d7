#include <windows.h>
#include <SDL_syswm.h>

#include <atomic>

#include "platform/backends/sdl/closing.h"

namespace plat {

namespace {

std::atomic<bool> requested = false;
// Set once the backend is closed, the game's files saved before it.
HANDLE closed = nullptr;
HWND watched = nullptr;
WNDPROC sdlproc = nullptr;

// Called on a thread of its own. Ctrl+C and Ctrl+Break are answered at once.
// After the others Windows ends the process as soon as the handler returns
// (or 5 s on), so the handler waits for the game to have saved.
BOOL WINAPI onconsole(DWORD event)
{
    requested = true;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        WaitForSingleObject(closed, 4500);
    return TRUE;
}

// Log-off and shut-down ask every window first; SDL does not pass that on.
// The game saves at its next look at the requests, well before the session
// ends.
LRESULT CALLBACK onmessage(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_QUERYENDSESSION || (message == WM_ENDSESSION && w))
        requested = true;
    return CallWindowProcW(sdlproc, window, message, w, l);
}

} // namespace

CloseRequests::CloseRequests(SDL_Window* window)
{
    requested = false;
    closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onconsole, TRUE);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WINDOWS) {
        watched = info.info.win.window;
        sdlproc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(watched, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(onmessage)));
    }
}

CloseRequests::~CloseRequests()
{
    if (watched)
        SetWindowLongPtrW(watched, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sdlproc));
    watched = nullptr;
    SetConsoleCtrlHandler(onconsole, FALSE);
    SetEvent(closed);
}

bool CloseRequests::arrived()
{
    return requested.exchange(false);
}

BrokenPipesIgnored::BrokenPipesIgnored() = default;
BrokenPipesIgnored::~BrokenPipesIgnored() = default;

} // namespace plat
