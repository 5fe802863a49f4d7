// Frame pacing and presenting on the real SDL backend, measured in a running
// game (under Xvfb on a machine without a display):
//   quillorb_pacing pace [seconds]     attract play, paced as the game is: the
//                                      intervals between frames, the CPU share
//                                      and the peak memory (60 s unless told)
//   quillorb_pacing present [frames]   unpaced: what showing one frame costs,
//                                      scaling and presenting (600 frames
//                                      unless told), beside the least it
//                                      could cost: one copy of the scaled
//                                      frame in memory
// It runs the game from the repository, where data/ holds the sounds, and
// never saves a high score.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/backends/sdl/window.h"

namespace {

constexpr double period = 1000.0 / 60; // ms

double clockms(clockid_t which)
{
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double peakmb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The least that presenting a frame of `pixels` could cost: copying it once
// from one place in memory to another (median of 200 copies, in ms).
double copyms(size_t pixels)
{
    std::vector<plat::Pixel> from(pixels, plat::rgb(1, 2, 3)), to(pixels);
    std::vector<double> copies;
    for (int k = 0; k < 200; ++k) {
        double start = clockms(CLOCK_MONOTONIC);
        std::memcpy(to.data(), from.data(), pixels * sizeof(plat::Pixel));
        copies.push_back(clockms(CLOCK_MONOTONIC) - start);
    }
    return median(copies);
}

// Start-up with a click on the first intro frame, so attract play follows.
void toattractplay(plat::Platform& sys, Game& game)
{
    sys.input.pressmouse(1);
    sys.input.releasemouse(1);
    game.startup();
}

int pace(double seconds)
{
    auto sys = plat::opensdl();
    Game game(*sys);
    toattractplay(*sys, game);
    std::vector<double> intervals;
    double cpu0 = clockms(CLOCK_PROCESS_CPUTIME_ID), start = clockms(CLOCK_MONOTONIC), last = start;
    while (last - start < seconds * 1000) {
        if (!game.mainpass())
            return 1;
        double now = clockms(CLOCK_MONOTONIC);
        intervals.push_back(now - last);
        last = now;
    }
    double cpu = clockms(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    double n = double(intervals.size()), sum = 0, squares = 0, within = 0, worst = 0;
    for (double i : intervals) {
        sum += i;
        within += std::abs(i - period) <= 1;
        worst = std::max(worst, i);
    }
    double mean = sum / n;
    for (double i : intervals)
        squares += (i - mean) * (i - mean);
    std::printf("pacing: %.0f frames in %.1f s of attract play\n", n, (last - start) / 1000);
    std::printf("  mean interval        %.4f ms   goal 16.667 +- 0.02 ms\n", mean);
    std::printf("  standard deviation   %.3f ms   longest %.2f ms   goal at most 33.4 ms\n", std::sqrt(squares / n),
                worst);
    std::printf("  within 1 ms of 16.667  %.2f%%   goal at least 99%% (90%% beside two busy processes)\n",
                100 * within / n);
    std::printf("  CPU                  %.1f%% of one core   goal at most 5%% at 640 x 480, 8%% at 1920 x 1080\n",
                100 * cpu / (last - start));
    std::printf("  peak memory          %.1f MB   goal at most 30 MB\n", peakmb());
    return 0;
}

int present(int frames)
{
    auto sys = plat::opensdl(false);
    Game game(*sys);
    toattractplay(*sys, game);
    // A busy frame of attract play on the screen.
    for (int k = 0; k < 300; ++k)
        game.mainpass();
    std::vector<double> walls;
    double cpu0 = clockms(CLOCK_PROCESS_CPUTIME_ID);
    for (int k = 0; k < frames; ++k) {
        double start = clockms(CLOCK_MONOTONIC);
        sys->present();
        walls.push_back(clockms(CLOCK_MONOTONIC) - start);
    }
    double cpu = (clockms(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / frames;
    double wall = median(walls);
    std::printf("presenting: %d frames, scaled and shown\n", frames);
    std::printf("  median %.3f ms a frame (%.1f%% of 16.667 ms), CPU of this process %.3f ms a frame\n", wall,
                100 * wall / period, cpu);
    // The frame fills the desktop by the largest whole factor that fits.
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    const int scale = std::max(1, std::min(desktop.w / plat::screenwidth, desktop.h / plat::screenheight));
    const double copy = copyms(size_t(scale * scale) * plat::screenwidth * plat::screenheight);
    std::printf("  one copy of the scaled frame (%d x %d) %.3f ms; presenting costs %.2f times that\n",
                scale * plat::screenwidth, scale * plat::screenheight, copy, wall / copy);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (chdir(QUILLORB_SOURCE_DIR) != 0) {
        std::perror(QUILLORB_SOURCE_DIR);
        return 1;
    }
    try {
        if (mode == "pace")
            return pace(argc > 2 ? std::atof(argv[2]) : 60);
        if (mode == "present")
            return present(std::max(argc > 2 ? std::atoi(argv[2]) : 600, 1));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillorb_pacing: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: quillorb_pacing pace [seconds] | present [frames]\n");
    return 2;
}
