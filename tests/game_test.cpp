// The game shell on the headless platform: the intro, the title screen, every
// phase with its frame counts, the F1 abort, suspension, quitting and saving,
// the heads-up display and the high-score file, and the stars.
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/support.h"

using namespace plat::key;

namespace {

// The share of a frame's opaque pixels that show unchanged on the screen with
// the frame's top-left corner at (x, y) (an unscaled, opaque drawing).
double shows(const plat::Renderer& gfx, const plat::Image& image, int frame, int x, int y)
{
    int opaque = 0, same = 0;
    for (int v = 0; v < image.height; ++v)
        for (int u = 0; u < image.width; ++u) {
            // Transparent and off-screen pixels stay out of both counts, so a picture hanging over
            // the edge can still give 1.0.
            if (!image.opaque(frame, u, v) || x + u < 0 || x + u >= 640 || y + v < 0 || y + v >= 480)
                continue;
            ++opaque;
            same += gfx.pixel(x + u, y + v) == image.at(frame, u, v);
        }
    EXPECT_GT(opaque, 0) << "the frame has nothing to show";
    return opaque ? double(same) / opaque : 0;
}

// The click starts the game in the first of the 267 passes, and the last of them begins play. A
// failed ASSERT leaves only this function, so the calling test would carry on.
void tostartofplay(Play& p)
{
    p.startup();
    p.click();
    p.passes(267);
    ASSERT_EQ(p.game.inplay, 1);
}

} // namespace

TEST(Intro, LastsThreeHundredNinetyNineFramesUnskipped)
{
    Play p;
    // The game's own startup runs the intro to its end, while Play's startup is out after one
    // frame.
    p.game.startup();
    EXPECT_EQ(p.sys.frame(), 399);
    EXPECT_EQ(p.game.titlemode, 1);
    EXPECT_EQ(p.started("techno3.ogg"), 1);
}

TEST(Intro, AClickOnTheFirstFrameEndsItAndStartsNoGame)
{
    Play p;
    p.startup();
    EXPECT_EQ(p.sys.frame(), 1);
    // The click that ended the intro must be used up by then, or this pass would take it as the
    // start of a game.
    p.passes(1);
    EXPECT_EQ(p.game.titlemode, 1);
    EXPECT_EQ(p.game.getready, 0);
}

TEST(Intro, SuspensionFreezesIt)
{
    Play p;
    // The suspension is counted in polls. All 500 must be used up by the end, yet the intro still
    // takes 399 frames, so none of them counted as a frame.
    p.at(10, [&] { p.sys.suspend(500); });
    p.game.startup();
    EXPECT_EQ(p.sys.frame(), 399);
    EXPECT_EQ(p.sys.suspendpolls, 0);
}

TEST(Intro, ACloseRequestEndsItAndTheFirstPassQuits)
{
    Play p;
    p.at(20, [&] { p.sys.requestclose(); });
    p.game.startup();
    EXPECT_EQ(p.sys.frame(), 20);
    EXPECT_FALSE(p.passes(1));
}

TEST(Intro, TheStarFieldStartsTheSameOnEveryRun)
{
    Play a, b;
    starfield_tag::Create(a.game);
    // The second field is made after the first in the same process, so equal stars also show that
    // no random state carries over from one game to the next.
    starfield_tag::Create(b.game);
    std::vector<int> first, second;
    a.game.starlist.each([&](const starfield_tag& s) { first.insert(first.end(), {s.x, s.y, s.size}); });
    b.game.starlist.each([&](const starfield_tag& s) { second.insert(second.end(), {s.x, s.y, s.size}); });
    EXPECT_EQ(first, second);
}

TEST(TitleScreen, FirstRingOnTheThirtiethPass)
{
    Play p;
    p.startup();
    p.passes(29);
    EXPECT_EQ(p.game.spawnidx, 0);
    p.passes(1);
    EXPECT_EQ(p.game.spawnidx, 1);
}

