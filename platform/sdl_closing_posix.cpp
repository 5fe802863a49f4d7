#include <csignal>
#include <iterator>

#include "platform/sdl_closing.h"

namespace plat {

namespace {

// The terminal closing (SIGHUP) and Ctrl+\ (SIGQUIT) take the same way out as
// SIGINT and SIGTERM: the handler only raises this flag.
volatile std::sig_atomic_t quitsignalled = 0;

void onquitsignal(int)
{
    quitsignalled = 1;
}

constexpr int caught[] = {SIGHUP, SIGQUIT};
struct sigaction previous[std::size(caught)]{};
struct sigaction previouspipe{};

} // namespace

// A signal ignored when the program started (under nohup, say) stays
// ignored. A write to a pipe nobody reads any more (stderr taken by a program
// that has gone) fails instead of killing the game before it can save.
CloseRequests::CloseRequests(SDL_Window*)
{
    quitsignalled = 0;
    for (std::size_t i = 0; i < std::size(caught); ++i) {
        sigaction(caught[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_DFL) {
            struct sigaction quit{};
            quit.sa_handler = onquitsignal;
            quit.sa_flags = SA_RESTART;
            sigemptyset(&quit.sa_mask);
            sigaction(caught[i], &quit, nullptr);
        }
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previouspipe);
}

CloseRequests::~CloseRequests()
{
    for (std::size_t i = 0; i < std::size(caught); ++i)
        sigaction(caught[i], &previous[i], nullptr);
    sigaction(SIGPIPE, &previouspipe, nullptr);
}

bool CloseRequests::arrived()
{
    const bool came = quitsignalled;
    quitsignalled = 0;
    return came;
}

} // namespace plat
