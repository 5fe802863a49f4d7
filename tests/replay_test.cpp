// Replays: a game recorded as it is played and played back on a fresh game
// reads the same input every frame and draws the same frames; games are kept
// in data/; and the reader turns away every file that is no whole replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "game/verify.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using namespace plat::key;

namespace {

std::vector<std::uint8_t> inputstate(const plat::Input& in)
{
    std::vector<std::uint8_t> bytes;
    plat::ByteWriter out(bytes);
    in.save(out);
    return bytes;
}

std::vector<std::uint8_t> fixture(const char* name)
{
    std::string error;
    auto bytes = plat::readfile((fs::path(QUILLORB_SOURCE_DIR) / "tests" / "replays" / name).string(), largestreplay, error);
    EXPECT_TRUE(bytes) << name << ": " << error;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// A game with every kind of input the backends give: the pointer moved by
// fractions of a pixel and put in place, the fire and hyperspace buttons and
// keys held over frames, joystick buttons, the stick at full travel, the pad
// unplugged, a pause with a volume step, the program sent to the background;
// it ends when Esc quits in the middle of play. `seen` gets the input as the
// game left it before each frame.
struct ScriptedGame {
    Play p;
    std::vector<std::vector<std::uint8_t>> seen;

    ScriptedGame()
    {
        p.game.recordgames = true;
        p.sys.onpresent = [this](plat::Headless& s) {
            if (p.game.tape.recording())
                seen.push_back(inputstate(s.input));
            script(s, s.frame());
        };
        p.game.startup();
        while (p.game.mainpass()) {
        }
    }

    static void script(plat::Headless& s, long f)
    {
        plat::Input& in = s.input;
        if (f == 1 || f == 40) {
            in.pressmouse(1);
            in.releasemouse(1);
        }
        if (f < 400)
            return;
        in.movemouseby(0.37f * float(f % 7) - 1.1f, 0.6f);
        if (f % 90 == 0)
            in.movemouse(100 + int(f % 400), 420);
        if (f % 23 == 0)
            in.pressmouse(1);
        if (f % 23 == 5)
            in.releasemouse(1);
        if (f % 31 == 0)
            in.presskey(lcontrol);
        if (f % 31 == 9)
            in.releasekey(lcontrol);
        if (f % 211 == 0) {
            in.pressmouse(2);
            in.releasemouse(2);
        }
        if (f % 97 == 0)
            in.pressjoy(0);
        if (f % 150 == 0)
            in.setjoyaxes(f % 300 ? 32767 : -32768, 12000);
        if (f % 150 == 40)
            in.setjoyaxesf(0, 0);
        if (f == 777)
            in.joydetached();
        if (f == 600)
            s.suspend(4);
        if (f == 650 || f == 680) {
            in.presskey(space);
            in.releasekey(space);
        }
        if (f == 660)
            in.presskey(f2);
        if (f == 662)
            in.releasekey(f2);
        if (f == 1000)
            in.presskey(escape);
    }
};

} // namespace

TEST(Replay, PlayedBackTheGameReadsTheSameInputAndDrawsTheSameFrames)
{
    ScriptedGame live;
    std::string error;
    const auto replay = readreplay(live.p.game.lastreplay, error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->score, live.p.game.player.score);

    plat::Headless sys;
    std::vector<std::vector<std::uint8_t>> seen;
    sys.onpresent = [&seen](plat::Headless& s) { seen.push_back(inputstate(s.input)); };
    Game game(sys);
    const Game::Playback played = game.playback(*replay);
    EXPECT_TRUE(played.matches);
    EXPECT_EQ(played.frames, replay->frames);
    EXPECT_FALSE(played.left);

    ASSERT_EQ(seen.size(), live.seen.size());
    for (std::size_t f = 0; f < seen.size(); ++f)
        ASSERT_EQ(seen[f], live.seen[f]) << "the input differs before frame " << f << " of the replay";
}

TEST(Replay, AGameThatGoesItsOwnWayIsToldApartAndEnds)
{
    ScriptedGame live;
    std::string error;
    auto replay = readreplay(live.p.game.lastreplay, error);
    ASSERT_TRUE(replay) << error;
    // Another star field: the same input, another game.
    replay->start.stars[0].y += 1;
    plat::Headless sys;
    Game game(sys);
    const Game::Playback played = game.playback(*replay);
    EXPECT_FALSE(played.matches);
    EXPECT_EQ(played.firstdifference, 0);
}

// Verifying draws only the rows each frame's hash reads, and the whole screen
// for a pass that may grab it (the pause screen) or present twice (F1): the
// scripted game (a pause with a volume step), a game aborted by F1 in play and
// the fixtures (one paused in the bonus round) come out as drawn whole,
// without a row read before it was drawn, which would play the game again.
TEST(Replay, AGameNobodySeesComesOutAsTheWholeFrames)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    files.emplace_back("the scripted game", ScriptedGame().p.game.lastreplay);
    {
        Play aborted;
        aborted.game.recordgames = true;
        aborted.startup();
        aborted.passes(5);
        aborted.click();
        aborted.passes(400);
        aborted.at(aborted.sys.frame() + 1, [&aborted] { aborted.key(f1); });
        aborted.passes(2);
        files.emplace_back("a game aborted by F1", aborted.game.lastreplay);
    }
    for (const char* name : {"bonusround.qbr", "wave1-dies.qbr", "wave2-dies.qbr"})
        files.emplace_back(name, fixture(name));