TEST(TitleScreen, PromptBlinksAsASawtoothOfFiftyOneFrames)
{
    Play p;
    p.startup();
    std::vector<float> alphas;
    // 103 samples are two periods of 51 and one more, so the full value is seen at passes 0, 51
    // and 102. Each sample is taken before its pass.
    for (int i = 0; i < 103; ++i) {
        alphas.push_back(p.game.fade);
        p.passes(1);
    }
    for (int i = 0; i < 103; ++i)
        EXPECT_EQ(alphas[i] == 1.0f, i % 51 == 0) << "pass " << i;
    for (int i = 0; i + 51 < 103; ++i)
        EXPECT_EQ(alphas[i], alphas[i + 51]);
}

TEST(TitleScreen, ShowsTitleAndFooterWhereTheyBelong)
{
    Play p;
    p.startup();
    p.passes(1);
    // The title's handle is its centre (176, 55) at (320, 120).
    EXPECT_EQ(shows(p.sys.gfx, p.game.titleimage, 0, 144, 65), 1.0);

    // The footer, bright green over a dark green shadow 2 pixels right and
    // down, centred by its width.
    const std::string footer = "v1.18 Quillorb Team - Press ESC/B4 to Quit";
    // Each character is 8 pixels wide. The 42 characters take 336 pixels, half of which is 168, so
    // the green text starts at x = 152 and its shadow at 154.
    int h = 8 * int(footer.size()) / 2;
    plat::Renderer expected;
    expected.setcolor(0, 80, 0);
    expected.text(322 - h, 464, footer);
    expected.setcolor(0, 250, 0);
    expected.text(320 - h, 462, footer);
    int lit = 0;
    for (int y = 440; y < 480; ++y)
        for (int x = 80; x < 560; ++x) {
            plat::Pixel want = expected.pixel(x, y);
            // Only the letters and their shadow are compared, since stars may show through the
            // black between them. The count of lit pixels keeps the test from passing with nothing
            // compared.
            if (want == plat::rgb(0, 0, 0))
                continue;
            ++lit;
            EXPECT_EQ(p.sys.gfx.pixel(x, y), want) << x << "," << y;
        }
    EXPECT_GT(lit, 500);
}

TEST(TitleScreen, AClickStartsAGameInTheSamePass)
{
    Play p;
    p.startup();
    p.passes(5);
    // The pointer is put far from the ship's starting place, so the position checked below shows
    // that a new game does not begin with the ship at the pointer.
    p.sys.input.movemouse(10, 10);
    p.click();
    p.passes(1);
    EXPECT_EQ(p.game.titlemode, 0);
    EXPECT_EQ(p.game.getready, 1);
    EXPECT_EQ(p.game.phasectr, 1);
    EXPECT_EQ(p.started("gstart.ogg"), 1);
    EXPECT_EQ(p.started("techno1.ogg"), 1);
    EXPECT_EQ(p.game.player.x, 320);
    EXPECT_EQ(p.game.player.y, 400);
    EXPECT_EQ(p.game.wavequota, 10);
    EXPECT_EQ(p.game.spawndelay, 120);
    EXPECT_TRUE(p.game.beelist.empty());
}

TEST(GetReady, BannerFromPassEightyOneFadingFromOneHundredAndOnePlayAfterTwoSixtySeven)
{
    Play p;
    p.startup();
    p.click();
    // The checks bracket each change on both sides: passes 80 and 81 for the banner, 100 and 101
    // for the fade, 266 and 267 for the start of play.
    p.passes(80);
    EXPECT_LT(shows(p.sys.gfx, p.game.getreadyimage, 0, 240, 176), 0.5);
    p.passes(1);
    EXPECT_EQ(shows(p.sys.gfx, p.game.getreadyimage, 0, 240, 176), 1.0);
    p.passes(19);
    EXPECT_EQ(p.game.fade, 1.0f);
    p.passes(1);
    EXPECT_LT(p.game.fade, 1.0f);
    p.passes(165);
    EXPECT_EQ(p.game.inplay, 0);
    p.passes(1);
    EXPECT_EQ(p.game.inplay, 1);
    EXPECT_EQ(p.game.getready, 0);
    EXPECT_EQ(p.game.fade, 1.0f);
}

