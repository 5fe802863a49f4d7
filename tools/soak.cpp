// The long run: a scripted player plays on the headless backend for as many
// frames as asked, steering under the bees, firing, using hyperspace, pausing
// and stepping the volumes now and then, letting go of the game (the program
// suspended) and unplugging the pad, dying and starting again. Every so often
// it prints how far it got, the largest size each entity list reached, and the
// memory in use. It fails when a list or the memory grows past its bound.
// Every game is recorded, and the replay of each is played back at once on a
// fresh game and must come out the same, frame for frame; with a FOLDER, the
// replays are also kept there as game-1.qbr, game-2.qbr ...
//   quillorb_soak FRAMES [REPORTS [FOLDER]]      from the repository root
// Built with -DQUILLORB_SANITIZE=ON, a report from a sanitizer ends the run.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "game/game.h"
#include "game/verify.h"
#include "platform/files.h"
#include "platform/backends/headless.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime has it; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// A list holds at most a few rings of eight bees, their shots and what is left
// of them; far more than that means instances are not being removed.
constexpr std::size_t listbound = 1000;

// Memory may move by this much between the end of the warm-up and the end of
// the run: a few effects' worth, not a leak of a few bytes a frame.
constexpr long heapbound = 4 << 20;
constexpr long rssbound = 16 << 20;

#if defined(__SANITIZE_ADDRESS__)
// The heap the game holds, as the sanitizer's allocator counts it. The
// process's resident size is no measure here: freed blocks wait in the
// sanitizer's quarantine, up to a quarter of a gigabyte, before reuse.
long heapinuse()
{
    return long(__sanitizer_get_current_allocated_bytes());
}
constexpr bool rsscounts = false;
#else
long heapinuse()
{
    return long(mallinfo2().uordblks);
}
constexpr bool rsscounts = true;
#endif

struct Memory {
    long heap = 0, rss = 0;

    static Memory now()
    {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return {heapinuse(), resident * sysconf(_SC_PAGESIZE)};
    }
};

// The script's own dice, fixed so that every run plays the same game.
class Dice {
public:
    int below(int n) { return int((state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33) % n; }
    bool chance(int in) { return below(in) == 0; }

private:
    std::uint64_t state = 42;
};

struct Counts {
    long games = 0, deaths = 0, waves = 0, pauses = 0, suspensions = 0, unplugs = 0, aborts = 0;
    long replays = 0, replayfailures = 0;
    std::size_t largestreplay = 0;
    long longestgame = 0; // frames
};

struct Sizes {
    std::array<std::size_t, 7> most{};
    static constexpr std::array<const char*, 7> names{"stars", "lasers", "bees", "beeshots", "splats", "points",
                                                      "particles"};

    void take(const Game& g)
    {
        const std::array<std::size_t, 7> now{g.starlist.size(),  g.lazershotlist.size(), g.beelist.size(),
                                             g.beeshotlist.size(), g.splatlist.size(),     g.pointslist.size(),
                                             g.particlelist.size()};
        for (std::size_t i = 0; i < now.size(); ++i)
            most[i] = std::max(most[i], now[i]);
    }
    std::size_t largest() const { return *std::ranges::max_element(most); }
    void print() const
    {
        for (std::size_t i = 0; i < most.size(); ++i)
            std::printf(" %s %zu", names[i], most[i]);
    }
};

class Player {
public:
    Player(plat::Headless& s, Game& g) : sys(s), game(g) {}

    // Called after every presented frame: decides the input of the next.
    // A pass that presents more than once is on the pause screen (or in the
    // F1 abort's empty frame).
    void next()
    {
        presents += 1;
        if (presents > 1) {
            inpause();
            return;
        }
        if (sys.frame() % 600 == 0 && dice.chance(3)) {
            sys.suspend(1 + dice.below(200));
            counts.suspensions += 1;
        }
        if (game.titlemode && dice.chance(300)) {
            sys.click(1);
            counts.games += 1;
        }
        if (game.inplay)
            play();
    }

    void endofpass()
    {
        counts.pauses += presents > 2;
        counts.deaths += game.gameover && !wasover;
        counts.waves += game.waveover && !wasflying;
        wasover = game.gameover;
        wasflying = game.waveover;
        presents = 0;
    }

    Counts counts;

private:
    void play()
    {
        steer();
        // The bonus round lasts until three bonus bees get away, so the
        // script lets some go by.
        if (dice.chance(game.wavetype == 2 ? 40 : 2))
            sys.click(1);
        if (dice.chance(700))
            sys.click(2);
        if (dice.chance(2500)) {
            sys.key(plat::key::space);
            pauselength = 20 + dice.below(60);
        }
        if (dice.chance(40000)) {
            sys.key(plat::key::f1);
            counts.aborts += 1;
        }
        if (dice.chance(3000)) {
            sys.input.joydetached();
            counts.unplugs += 1;
        }
    }

    // Under the lowest bee, out of the way of what falls close to the ship, a
    // few pixels a frame at most as a hand moves the mouse; now and then the
    // stick steers instead.
    void steer()
    {
        plat::Input& in = sys.input;
        const float shipx = float(game.player.x), shipy = float(game.player.y);
        float target = 320, lowest = -1e9f, threat = 0;
        bool danger = false;
        auto near = [&](float x, float y, float reach) {
            if (y > shipy - reach && y < shipy + 20 && std::abs(x - shipx) < 40) {
                danger = true;
                threat = x;
            }
        };
        game.beelist.each([&](const starbee_tag& b) {
            if (b.y > lowest) {
                lowest = b.y;
                target = b.x;
            }
            near(b.x, b.y, 150);
        });
        game.beeshotlist.each([&](const beeshot_tag& s) { near(s.x, s.y, 100); });
        if (danger)
            target = threat < shipx ? shipx + 60 : shipx - 60;
        if (dice.chance(200))
            stick = !stick;
        const int dx = std::clamp(int(target) - in.mousex(), -12, 12);
        if (stick) {
            in.setjoyaxesf(dx > 6 ? 1.f : dx < -6 ? -1.f : 0.f, float(dice.below(3) - 1));
        } else {
            in.setjoyaxesf(0, 0);
            in.movemouse(in.mousex() + dx, 400 + dice.below(41) - 20);
        }
    }

