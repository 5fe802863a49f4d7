// The replay viewer on the headless backend: its keys pressed as a window's
// keys are, during the backend's present(), and the game played back from the
// fixtures. Whatever the viewer does, the replayed game computes and hashes
// the frames of its recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "game/viewer.h"
#include "platform/files.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using namespace plat::key;

namespace {

Replay fixture(const char* name)
{
    std::string error;
    const auto bytes =
        plat::readfile((fs::path(QUILLORB_SOURCE_DIR) / "tests" / "replays" / name).string(), largestreplay, error);
    EXPECT_TRUE(bytes) << name << ": " << error;
    auto replay = readreplay(bytes.value_or(std::vector<std::uint8_t>{}), error);
    EXPECT_TRUE(replay) << name << ": " << error;
    return replay.value_or(Replay{});
}

constexpr int bartop = plat::screenheight - ReplayViewer::barrows;

// A digest of the rows from..to of a picture.
std::uint64_t digest(const plat::Pixel* picture, int from, int to)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const plat::Pixel* p = picture + from * plat::screenwidth; p < picture + to * plat::screenwidth; ++p)
        h = (h ^ *p) * 1099511628211ull;
    return h;
}

// The picture above the bar and the bar's rows.
struct Picture {
    std::uint64_t above, bar;
    bool red; // the bar says where the replay differs

    explicit Picture(const plat::Pixel* p)
        : above(digest(p, 0, bartop)), bar(digest(p, bartop, plat::screenheight)),
          red(std::find(p + bartop * plat::screenwidth, p + plat::screenwidth * plat::screenheight,
                        plat::rgb(255, 90, 90)) != p + plat::screenwidth * plat::screenheight)
    {
    }
};

// What one shown frame was: the game's frame count and hash, the generator,
// the score and the picture shown.
struct Shown {
    long frames;
    std::uint64_t hash, rng;
    int score;
    Picture picture;
};

// A replay watched as `quillorb --replay` watches one, Home playing it again
// on a fresh game. `script` runs in the backend's present() of the shown frame
// it is keyed to, counted from 1 over the whole run.
struct Watching {
    ScratchFolder folder;
    plat::Headless sys;
    Replay replay;
    ReplayViewer viewer{sys, replay};
    Game* game = nullptr;
    std::vector<Shown> shown;
    std::map<long, std::function<void()>> script;
    Game::Playback seen;
    int games = 0;

    explicit Watching(const char* name) : replay(fixture(name)) {}

    void press(int vk)
    {
        sys.input.presskey(vk);
        sys.input.releasekey(vk);
    }

    void run()
    {
        sys.onpresent = [this](plat::Headless& s) {
            shown.push_back({game->tape.frames(), game->tape.hash(), game->rng.state(), game->player.score,
                             Picture(s.gfx.buffer())});
            if (auto at = script.find(s.frame()); at != script.end())
                at->second();
        };
        do {
            Game fresh(sys);
            game = &fresh;
            seen = fresh.playback(replay, &viewer);
            games += 1;
        } while (viewer.startingover());
        game = nullptr;
    }
};

} // namespace

// Space at the 100th frame holds it, the game waiting with its state as it
// was; Right moves it on by exactly one frame, held again; Space lets it go.
// The game never sees Space (its own pause key) nor Right, and matches.
TEST(Viewer, PauseHoldsTheFrameAndTheGameAndAStepAdvancesOneFrame)
{
    Watching w("wave1-dies.qbr");
    w.script[100] = [&w] { w.press(space); };
    w.script[130] = [&w] { w.press(right); };
    w.script[140] = [&w] { w.press(right); };
    w.script[170] = [&w] { w.press(space); };
    w.run();
    EXPECT_TRUE(w.seen.matches);
    EXPECT_EQ(w.seen.frames, w.replay.frames);
    const auto& s = w.shown;
    for (long f = 100; f <= 130; ++f) {
        const Shown& held = s[std::size_t(f - 1)];
        EXPECT_EQ(held.frames, 100) << "shown " << f;
        EXPECT_EQ(held.hash, s[99].hash);
        EXPECT_EQ(held.rng, s[99].rng);
        EXPECT_EQ(held.score, s[99].score);
        EXPECT_EQ(held.picture.above, s[99].picture.above) << "shown " << f;
    }
    for (long f = 131; f <= 140; ++f)
        EXPECT_EQ(s[std::size_t(f - 1)].frames, 101) << "shown " << f;
    for (long f = 141; f <= 170; ++f)
        EXPECT_EQ(s[std::size_t(f - 1)].frames, 102) << "shown " << f;
    EXPECT_EQ(s[170].frames, 103);
    EXPECT_FALSE(w.viewer.paused());
    EXPECT_EQ(long(s.size()), w.replay.frames + 30 + 9 + 29);
}