TEST(GetReady, EachWaveTypeHasItsBannerAndTrack)
{
    struct Case {
        int wavetype;
        const char* track;
        bool bonus;
    };
    for (Case c : {Case{0, "techno1.ogg", false}, Case{1, "techno4.ogg", false}, Case{2, "techno2.ogg", true}}) {
        Play p;
        p.startup();
        p.game.startgame();
        // The type is changed after the game has started but before any pass, so banner and track
        // must be chosen during the get-ready phase. 81 passes are just enough for the banner to
        // show.
        p.game.wavetype = c.wavetype;
        p.passes(81);
        EXPECT_EQ(p.started(c.track), 1) << c.wavetype;
        const plat::Image& banner = c.bonus ? p.game.bonusroundimage : p.game.getreadyimage;
        // The column drops the handle's fraction while the row rounds a half up: a handle of 24.5
        // counts as 24 across and as 25 down.
        int x = 320 - int(banner.handlex), y = 200 - int(banner.handley + 0.5f);
        EXPECT_EQ(shows(p.sys.gfx, banner, 0, x, y), 1.0) << c.wavetype;
    }
}

TEST(WaveEnd, EmptiesTheListsStopsTheMusicAndFliesOff)
{
    Play p;
    tostartofplay(p);
    // This runs past the spawndelay of 120, so the wave is well under way before it is ended.
    p.passes(130);
    plat::Channel music = p.game.musicchannel;
    p.game.wavekills = p.game.wavequota;
    p.passes(1);
    EXPECT_EQ(p.game.inplay, 0);
    EXPECT_EQ(p.game.waveover, 1);
    EXPECT_FALSE(p.sys.mixer.playing(music));
    EXPECT_EQ(p.started("flyaway.ogg"), 1);
    EXPECT_TRUE(p.game.beelist.empty());
    EXPECT_TRUE(p.game.lazershotlist.empty());
    // The next wave's type, quota and delay are already set in the pass that ends this one.
    EXPECT_EQ(p.game.wavetype, 1);
    EXPECT_EQ(p.game.wavequota, 20);
    EXPECT_EQ(p.game.spawndelay, 110);
}

TEST(FlyOff, FromFourHundredPaysInPassSeventyTwoAndEndsAfterThreeTwentyNine)
{
    Play p;
    tostartofplay(p);
    int score = p.game.player.score;
    p.game.wavekills = p.game.wavequota;
    // The pass that ends the wave already moves the ship, by 6 pixels like each one after it. 71
    // passes take it from 400 to -26, and the next one pays the bonus. With 256 more that makes
    // 328, so the last single pass is number 329.
    p.passes(71);
    EXPECT_EQ(p.game.player.score, score);
    EXPECT_EQ(p.game.player.y, 400 - 6 * 71);
    p.passes(1);
    EXPECT_EQ(p.game.player.score, score + 2000);
    EXPECT_EQ(p.game.player.wave, 2);
    EXPECT_EQ(p.started("endwave.ogg"), 1);
    p.passes(256);
    EXPECT_EQ(p.game.waveover, 1);
    p.passes(1);
    EXPECT_EQ(p.game.waveover, 0);
    EXPECT_EQ(p.game.getready, 1);
}

TEST(FlyOff, AfterABonusRoundShowsNothingPaysNothingAndEndsAfterPassOneSeventeen)
{
    Play p;
    tostartofplay(p);
    p.game.wavetype = 2;
    int score = p.game.player.score, wave = p.game.player.wave;
    // A bonus round ends by its escapes and not by kills. The pass that notices the third one is
    // the first of the 117.
    p.game.escapes = 3;
    p.passes(116);
    EXPECT_EQ(p.game.waveover, 1);
    EXPECT_EQ(p.game.cycledone, 1);
    p.passes(1);
    EXPECT_EQ(p.game.getready, 1);
    EXPECT_EQ(p.game.cycledone, 0);
    EXPECT_EQ(p.game.wavetype, 0);
    EXPECT_EQ(p.game.player.score, score);
    EXPECT_EQ(p.game.player.wave, wave);
    EXPECT_EQ(p.started("endwave.ogg"), 0);
}

