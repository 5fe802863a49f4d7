// The replay viewer on the headless backend: its keys pressed as a window's
// keys are, during the backend's present(), and the game played back from the
// fixtures. Whatever the viewer does, the replayed game computes and hashes
// the frames of its recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "game/viewer.h"
#include "tests/livecut.h"
#include "tests/support.h"

using namespace plat::key;

namespace {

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

// A game watched as it is played, joined `joined` ms into it: each of its
// messages comes at the time it was sent, on the backend's virtual clock.
// `script` runs in the present of the watcher's frame it is keyed to.
struct LiveWatching {
    ScratchFolder folder;
    plat::Headless sys;
    Replay replay;
    std::vector<LiveMessage> messages;
    std::size_t sent = 0;
    double joined;
    ReplayViewer viewer{sys};
    Game* game = nullptr;
    struct Seen {
        long at;     // the watcher's frame
        long frames; // the game's
        std::uint64_t hash;
        long behind; // the frames between it and the newest come
    };
    std::vector<Seen> shown;
    std::map<long, std::function<void()>> script;
    Game::Playback seen;

    LiveWatching(const char* name, double joined)
        : replay(fixture(name)), messages(livemessages(replay, 45)), joined(joined)
    {
    }
    void deliver()
    {
        for (; sent < messages.size() && messages[sent].ms <= joined + sys.clock; ++sent)
            sys.live.push_back(messages[sent].bytes);
    }
    bool playing() const { return sent < messages.size(); }
    void run()
    {
        deliver();
        sys.onpresent = [this](plat::Headless& s) {
            if (game)
                shown.push_back({s.frame(), game->tape.frames(), game->tape.hash(),
                                 long(messages[sent - 1].frames) - game->tape.frames()});
            if (auto at = script.find(s.frame()); at != script.end())
                at->second();
            deliver();
        };
        ASSERT_TRUE(viewer.awaitstart());
        do {
            Game fresh(sys);
            game = &fresh;
            seen = fresh.playback(viewer.livefeed(), &viewer);
        } while (viewer.startingover());
        game = nullptr;
    }
};

// The frame hash after each frame of a replay played unwatched.
std::vector<std::uint64_t> hashes(const Replay& replay)
{
    plat::Headless plain;
    Game unwatched(plain);
    std::vector<std::uint64_t> after{0};
    plain.onpresent = [&](plat::Headless&) { after.push_back(unwatched.tape.hash()); };
    unwatched.playback(replay);
    return after;
}

} // namespace

// Watched as it is played from its start, the game shows the frames of its
// recording, hash for hash, about a second behind the newest come from the
// first second on (counted in calls, the lag stretches and shrinks a little
// where the game makes more or fewer calls a frame, and while the player is
// away it runs to the live edge and waits there); its end is told as a
// stored game's.
TEST(Viewer, WatchedLiveItPlaysTheRecordedFramesAboutASecondBehind)
{
    LiveWatching w("wave2-dies.qbr", 0);
    w.run();
    EXPECT_TRUE(w.seen.matches);
    EXPECT_TRUE(w.viewer.livefeed().ended());
    const auto recorded = hashes(w.replay);
    ASSERT_GE(w.shown.size(), std::size_t(w.replay.frames));
    std::vector<long> lags;
    for (const auto& s : w.shown) {
        ASSERT_EQ(s.hash, recorded[std::size_t(s.frames)]) << "frame " << s.frames;
        if (s.at > 120 && s.frames < w.replay.frames - 120) {
            ASSERT_LE(s.behind, 120) << "shown at " << s.at;
            lags.push_back(s.behind);
        }
    }
    std::sort(lags.begin(), lags.end());
    EXPECT_GE(lags[lags.size() / 2], 45);
    EXPECT_LE(lags[lags.size() / 2], 75);
}

// Joined 50 seconds into the game, the watcher computes the frames before
// without showing them and is at the live edge within a second; paused for 5
// seconds, it holds the frame, and resumed it catches up again at once.
TEST(Viewer, ALateJoinerAndAPauseCatchUpToTheLiveEdge)
{
    LiveWatching w("bonusround.qbr", 50000);
    w.script[200] = [&w] {
        w.sys.input.presskey(space);
        w.sys.input.releasekey(space);
    };
    w.script[500] = [&w] {
        w.sys.input.presskey(space);
        w.sys.input.releasekey(space);
    };
    w.run();
    EXPECT_TRUE(w.seen.matches);
    const auto recorded = hashes(w.replay);
    ASSERT_FALSE(w.shown.empty());
    EXPECT_LE(w.shown.front().at, 60);
    const auto paused = std::find_if(w.shown.begin(), w.shown.end(), [](const auto& s) { return s.at == 200; });
    ASSERT_NE(paused, w.shown.end());
    for (const auto& s : w.shown) {
        ASSERT_EQ(s.hash, recorded[std::size_t(s.frames)]) << "frame " << s.frames;
        const bool held = s.at > 200 && s.at <= 500;
        if (held) {
            ASSERT_EQ(s.frames, paused->frames) << "shown at " << s.at;
        } else {
            ASSERT_LE(s.behind, 120) << "shown at " << s.at;
        }
    }
}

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