    for (const auto& [name, bytes] : files) {
        std::string error;
        const auto replay = readreplay(bytes, error);
        ASSERT_TRUE(replay) << name << ": " << error;
        plat::Headless sys, unseensys;
        sys.mixing = unseensys.mixing = false;
        Game whole(sys), unseen(unseensys);
        unseen.unseen = true;
        const Game::Playback drawn = whole.playback(*replay), hashed = unseen.playback(*replay);
        EXPECT_TRUE(drawn.matches) << name;
        EXPECT_TRUE(hashed.matches) << name;
        EXPECT_FALSE(hashed.outofdate) << name;
        EXPECT_EQ(hashed.hash, drawn.hash) << name;
        EXPECT_EQ(hashed.frames, drawn.frames) << name;
        EXPECT_EQ(playunseen(*replay).hash, drawn.hash) << name;
    }
}

// Nobody hears a replay being verified, yet each effect it starts takes a
// channel until its sound has ended: the channels must end as they would
// mixed, or a long game piles them up, a few more with every shot, and every
// frame of it costs more than the one before. The bonus round fixture starts
// an effect every few frames; a handful of channels at a time is all it may
// hold, whether it plays unseen (no sound loaded) or drawn whole.
TEST(Replay, AGameVerifiedHoldsAFewChannelsHoweverLong)
{
    constexpr std::size_t fewchannels = 16;
    std::string error;
    const auto replay = readreplay(fixture("bonusround.qbr"), error);
    ASSERT_TRUE(replay) << error;
    for (const bool unseen : {true, false}) {
        plat::Headless sys;
        sys.mixing = false;
        Game game(sys);
        game.unseen = unseen;
        std::size_t most = 0, shots = 0;
        sys.onpresent = [&](plat::Headless& s) {
            most = std::max(most, s.mixer.channels());
            shots += game.player.shotctr == 8;
        };
        EXPECT_TRUE(game.playback(*replay).matches) << "unseen " << unseen;
        EXPECT_GT(shots, 10 * fewchannels) << "unseen " << unseen;
        EXPECT_LE(most, fewchannels) << "unseen " << unseen;
    }
}

// Every game goes to data/last.qbr; the one that passes the high score also
// to data/best.qbr. A high score file of -1 is passed in the pass of the
// click, and left a plain 4-byte file.
TEST(Replay, GamesAreKeptBesideTheHighScore)
{
    Play p;
    p.game.recordgames = p.game.savereplays = true;
    p.startup();
    p.passes(5);
    p.click();
    p.passes(10);
    p.at(p.sys.frame() + 1, [&p] { p.key(f1); });
    p.passes(2);
    p.game.waitforsaves();
    EXPECT_TRUE(fs::exists("data/last.qbr"));
    EXPECT_FALSE(fs::exists("data/best.qbr"));

    ASSERT_TRUE(plat::writeint("data/hiscore.dat", -1));
    p.game.hiscorefile(0, 0);
    p.click();
    p.passes(3);
    p.at(p.sys.frame() + 1, [&p] { p.key(escape); });
    EXPECT_FALSE(p.passes(2));
    p.game.quit();
    p.game.waitforsaves();
    std::string error;
    for (const char* path : {"data/last.qbr", "data/best.qbr"}) {
        const auto bytes = plat::readfile(path, largestreplay, error);
        ASSERT_TRUE(bytes) << path << ": " << error;
        const auto replay = readreplay(*bytes, error);
        ASSERT_TRUE(replay) << path << ": " << error;
        EXPECT_EQ(replay->start.player.newhs, 1);
        plat::Headless sys;
        Game game(sys);
        EXPECT_TRUE(game.playback(*replay).matches) << path;
    }
    EXPECT_EQ(fs::file_size("data/hiscore.dat"), 4u);
    EXPECT_EQ(plat::readint("data/hiscore.dat"), 0);
}

