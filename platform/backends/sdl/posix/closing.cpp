#include <csignal>
#include <iterator>

#include "platform/backends/sdl/closing.h"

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
// ignored.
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
}

CloseRequests::~CloseRequests()
{
    for (std::size_t i = 0; i < std::size(caught); ++i)
        sigaction(caught[i], &previous[i], nullptr);
}

bool CloseRequests::arrived()
{
    const bool came = quitsignalled;
    quitsignalled = 0;
    return came;
}

BrokenPipesIgnored::BrokenPipesIgnored()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previouspipe);
}

BrokenPipesIgnored::~BrokenPipesIgnored()
{
    sigaction(SIGPIPE, &previouspipe, nullptr);
}

} // namespace plat
