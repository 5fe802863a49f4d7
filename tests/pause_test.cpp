// The pause screen: how it opens, what it shows, the volume steps, and every
// way out with what follows it in the same pass.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support.h"

using namespace plat::key;

namespace {

// A failed ASSERT leaves only this helper and not the test that called it, so the test's later
// checks would still run and fail as well.
void toplay(Play& p)
{
    p.startup();
    p.click();
    p.passes(268);
    ASSERT_EQ(p.game.inplay, 1);
}

// The three lines, each centred on x 320 by its width: the heading in white,
// the two volume lines in yellow.
double linesshow(const Play& p, const char* music, const char* effects)
{
    return drawnshare(p.sys.gfx, [&](plat::Renderer& r) {
        // A character is 8 pixels wide, so half a line is 4 pixels for each. The music line with
        // (100%) has 32 characters and starts at 320 - 128 = 192.
        auto line = [&](std::string s, int y) { r.text(320 - 4 * int(s.size()), y, s); };
        line("** Paused **", 180);
        r.setcolor(255, 255, 0);
        line(std::string("F2/B1=Adjust Music Volume:") + music, 210);
        line(std::string("F3/B2=Adjust SoundFX Volume:") + effects, 230);
    });
}

// Mixes 4096 stereo frames and looks for any sample that is not zero. Everything the mixer plays
// counts, effects as well as music, and the mixer moves on by those frames.
bool musicsilent(Play& p)
{
    std::vector<std::int16_t> out(2 * 4096);
    p.sys.mixer.mix(out.data(), 4096);
    for (auto s : out)
        if (s != 0)
            return false;
    return true;
}

} // namespace

TEST(Pause, SpaceInPlayOpensItOverAStillOfTheScreen)
{
    Play p;
    toplay(p);
    long f = p.sys.frame();
    std::vector<plat::Pixel> still;
    p.key(space);
    // Opening the pause takes two frames: the bare still at f + 1, then the pause screen with its
    // texts at f + 2. The pixels are copied because the buffer is drawn over for the next frame.
    p.at(f + 1, [&] { still.assign(p.sys.gfx.buffer(), p.sys.gfx.buffer() + 640 * 480); });
    p.at(f + 2, [&] {
        EXPECT_EQ(linesshow(p, "(100%)", "(50%)"), 1.0);
        // These rows lie clear of the text lines at 180, 210 and 230, so they must still hold the
        // pixels of the still.
        for (int y : {50, 300, 400})
            for (int x = 0; x < 640; ++x)
                EXPECT_EQ(p.sys.gfx.pixel(x, y), still[y * 640 + x]);
        // The pause runs inside the one pass asked for below, so the press that ends it has to
        // come from a callback. The main loop's own frame then makes f + 3.
        p.key(space);
    });
    EXPECT_TRUE(p.passes(1));
    EXPECT_EQ(p.sys.frame(), f + 3);
    EXPECT_EQ(p.game.inplay, 1);
}

TEST(Pause, TheTextsStartWhereTheirWidthsPutThem)
{
    // "** Paused **" at 272; the music line at 192 with (100%), 196 with
    // (off); the effect line at 188 with (50%), 184 with (100%).
    Play p;
    toplay(p);
    long f = p.sys.frame();
    p.key(space);
    p.at(f + 2, [&] {
        EXPECT_EQ(linesshow(p, "(100%)", "(50%)"), 1.0);
        p.key(f2);
        // Five presses on five frames, because presses within one frame make a single step.
        // Starting from 50%, the one at f + 7 reaches 100%, which shows at f + 8.
        for (int i = 0; i < 5; ++i)
            p.at(f + 3 + i, [&] { p.key(f3); });
    });
    p.at(f + 3, [&] { EXPECT_EQ(linesshow(p, "(off)", "(50%)"), 1.0); });
    p.at(f + 8, [&] {
        EXPECT_EQ(linesshow(p, "(off)", "(100%)"), 1.0);
        p.key(space);
    });
    p.passes(1);
}