TEST(GameOver, TitleReturnsAfterPassTwoEightySeven)
{
    Play p;
    tostartofplay(p);
    p.game.destroyship();
    EXPECT_EQ(p.game.gameover, 1);
    p.passes(286);
    EXPECT_EQ(p.game.gameover, 1);
    // The title track has already played once since startup, so the test looks for one more start
    // and not for a total.
    int title = p.started("techno3.ogg");
    p.passes(1);
    EXPECT_EQ(p.game.gameover, 0);
    EXPECT_EQ(p.game.titlemode, 1);
    EXPECT_EQ(p.game.spawndelay, 30);
    EXPECT_EQ(p.game.player.dead, 0);
    EXPECT_EQ(p.started("techno3.ogg"), title + 1);
}

TEST(Waves, ProgressThroughTheCycleOfThree)
{
    struct Wave {
        int wavetype, wavequota, spawndelay, shown;
        const char* track;
    };
    // Quota, delay and shown wave move on after types 0 and 1 but stay put after the bonus round:
    // 30, 100 and 3 appear both in the third row and in the fourth.
    const Wave table[] = {
        {0, 10, 120, 1, "techno1.ogg"}, {1, 20, 110, 2, "techno4.ogg"}, {2, 30, 100, 3, "techno2.ogg"},
        {0, 30, 100, 3, "techno1.ogg"}, {1, 40, 90, 4, "techno4.ogg"},  {2, 50, 80, 5, "techno2.ogg"},
        {0, 50, 80, 5, "techno1.ogg"},
    };
    Play p;
    p.startup();
    p.click();
    for (const Wave& w : table) {
        int played = p.started(w.track);
        // The assertion also ends the loop if the game quits, which would otherwise never reach
        // play.
        while (!p.game.inplay)
            ASSERT_TRUE(p.passes(1));
        EXPECT_EQ(p.game.wavetype, w.wavetype);
        EXPECT_EQ(p.game.wavequota, w.wavequota);
        EXPECT_EQ(p.game.spawndelay, w.spawndelay);
        EXPECT_EQ(p.game.player.wave, w.shown);
        EXPECT_EQ(p.started(w.track), played + 1);
        if (w.wavetype == 2)
            p.game.escapes = 3;
        else
            p.game.wavekills = p.game.wavequota;
        // This pass takes the game out of play. Without it the loop above would end at once for
        // the next row, which would then be checked against the old wave.
        p.passes(1);
    }
}

TEST(Abort, F1InEveryPhaseLeadsToACleanTitleScreen)
{
    // Phase 0 is the title, 1 get-ready, 2 play, 3 the fly-off and 4 game over. The first two
    // steps add up, so phases 2 to 4 all go through the same 267 passes into play.
    for (int phase = 0; phase < 5; ++phase) {
        Play p;
        p.startup();
        if (phase >= 1)
            p.click(), p.passes(1);
        if (phase >= 2)
            p.passes(266);
        if (phase == 3)
            p.game.wavekills = p.game.wavequota, p.passes(10);
        if (phase == 4)
            p.game.destroyship(), p.passes(10);
        long frame = p.sys.frame();
        double clock = p.sys.clock;
        int title = p.started("techno3.ogg");
        p.key(f1);
        p.passes(1);
        SCOPED_TRACE(phase);
        EXPECT_EQ(p.sys.frame(), frame + 2); // the empty frame and the pass
        // The clock runs in milliseconds, so the abort holds the game for at least a second.
        EXPECT_GE(p.sys.clock - clock, 1000);
        EXPECT_EQ(p.game.titlemode, 1);
        EXPECT_EQ(p.game.getready + p.game.inplay + p.game.waveover + p.game.gameover, 0);
        EXPECT_EQ(p.game.spawndelay, 25);
        EXPECT_EQ(p.game.player.dead, 0);
        EXPECT_EQ(p.game.player.y, 400);
        EXPECT_EQ(p.started("techno3.ogg"), title + 1);
        EXPECT_TRUE(p.game.splatlist.empty());
    }
}

TEST(Suspension, FreezesTheGameAndHoldsTheMusic)
{
    Play p;
    tostartofplay(p);
    long frame = p.sys.frame();
    int spawnctr = p.game.spawnctr;
    p.sys.suspend(50);
    // The one pass waits out all 50 polls and then does the work of one pass: one frame and one
    // step of the spawn counter.
    p.passes(1);
    EXPECT_EQ(p.sys.frame(), frame + 1);
    EXPECT_EQ(p.game.spawnctr, spawnctr + 1);
    EXPECT_EQ(p.sys.suspendpolls, 0);
    EXPECT_TRUE(p.sys.mixer.playing(p.game.musicchannel));
}

