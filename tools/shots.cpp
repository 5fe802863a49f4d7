// The README's screenshots, made by the game itself: each scene runs the real
// start-up and main loop on the headless backend with a scripted player, and
// the frame it picks is written as a PNG. The virtual clock seeds the game's
// random generator, so every run makes the same pictures. Run it from the
// repository root, where data/ holds the sounds:
//
//     build/quillorb_shots docs/screenshots
//
// It writes title.png, play.png, bonus.png and pause.png into that folder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "game/game.h"
#include "platform/backends/headless.h"

namespace {

// The best score the pictures show, whatever data/hiscore.dat holds here.
constexpr int shownbest = 48250;

// Bees fade in as they arrive; fainter ones hardly show in a picture.
constexpr float seenalpha = 0.5f;

// How long each scene may look for its moment: 40 seconds of play.
constexpr int searchframes = 2400;

// The frame a scene keeps, with the frame number at which it was presented.
struct Pick {
    plat::Renderer frame;
    long at = 0;
    int busyness = -1;
};

// A game starts at wave 1, with one ring of bees every two seconds. The
// pictures show later waves, as if the earlier ones had been played: the
// sixth, with a ring every 70 frames, and the bonus round after the fourth.
void sixthwave(Game& g)
{
    g.wavetype = 1;
    g.wavequota = 60;
    g.spawndelay = 70;
    g.player.wave = 6;
    g.player.score = 21350;
}

void bonusround(Game& g)
{
    g.wavetype = 2;
    g.player.wave = 5;
    g.player.score = 17800;
}

// One game on the headless platform, with a script called after every
// presented frame.
class Scene {
public:
    Scene()
    {
        sys.onpresent = [this](plat::Headless&) {
            if (afterframe)
                afterframe();
        };
    }

    // Start-up with a click on the first logo frame, which skips the intro.
    void start()
    {
        afterframe = [this] { click(); };
        game.startup();
        afterframe = nullptr;
        game.player.hscore = shownbest;
    }

    // From the title screen to the first frame of play, with the wave set
    // right after the click that starts the game.
    void startgame(void (*wave)(Game&))
    {
        click();
        game.mainpass();
        wave(game);
        while (!game.inplay)
            game.mainpass();
    }

    void click()
    {
        sys.input.pressmouse(1);
        sys.input.releasemouse(1);
    }