TEST(Pause, JoystickButtonTwoOpensItOnTheTitleScreenSpaceDoesNot)
{
    Play p;
    p.startup();
    long f = p.sys.frame();
    p.key(space);
    p.passes(1);
    // A pass that opened the pause would have presented more than this one frame.
    EXPECT_EQ(p.sys.frame(), f + 1);

    p.joybutton(2);
    bool shown = false;
    // The pass before used up f + 1, so here the still is f + 2 and the pause screen f + 3.
    p.at(f + 3, [&] {
        shown = linesshow(p, "(100%)", "(50%)") == 1.0;
        p.joybutton(2);
    });
    p.passes(1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(p.sys.frame(), f + 4);
}

TEST(Pause, MusicStepsWrapToOffAndTheTrackGoesOnSilently)
{
    Play p;
    toplay(p);
    long f = p.sys.frame();
    p.key(space);
    p.at(f + 2, [&] {
        // Proves the music can be heard before F2, so that the silence a frame later is the work
        // of the step.
        EXPECT_FALSE(musicsilent(p));
        p.key(f2);
    });
    p.at(f + 3, [&] {
        EXPECT_EQ(p.game.musiclevel, 0);
        EXPECT_EQ(p.game.musicvolume, 0.0f);
        // At volume zero the channel keeps playing, so the next step up makes the same track
        // audible again without starting it anew.
        EXPECT_TRUE(p.sys.mixer.playing(p.game.musicchannel));
        EXPECT_TRUE(musicsilent(p));
        p.key(f2);
    });
    p.at(f + 4, [&] {
        EXPECT_EQ(linesshow(p, "(10%)", "(50%)"), 1.0);
        EXPECT_EQ(p.game.musicvolume, 0.1f);
        p.key(space);
    });
    p.passes(1);
}

TEST(Pause, EffectStepsPlayTheShotAtTheNewVolumeAndSeveralPressesMakeOneStep)
{
    Play p;
    toplay(p);
    long f = p.sys.frame();
    p.key(space);
    p.at(f + 2, [&] {
        p.key(f3);
        p.key(f3);
        p.key(f3);
    });
    p.at(f + 3, [&] {
        // The level counts tenths: 50% is 5, and three presses before one frame raise it to 6 and
        // not to 8.
        EXPECT_EQ(p.game.sfxlevel, 6);
        ASSERT_FALSE(p.sys.sounds.empty());
        EXPECT_EQ(p.sys.sounds.back().name, "data/shot1.ogg");
        // Written as a sum of floats to be exactly equal to the volume the step produces.
        EXPECT_EQ(p.sys.sounds.back().volume, 0.5f + 0.1f);
        p.key(space);
    });
    p.passes(1);
}

TEST(Pause, VolumeStepsAreSinglePrecisionSums)
{
    Play p;
    toplay(p);
    long f = p.sys.frame();
    p.game.musiclevel = 0;
    p.game.musicvolume = 0;
    std::vector<float> volumes;
    p.key(space);
    // Each callback notes the volume before it presses F2. The first, at f + 2, sees 0; the last,
    // at f + 12, sees the result of ten steps and makes the eleventh, which wraps to off.
    for (int i = 0; i < 11; ++i)
        p.at(f + 2 + i, [&] {
            volumes.push_back(p.game.musicvolume);
            p.key(f2);
        });
    p.at(f + 13, [&] { p.key(space); });
    p.passes(1);
    // The expected values are added up the same way, since ten additions of 0.1f round differently
    // from one multiplication and the comparison is exact.
    float sum = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(volumes[i], sum);
        sum += 0.1f;
    }
    EXPECT_EQ(volumes[10], sum); // 1.0000001: full volume
    EXPECT_EQ(p.game.musicvolume, 0.0f);
}

TEST(Pause, EscLeavesAndQuitsInTheSameFrameSavingTheHighScore)
{
    Play p;
    toplay(p);
    p.game.player.score = 4321;
    long f = p.sys.frame();
    p.key(space);
    p.at(f + 2, [&] { p.sys.input.presskey(escape); });
    EXPECT_FALSE(p.passes(1));
    // The pass only reports that the game is over. The score is looked for in the file after quit
    // has run.
    p.game.quit();
    EXPECT_EQ(plat::readint("data/hiscore.dat"), 4321);
}

TEST(Pause, WaysOutAndWhatFollowsInTheSamePass)
{
    struct Case {
        const char* way;
        std::function<void(Play&)> leave;
        bool goeson;
        int titlemode;
    };
    const Case table[] = {
        {"F1 held", [](Play& p) { p.sys.input.presskey(f1); }, true, 1},
        {"a click", [](Play& p) { p.click(); }, true, 0},
        {"joystick button 2", [](Play& p) { p.joybutton(2); }, true, 0},
        {"a close request", [](Play& p) { p.sys.requestclose(); }, false, 0},
    };
    for (const Case& c : table) {
        Play p;
        toplay(p);
        long f = p.sys.frame();
        p.key(space);
        p.at(f + 2, [&] { c.leave(p); });
        EXPECT_EQ(p.passes(1), c.goeson) << c.way;
        EXPECT_EQ(p.game.titlemode, c.titlemode) << c.way;
        // The still, the pause screen and the main loop's frame make three. Leaving with F1, which
        // ends on the title screen, takes one more.
        EXPECT_EQ(p.sys.frame(), f + 3 + (c.titlemode ? 1 : 0)) << c.way;
        // A click left pending by the pause would fire in this pass, so the shots are counted
        // after it.
        p.passes(1);
        EXPECT_EQ(p.started("shot1.ogg"), 0) << c.way; // a click that leaves does not fire
    }
}

TEST(Pause, NothingMovesWhilePausedAndTheShipStaysPut)
{
    Play p;
    toplay(p);
    p.passes(150); // a ring is on its way
    long f = p.sys.frame();
    int x = p.game.player.x, y = p.game.player.y;
    std::vector<float> before, after;
    // Gathers the heights of stars and bees and the spawn counter into one list. The two lists are
    // compared exactly, so an object added, removed or moved during the 38 frames between them
    // shows.
    auto positions = [&](std::vector<float>& out) {
        p.game.starlist.each([&](const starfield_tag& s) { out.push_back(float(s.y)); });
        p.game.beelist.each([&](const starbee_tag& b) { out.push_back(b.y); });
        out.push_back(float(p.game.spawnctr));
    };
    p.key(space);
    p.at(f + 2, [&] { positions(before); });
    p.at(f + 40, [&] {
        positions(after);
        EXPECT_TRUE(p.sys.mixer.playing(p.game.musicchannel));
        // Moves the pointer while paused. The ship must ignore it in the pass that leaves the
        // pause and also in the next, which shows that the move is dropped and not merely late.
        p.sys.input.movemouse(100, 300);
        p.key(space);
    });
    p.passes(1);
    EXPECT_EQ(before, after);
    EXPECT_EQ(p.game.player.x, x);
    EXPECT_EQ(p.game.player.y, y);
    p.passes(1);
    EXPECT_EQ(p.game.player.x, x);
    EXPECT_EQ(p.game.player.y, y);
}
