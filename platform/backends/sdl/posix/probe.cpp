#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/backends/sdl/present.h"

namespace plat {

// Asks a child process before SDL starts in this one, so that the GL libraries never enter this one when
// they are not used: Mesa's emulation alone would map some 85 MB. A child
// that says nothing within five seconds is taken to have found nothing.
std::string askrenderer()
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const std::string said = describerenderer();
        const ssize_t written = write(ends[1], said.data(), said.size());
        _exit(written == ssize_t(said.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string said;
    pollfd answer{ends[0], POLLIN, 0};
    char text[256];
    for (ssize_t got = 1; child > 0 && got > 0 && poll(&answer, 1, 5000) == 1;) {
        got = read(ends[0], text, sizeof text);
        said.append(text, size_t(std::max<ssize_t>(got, 0)));
    }
    close(ends[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return said;
}

} // namespace plat