    // A volume step now and then, and Space once the pause has lasted.
    void inpause()
    {
        if (dice.chance(10))
            sys.key(dice.chance(2) ? plat::key::f2 : plat::key::f3);
        if (presents == pauselength)
            sys.key(plat::key::space);
    }


    plat::Headless& sys;
    Game& game;
    Dice dice;
    int presents = 0; // in this pass
    int pauselength = 20;
    bool stick = false;
    bool wasover = false, wasflying = false;
};

void report(long frame, const Player& p, const Sizes& sizes, Memory m)
{
    const Counts& c = p.counts;
    std::printf("frame %ld: games %ld deaths %ld waves %ld pauses %ld suspensions %ld unplugs %ld aborts %ld | "
                "replays %ld verified, %ld failed, largest %zu bytes, longest game %ld frames |",
                frame, c.games, c.deaths, c.waves, c.pauses, c.suspensions, c.unplugs, c.aborts,
                c.replays - c.replayfailures, c.replayfailures, c.largestreplay, c.longestgame);
    sizes.print();
    std::printf(" | heap %.2f MB rss %.2f MB\n", double(m.heap) / 1048576, double(m.rss) / 1048576);
    std::fflush(stdout);
}

// What the run must show: play to the end, through deaths and finished
// waves, with every list and the memory within bounds.
bool passed(bool toend, const Player& p, const Sizes& sizes, Memory growth)
{
    const struct {
        bool failed;
        const char* what;
    } checks[] = {
        {!toend, "the game quit before the end"},
        {sizes.largest() > listbound, "a list grew past its bound"},
        {growth.heap > heapbound || (rsscounts && growth.rss > rssbound), "the memory grew"},
        {p.counts.deaths == 0 || p.counts.waves == 0, "the script never died or never finished a wave"},
        {p.counts.replays == 0 || p.counts.replayfailures != 0, "a replay did not verify, or none was made"},
    };
    bool ok = true;
    for (const auto& c : checks) {
        if (c.failed)
            std::printf("FAIL: %s\n", c.what);
        ok = ok && !c.failed;
    }
    return ok;
}

// Plays the game just recorded back on a fresh game and compares.
void verifyreplay(const std::vector<std::uint8_t>& bytes, Counts& counts, const char* folder)
{
    counts.replays += 1;
    counts.largestreplay = std::max(counts.largestreplay, bytes.size());
    if (folder)
        plat::writefile(std::string(folder) + "/game-" + std::to_string(counts.replays) + ".qbr", bytes);
    std::string error;
    const auto replay = readreplay(bytes, error);
    if (!replay) {
        std::printf("FAIL: replay %ld does not read: %s\n", counts.replays, error.c_str());
        counts.replayfailures += 1;
        return;
    }
    counts.longestgame = std::max(counts.longestgame, long(replay->frames));
    const Game::Playback seen = playunseen(*replay);
    if (!seen.matches) {
        std::printf("FAIL: replay %ld (%lld frames, score %d) played back differs: %lld frames, score %d, first "
                    "difference after frame %lld\n",
                    counts.replays, static_cast<long long>(replay->frames), replay->score,
                    static_cast<long long>(seen.frames), seen.score, static_cast<long long>(seen.firstdifference));
        counts.replayfailures += 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long frames = argc > 1 ? std::atol(argv[1]) : 0;
    const long reports = argc > 2 ? std::atol(argv[2]) : 10;
    const char* folder = argc > 3 ? argv[3] : nullptr;
    if (frames <= 0 || reports <= 0) {
        std::fprintf(stderr, "usage: %s FRAMES [REPORTS [FOLDER]]   (from the repository root, where data/ is)\n",
                     argv[0]);
        return 2;
    }
    plat::Headless sys;
    Game game(sys);
    game.recordgames = true;
    Player player(sys, game);
    Sizes sizes;
    sys.onpresent = [&](plat::Headless&) {
        sizes.take(game);
        player.next();
    };

    // The high score is read from data/ but never saved: this is not the
    // player's game.
    game.startup();
    player.endofpass();
    const long every = std::max(1L, frames / reports);
    Memory warm;
    bool playing = true;
    for (long nextreport = every; playing && sys.frame() < frames;) {
        const bool wasrecording = game.tape.recording();
        playing = game.mainpass();
        player.endofpass();
        if (wasrecording && !game.tape.recording())
            verifyreplay(game.lastreplay, player.counts, folder);
        // The backend keeps every started sound for tests to read; this run
        // has no use for them.
        sys.sounds.clear();
        if (warm.heap == 0 && sys.frame() >= frames / 10)
            warm = Memory::now();
        if (sys.frame() >= nextreport) {
            report(sys.frame(), player, sizes, Memory::now());
            nextreport += every;
        }
    }
    const Memory end = Memory::now();
    const Memory growth{end.heap - warm.heap, end.rss - warm.rss};
    std::printf("%ld frames; after the warm-up the heap grew by %ld bytes and the resident size by %ld bytes\n",
                sys.frame(), growth.heap, growth.rss);
    return passed(playing, player, sizes, growth) ? 0 : 1;
}