// At x8 every eighth frame is shown and all are computed, the sound muted;
// back at x1 every frame is shown and heard.
TEST(Viewer, AtX8TheEndComesInAnEighthOfTheFramesShown)
{
    Watching w("wave2-dies.qbr");
    bool mutedfast = false, mutedslow = true;
    w.script[1] = [&w] { w.press(digit1 + 3); };
    w.script[2] = [&] { mutedfast = w.sys.mixer.muted(); };
    w.run();
    EXPECT_TRUE(w.seen.matches);
    EXPECT_TRUE(mutedfast);
    EXPECT_EQ(w.viewer.speed(), 8);
    EXPECT_LE(long(w.shown.size()), 1 + w.replay.frames / 8 + 1);
    EXPECT_GE(long(w.shown.size()), w.replay.frames / 8);
    EXPECT_EQ(w.shown[1].frames, 8);
    EXPECT_EQ(w.shown[2].frames, 16);

    Watching slow("wave1-dies.qbr");
    slow.script[1] = [&slow] { slow.press(digit1 + 2); };
    slow.script[50] = [&slow] { slow.press(digit1); };
    slow.script[51] = [&] { mutedslow = slow.sys.mixer.muted(); };
    slow.run();
    EXPECT_TRUE(slow.seen.matches);
    EXPECT_FALSE(mutedslow);
    EXPECT_EQ(slow.shown[49].frames, 4 * 49);
    EXPECT_EQ(slow.shown[51].frames, 4 * 49 + 2);
}

// Home at the 300th frame starts the game over on a fresh game: its frames
// from frame 0 are the first run's, hash for hash, and it plays to its end.
TEST(Viewer, HomeStartsTheGameOverFromItsStart)
{
    Watching w("wave1-dies.qbr");
    w.script[300] = [&w] { w.press(home); };
    w.run();
    EXPECT_EQ(w.games, 2);
    EXPECT_TRUE(w.seen.matches);
    ASSERT_EQ(long(w.shown.size()), 300 + w.replay.frames);
    for (std::size_t f = 0; f < 300; ++f) {
        const Shown &first = w.shown[f], &again = w.shown[300 + f];
        ASSERT_EQ(again.frames, long(f) + 1);
        ASSERT_EQ(again.hash, first.hash) << "frame " << f;
        ASSERT_EQ(again.rng, first.rng) << "frame " << f;
    }
}

// Watched, every fixture comes out with its recorded frames and hashes; the
// bar shows over the bottom rows and nowhere else. A replay whose hash after
// frame 240 was altered is told apart there, on the bar.
TEST(Viewer, TheBarNeverChangesTheHashesAndShowsWhereAReplayDiffers)
{
    for (const char* name : {"wave1-dies.qbr", "wave2-dies.qbr", "bonusround.qbr"}) {
        Watching w(name);
        w.run();
        EXPECT_TRUE(w.seen.matches) << name;
        EXPECT_EQ(w.seen.hash, w.replay.hash) << name;
        EXPECT_EQ(w.viewer.firstdifference(), -1) << name;
    }

    Watching w("wave1-dies.qbr");
    plat::Headless plain;
    Game unwatched(plain);
    std::vector<Picture> frames;
    plain.onpresent = [&frames](plat::Headless& s) { frames.emplace_back(s.gfx.buffer()); };
    unwatched.playback(w.replay);
    w.replay.checkpoints[4] ^= 1;
    w.run();
    EXPECT_FALSE(w.seen.matches);
    EXPECT_EQ(w.viewer.firstdifference(), 240);
    ASSERT_EQ(w.shown.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        ASSERT_EQ(w.shown[f].picture.above, frames[f].above) << "frame " << f;
        ASSERT_NE(w.shown[f].picture.bar, frames[f].bar) << "frame " << f;
        ASSERT_EQ(w.shown[f].picture.red, f >= 299) << "frame " << f;
    }
}