TEST(Suspension, ACloseRequestEndsTheWaitAndQuits)
{
    Play p;
    tostartofplay(p);
    p.sys.suspend(1000000);
    p.sys.requestclose();
    EXPECT_FALSE(p.passes(1));
    // Polls left over show that the close request cut the wait short.
    EXPECT_GT(p.sys.suspendpolls, 0);
}

TEST(Quit, EveryWayOutSavesTheHighScore)
{
    for (int way = 0; way < 3; ++way) {
        Play p;
        p.startup();
        // Only the score is set, so the saved 1234 shows that the high score caught up with it
        // before the file was written.
        p.game.player.score = 1234;
        if (way == 0)
            p.key(escape);
        if (way == 1)
            p.joybutton(3);
        if (way == 2)
            p.sys.requestclose();
        EXPECT_FALSE(p.passes(1)) << way;
        // Read after the last pass, so that only the time spent in quit is measured.
        double clock = p.sys.clock;
        p.game.quit();
        // The title music was playing: stopped, then half a second's wait.
        EXPECT_NEAR(p.sys.clock - clock, 500, 1e-6) << way;
        EXPECT_EQ(plat::readint("data/hiscore.dat"), 1234) << way;
    }
}

TEST(Quit, SavesAtOnceWhenNoMusicPlays)
{
    Play p;
    tostartofplay(p);
    p.game.wavekills = p.game.wavequota;
    // The end of the wave stopped the music, and the fly-off starts endwave.ogg only in pass 72,
    // so five passes in there is no music to wait for.
    p.passes(5);
    p.key(escape);
    EXPECT_FALSE(p.passes(1));
    double clock = p.sys.clock;
    p.game.quit();
    EXPECT_EQ(p.sys.clock, clock);
}

TEST(Hud, DigitsStandWhereTheyBelong)
{
    struct Case {
        int score, hscore, wave;
        std::vector<std::pair<int, int>> digits; // (x, digit)
    };
    // Numbers have at least two digits, 17 pixels apart. The score starts at 80 and the wave at
    // 528, while the high score starts 8 pixels left of 320 for each digit: 304 for two digits,
    // 288 for the four of 5000.
    const Case table[] = {
        {0, 0, 1, {{80, 0}, {97, 0}, {304, 0}, {321, 0}, {528, 0}, {545, 1}}},
        {9, 9, 12, {{80, 0}, {97, 9}, {528, 1}, {545, 2}}},
        {10, 5000, 3, {{80, 1}, {97, 0}, {288, 5}, {305, 0}, {322, 0}, {339, 0}}},
    };
    for (const Case& c : table) {
        Play p;
        p.startup();
        p.game.player.score = c.score;
        p.game.player.hscore = c.hscore;
        p.game.player.wave = c.wave;
        // Clears what startup drew, so that a match can only come from the call below.
        p.sys.gfx.cls();
        p.game.drawhud();
        for (auto [x, digit] : c.digits)
            EXPECT_EQ(shows(p.sys.gfx, p.game.digitimage, digit, x, 22), 1.0) << c.score << " at " << x;
    }
}

TEST(Hud, TheBarsCoverBothSides)
{
    Play p;
    p.startup();
    // A red screen makes the black bars visible and shows their exact edges: 0 to 79 and 560 to
    // 639. Red is still the current colour when the bars are drawn, so they must set their own.
    p.sys.gfx.setcolor(200, 10, 10);
    p.sys.gfx.rect(0, 0, 640, 480);
    p.game.drawborders();
    for (int x : {0, 79, 560, 639})
        EXPECT_EQ(p.sys.gfx.pixel(x, 240), plat::rgb(0, 0, 0));
    EXPECT_EQ(p.sys.gfx.pixel(80, 240), plat::rgb(200, 10, 10));
    EXPECT_EQ(p.sys.gfx.pixel(559, 240), plat::rgb(200, 10, 10));
}