TEST(Replay, TheReaderTurnsAwayEveryFileThatIsNoWholeReplay)
{
    const std::vector<std::uint8_t> good = fixture("wave1-dies.qbr");
    std::string error;
    const auto replay = readreplay(good, error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(writereplay(*replay), good);

    for (std::size_t n = 0; n < good.size(); ++n)
        ASSERT_FALSE(readreplay(std::span(good).first(n), error)) << "cut to " << n << " bytes";

    auto altered = [&good](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto written = [&replay](auto change) {
        Replay r = *replay;
        change(r);
        return writereplay(r);
    };
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"another mark", altered(0, 'P'), "not a replay"},
        {"another version", altered(4, 2), "another format version"},
        {"a byte more", trailing, "bytes after its end"},
        {"too large", std::vector<std::uint8_t>(largestreplay + 1), "too large"},
        {"a day and more", written([](Replay& r) { r.frames = r.calls = 60LL * 60 * 60 * 25; }), "more frames"},
        {"fewer calls than frames", written([](Replay& r) { r.calls = r.frames - 1; }), "do not fit"},
        {"more calls than its frames make", written([](Replay& r) { r.calls = mostcalls(r.frames) + 1; }),
         "more platform calls"},
        {"a star of no size", written([](Replay& r) { r.start.stars[7].size = 3; }), "start state"},
        {"a volume step past the top", written([](Replay& r) { r.start.musiclevel = 11; }), "start state"},
        {"a wave of no kind", written([](Replay& r) { r.start.wavetype = 3; }), "start state"},
        {"a record past the last call", written([](Replay& r) { r.calls = r.frames; }), "does not decode"},
        {"a short record out of range", written([](Replay& r) { r.tape = {0x7f, 0xff}; }), "does not decode"},
        {"a key record cut short", written([](Replay& r) { r.tape = {0x80 | 2 << 3}; }), "does not decode"},
        {"a stick past full travel", written([](Replay& r) { r.tape = {0x80 | 7 << 3, 0, 0, 0, 0x40, 0, 0, 0, 0}; }),
         "does not decode"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(readreplay(c.bytes, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }

    // Any one byte changed: read or turned away, never a crash.
    for (std::size_t at = 0; at < good.size(); ++at)
        readreplay(altered(at, std::uint8_t(good[at] ^ 0x5a)), error);
}

// A start is taken only as the pass of a click on the title screen leaves it:
// a score of a million or a ring due every frame is turned away with a line
// naming it, while what a real player's game differs in is left free.
TEST(Replay, TheReaderTakesOnlyTheStartOfANewGame)
{
    std::string error;
    const auto replay = readreplay(fixture("wave1-dies.qbr"), error);
    ASSERT_TRUE(replay) << error;
    auto written = [&replay](auto change) {
        Replay r = *replay;
        change(r);
        return writereplay(r);
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* named; // empty: taken
    } cases[] = {
        {"a score of a million", written([](Replay& r) { r.start.player.score = 1000000; }), "score 1000000"},
        {"a ring due every frame", written([](Replay& r) { r.start.spawndelay = -5; }), "spawndelay -5"},
        {"in play", written([](Replay& r) { r.start.getready = 0; }), "getready 0"},
        {"the third wave", written([](Replay& r) { r.start.player.wave = 3; }), "wave 3"},
        {"a bigger quota", written([](Replay& r) { r.start.wavequota = 100000000; }), "wavequota"},
        {"the ship dead", written([](Replay& r) { r.start.player.dead = 1; }), "dead 1"},
        {"the ship off-screen", written([](Replay& r) { r.start.player.x = -100000; }), "x -100000"},
        {"hyperspace of its own", written([](Replay& r) { r.start.player.hyperctr = 100; }), "hyperctr 100"},
        {"a high score below 0", written([](Replay& r) { r.start.player.hscore = -1; }), "high score -1"},
        {"the new high score sounded over one", written([](Replay& r) {
             r.start.player.hscore = 500;
             r.start.player.newhs = 1;
         }), "newhs 1"},
        {"the prompt half faded", written([](Replay& r) { r.start.fade = 0.5f; }), "fade"},
        {"a star fewer", written([](Replay& r) { r.start.stars.pop_back(); }), "number of stars 299"},
        {"a star in the bar", written([](Replay& r) { r.start.stars[3].x = 20; }), "star off the playfield"},
        {"another generator, stars and high score", written([](Replay& r) {
             r.start.rng ^= 0x5a5a;
             r.start.stars[0] = {559, 482, 2};
             r.start.player.hscore = 2000000000;
         }), ""},
        {"the hyperspace of the game before, volumes stepped", written([](Replay& r) {
             r.start.player.hyperctr = 99;
             r.start.musiclevel = 0;
             r.start.musicvolume = 0;
         }), ""},
        {"a high score below 0 passed in the click's frame", written([](Replay& r) {
             r.start.player.hscore = 0;
             r.start.player.newhs = 1;
         }), ""},
    };
    for (const auto& c : cases) {
        error.clear();
        const bool taken = readreplay(c.bytes, error).has_value();
        EXPECT_EQ(taken, !*c.named) << c.what << ": " << error;
        if (*c.named) {
            EXPECT_NE(error.find("not a new game"), std::string::npos) << c.what << ": " << error;
            EXPECT_NE(error.find(c.named), std::string::npos) << c.what << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        }
    }
}

// The second game starts a frame after F1 left the first in hyperspace: its
// start still has the first's hyperspace running down, and is a new game's.
TEST(Replay, AGameStartedInTheHyperspaceOfTheOneBeforeIsANewGame)
{
    Play p;
    p.game.recordgames = true;
    p.startup();
    p.click();
    while (!p.game.inplay)
        p.passes(1);
    // Each press comes in the present of the pass before the one that sees it.
    auto next = [&p](std::function<void()> press) {
        p.at(p.sys.frame() + 1, std::move(press));
        p.passes(1);
    };
    next([&p] { p.click(2); });
    // F1 aborts the game in hyperspace: the pass presents F1's empty frame and
    // then its own, where the click on the title screen comes.
    p.at(p.sys.frame() + 1, [&p] { p.key(f1); });
    p.at(p.sys.frame() + 3, [&p] { p.click(); });
    p.passes(1);
    ASSERT_EQ(p.game.player.hyperctr, 100);
    p.passes(1);
    ASSERT_TRUE(p.game.titlemode);
    next([&p] { p.key(f1); });
    ASSERT_TRUE(p.game.getready);
    p.passes(1);
    ASSERT_TRUE(p.game.titlemode);
    std::string error;
    const auto replay = readreplay(p.game.lastreplay, error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->start.player.hyperctr, 98);
    plat::Headless sys;
    Game game(sys);
    EXPECT_TRUE(game.playback(*replay).matches);
}

// Ten minutes of a hand on the mouse: moving all the time, speeding up and
// slowing down (SDL gives whole pixels, two motion events a frame), and
// clicking the fire button about six times a second, held for three frames.
// With the frame hashes and a start state that is within 64 KB.
TEST(Replay, TenMinutesOfPlayFitIn64KB)
{
    plat::Headless sys;
    sys.mixing = false;
    plat::Tape tape(sys);
    std::uint64_t dice = 7;
    auto roll = [&dice](int n) { return int((dice = dice * 6364136223846793005ull + 1442695040888963407ull) >> 33) % n; };
    float vx = 0, vy = 0;
    int held = 0;
    sys.onpresent = [&](plat::Headless& s) {
        vx = 0.9f * vx + float(roll(7) - 3);
        vy = 0.9f * vy + float(roll(5) - 2) * 0.5f;
        for (int k = 0; k < 2; ++k)
            s.input.movemouseby(std::trunc(vx / 2), std::trunc(vy / 2));
        if (s.input.mousex() < 100 || s.input.mousex() > 540)
            vx = -vx;
        if (s.input.mousey() < 300 || s.input.mousey() > 460)
            vy = -vy;
        if (held == 0 && roll(10) == 0) {
            s.input.pressmouse(1);
            held = 3;
        } else if (held > 0 && --held == 0) {
            s.input.releasemouse(1);
        }
    };
    tape.record();
    for (int frame = 0; frame < 60 * 60 * 10; ++frame) {
        tape.present();
        tape.suspended();
        tape.closerequested();
    }
    Play p;
    p.startup();
    p.passes(40);
    Replay replay;
    replay.frames = tape.frames();
    replay.checkpoints = tape.checkpoints();
    replay.start = p.game.startstate();
    replay.tape = tape.recorded();
    const std::size_t size = writereplay(replay).size();
    EXPECT_LE(size, 64u << 10);
    std::printf("10 minutes of play: %zu bytes, %zu of them the input\n", size, tape.recorded().size());
}