    plat::Headless sys;
    Game game{sys};
    std::function<void()> afterframe;
};

// A player that keeps low, slides under the nearest plainly visible bee above
// it at up to 8 pixels a frame, sidesteps falling shots and diving bees close
// above, and keeps pressing fire (a press only fires when the gun is ready).
void pilot(Scene& s)
{
    Game& g = s.game;
    const float shipx = float(g.player.x), shipy = float(g.player.y);
    std::optional<float> targetx, threatx;
    float nearest = 1e9f;
    g.beelist.each([&](const starbee_tag& b) {
        if (b.y >= shipy || b.alpha < seenalpha)
            return;
        if (float d = std::abs(b.x - shipx) + 0.3f * (shipy - b.y); d < nearest) {
            nearest = d;
            targetx = b.x;
        }
        const bool diving = b.btype == 0;
        if (diving && shipy - b.y < 110 && std::abs(b.x - shipx) < 40)
            threatx = b.x;
    });
    g.beeshotlist.each([&](const beeshot_tag& shot) {
        if (shot.y < shipy && shipy - shot.y < 120 && std::abs(shot.x - shipx) < 30)
            threatx = shot.x;
    });
    float step = 0;
    if (threatx)
        step = *threatx > shipx ? -8.0f : 8.0f;
    else if (targetx)
        step = std::clamp(*targetx - shipx, -8.0f, 8.0f);
    s.sys.input.movemouse(int(shipx + step), 420);
    s.click();
}

// How much a frame shows: bees above all, then shots in flight, hits
// (splats, or juggled bees in a bonus round), pop-ups, the bees' own shots
// and debris, each counted only up to what a picture can hold. A frame
// without a shot and a hit, or with the ship gone, counts for nothing.
int busyness(const Game& g)
{
    if (!g.inplay || g.player.dead)
        return 0;
    int shots = 0, bees = 0, juggled = 0;
    g.lazershotlist.each([&](const lazershot_tag& shot) { shots += !shot.tracer; });
    g.beelist.each([&](const starbee_tag& bee) {
        bees += bee.alpha >= seenalpha;
        juggled += bee.spinning;
    });
    const int hits = int(g.splatlist.size()) + juggled;
    if (shots == 0 || hits == 0)
        return 0;
    const int pops = int(g.pointslist.size()), beeshots = int(g.beeshotlist.size());
    const int bits = int(g.particlelist.size());
    return 2 * std::min(bees, 12) + std::min(shots, 8) + 2 * std::min(hits, 4) + 2 * std::min(pops, 3) +
           std::min(beeshots, 4) + std::min(bits, 20) / 4;
}

// Plays a wave with the pilot and keeps its busiest frame.
Pick busiestplay(void (*wave)(Game&))
{
    Scene s;
    s.start();
    s.startgame(wave);
    Pick best;
    const long first = s.sys.frame();
    s.afterframe = [&] {
        if (int b = busyness(s.game); b > best.busyness)
            best = {s.sys.gfx, s.sys.frame(), b};
        pilot(s);
    };
    while (s.sys.frame() - first < searchframes && !s.game.gameover && s.game.mainpass()) {
    }
    return best;
}

// The title screen with the attract bees about and the prompt bright.
Pick title()
{
    Scene s;
    s.start();
    Pick best;
    s.afterframe = [&] {
        const int bees = int(s.game.beelist.size());
        if (s.game.fade > 0.8f && bees > best.busyness)
            best = {s.sys.gfx, s.sys.frame(), bees};
    };
    for (int i = 0; i < 600; ++i)
        s.game.mainpass();
    return best;
}

// The pause screen over the moment of `play`: the same game replayed to that
// frame (the virtual clock makes it the same game), then Space. The pause
// shows the still in the next frame and its texts over it in the one after,
// which is the picture; Space then leaves.
Pick pause(const Pick& play)
{
    Scene s;
    s.start();
    s.startgame(sixthwave);
    Pick still;
    bool replayed = false;
    s.afterframe = [&] {
        const long f = s.sys.frame();
        if (f < play.at) {
            pilot(s);
            return;
        }
        if (f == play.at) {
            const plat::Pixel* shown = s.sys.gfx.buffer();
            replayed = std::equal(shown, shown + plat::screenwidth * plat::screenheight, play.frame.buffer());
        } else if (f == play.at + 2) {
            still = {s.sys.gfx, f, 0};
        } else {
            return;
        }
        s.sys.input.presskey(plat::key::space);
        s.sys.input.releasekey(plat::key::space);
    };
    while (s.sys.frame() < play.at + 2)
        s.game.mainpass();
    if (!replayed || !s.game.inplay) {
        std::fprintf(stderr, "quillorb_shots: the replay of the game went another way\n");
        still.busyness = -1;
    }
    return still;
}

bool save(const Pick& pick, const std::filesystem::path& dir, const char* name)
{
    const std::string path = (dir / name).string();
    if (pick.busyness < 0 || !plat::savepng(pick.frame, path.c_str())) {
        std::fprintf(stderr, "quillorb_shots: could not make %s\n", path.c_str());
        return false;
    }
    std::printf("%s (frame %ld)\n", path.c_str(), pick.at);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>   (run from the repository root, which holds data/)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code failed;
    std::filesystem::create_directories(dir, failed);

    const Pick play = busiestplay(sixthwave);
    bool ok = save(title(), dir, "title.png");
    ok = save(play, dir, "play.png") && ok;
    ok = save(busiestplay(bonusround), dir, "bonus.png") && ok;
    ok = save(pause(play), dir, "pause.png") && ok;
    return ok ? 0 : 1;
}