TEST(Hud, NewHighScoreSoundPlaysOncePerGame)
{
    Play p;
    p.startup();
    p.game.player.hscore = 100;
    p.game.player.newhs = 0;
    struct Step {
        int score, hscore, sounds;
    };
    // Equalling the high score of 100 is not beating it. 101 raises it and plays the sound, and
    // 150 raises it again in silence.
    for (Step s : {Step{50, 100, 0}, Step{100, 100, 0}, Step{101, 101, 1}, Step{150, 150, 1}}) {
        p.game.player.score = s.score;
        p.game.drawhud();
        EXPECT_EQ(p.game.player.hscore, s.hscore);
        EXPECT_EQ(p.started("hscore.ogg"), s.sounds);
    }
}

TEST(HighScoreFile, RoundTripsLeastSignificantByteFirst)
{
    Play p;
    p.game.player.hscore = 2000;
    p.game.hiscorefile(1, 0);
    std::ifstream in("data/hiscore.dat", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // 2000 is 0x7D0, hence D0 07 00 00. The length is given because a plain literal would end at
    // the first zero byte.
    EXPECT_EQ(bytes, std::string("\xD0\x07\x00\x00", 4));
    p.game.player.hscore = 0;
    p.game.hiscorefile(0, 0);
    EXPECT_EQ(p.game.player.hscore, 2000);
}

TEST(HighScoreFile, BadFilesGiveZero)
{
    struct Case {
        const char* what;
        std::string bytes;
        int hscore;
    };
    // Fewer than four bytes count as no score, a fifth byte is ignored, and a negative value is
    // passed on as it stands.
    const Case table[] = {
        {"empty", "", 0},
        {"one byte", "\x05", 0},
        {"three bytes", std::string("\x05\x00\x00", 3), 0},
        {"five bytes", std::string("\x05\x00\x00\x00\x09", 5), 5},
        {"negative", "\xff\xff\xff\xff", -1},
    };
    for (const Case& c : table) {
        Play p;
        std::ofstream("data/hiscore.dat", std::ios::binary) << c.bytes;
        // A value that no row expects, so a load that leaves the old score in place is noticed.
        p.game.player.hscore = 77;
        p.game.hiscorefile(0, 0);
        EXPECT_EQ(p.game.player.hscore, c.hscore) << c.what;
    }
    Play missing;
    missing.game.hiscorefile(0, 0);
    EXPECT_EQ(missing.game.player.hscore, 0);

    Play directory;
    // A folder under the file's name can be found but not read as a score, and must also give 0.
    std::filesystem::create_directory("data/hiscore.dat");
    directory.game.player.hscore = 77;
    directory.game.hiscorefile(0, 0);
    EXPECT_EQ(directory.game.player.hscore, 0);
}

// Two copies of the game played at once from one folder, each loading the
// file at its start and saving at its end: whatever the order, the higher
// score stays, and a copy that finds a higher one saved takes it as its own.
TEST(HighScoreFile, TwoCopiesAtOnceKeepTheHigherScore)
{
    constexpr int loads = -1;
    struct Step {
        int copy;
        int saves; // the copy's high score as it saves, or `loads`
    };
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::vector<Step> steps;
        int file, a, b;
    };
    // In the first row both copies read 0 and B saves 275. When A then saves its 0, the file keeps
    // 275 and A takes that over. In the second row B keeps its own 275, because A's 300 was saved
    // after B last used the file.
    const Case table[] = {
        {"B saves 275, then A, which had read 0", {}, {{0, loads}, {1, loads}, {1, 275}, {0, 0}}, 275, 275, 275},
        {"A beats B's saved score", {}, {{0, loads}, {1, loads}, {1, 275}, {0, 300}}, 300, 300, 275},
        {"both raise the file's score, the higher first",
         std::string("\xe8\x03\x00\x00", 4),
         {{0, loads}, {1, loads}, {0, 1200}, {1, 1100}},
         1200,
         1200,
         1200},
        {"a copy started after a save reads it", {}, {{1, 275}, {0, loads}}, 275, 275, 275},
        {"the same score saved again", std::string("\xf4\x01\x00\x00", 4), {{0, loads}, {0, 500}}, 500, 500, 0},
        {"a short file is written over", std::string("\x05\x00\x00", 3), {{0, loads}, {0, 50}}, 50, 50, 0},
        {"a negative score is written over", "\xff\xff\xff\xff", {{0, loads}, {0, 0}}, 0, 0, 0},
    };
    for (const Case& c : table) {
        Play a, b;
        const std::u8string shared = (a.folder.path() / "data").u8string() + u8"/";
        // Each Play has a folder of its own, so both games are pointed at A's. The path needs its
        // closing slash because file names are added straight to it.
        a.sys.folders.player = b.sys.folders.player = std::string(shared.begin(), shared.end());
        if (c.before)
            std::ofstream(a.folder.path() / "data" / "hiscore.dat", std::ios::binary) << *c.before;
        Play* copies[] = {&a, &b};
        for (const Step& step : c.steps) {
            Game& game = copies[step.copy]->game;
            if (step.saves != loads)
                game.player.hscore = step.saves;
            // A first argument of 1 saves and 0 loads.
            game.hiscorefile(step.saves != loads, 0);
        }
        EXPECT_EQ(plat::readint(a.sys.folders.player + "hiscore.dat"), c.file) << c.what;
        EXPECT_EQ(a.game.player.hscore, c.a) << c.what;
        EXPECT_EQ(b.game.player.hscore, c.b) << c.what;
    }
}

TEST(HighScoreFile, ANegativeScoreIsRaisedToZeroInTheIntro)
{
    Play p;
    std::ofstream("data/hiscore.dat", std::ios::binary) << "\xff\xff\xff\xff";
    p.startup();
    EXPECT_EQ(p.game.player.hscore, 0);
    // The score of 0 beats the loaded -1, so it counts as a new high score and plays the sound.
    EXPECT_EQ(p.started("hscore.ogg"), 1);
}

TEST(Stars, ThreeHundredAlwaysFallingByKind)
{
    Play p;
    p.startup();
    EXPECT_EQ(p.game.starlist.size(), 300u);
    // The size is the index here, so it has to stay within 0 to 2. Even thirds would be 100 stars
    // of each.
    int counts[3] = {};
    p.game.starlist.each([&](const starfield_tag& s) { ++counts[s.size]; });
    for (int c : counts)
        EXPECT_GT(c, 60);

    struct Case {
        int size, y, after;
    };
    // Sizes 0, 1 and 2 fall by 3, 2 and 1 pixels. A star may stand at 482 but goes back to -3
    // beyond it: size 1 gets from 480 to 482, while from 481 it would reach 483 and wraps.
    for (Case c : {Case{0, 100, 103}, Case{1, 100, 102}, Case{2, 100, 101}, Case{2, 482, -3}, Case{0, 480, -3},
                   Case{1, 480, 482}, Case{1, 481, -3}}) {
        starfield_tag star;
        star.size = c.size;
        star.x = 300;
        star.y = c.y;
        star.update(p.game);
        EXPECT_EQ(star.y, c.after) << c.size << " from " << c.y;
    }
}

TEST(Stars, ALargeStarIsAPlusOfNinePixels)
{
    Play p;
    p.sys.gfx.cls();
    starfield_tag star;
    star.x = 200;
    star.y = 200;
    star.size = 0;
    // The star is drawn where it stood and moved afterwards, so the plus is centred on 200
    // although a star of size 0 falls by 3.
    star.update(p.game);
    auto& gfx = p.sys.gfx;
    EXPECT_EQ(gfx.pixel(200, 200), plat::rgb(250, 250, 250));
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        EXPECT_EQ(gfx.pixel(200 + dx, 200 + dy), plat::rgb(0, 150, 250));
    for (auto [dx, dy] : {std::pair{-2, 0}, {2, 0}, {0, -2}, {0, 2}})
        EXPECT_EQ(gfx.pixel(200 + dx, 200 + dy), plat::rgb(0, 100, 150));
    EXPECT_EQ(gfx.pixel(201, 201), plat::rgb(0, 0, 0));
}

TEST(Stars, ThreeHundredThroughEveryPhase)
{
    Play p;
    tostartofplay(p);
    p.game.wavekills = p.game.wavequota;
    // 400 passes cover the 329 of the fly-off and run on into the next get-ready phase.
    p.passes(400);
    p.game.destroyship();
    p.passes(5);
    p.key(f1);
    p.passes(1);
    EXPECT_EQ(p.game.starlist.size(), 300u);
}
