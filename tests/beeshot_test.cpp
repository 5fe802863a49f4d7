// Bee shots: their drift, their fall, where they leave, and the ship they
// destroy.
#include <gtest/gtest.h>

#include "tests/field.h"

// Puts shots into a fresh Field, through Create for the random start or addshot for a chosen x, y
// and sideways step, then moves them with walkshots and looks at beeshotlist and the player. The
// ship stands at (320, 400) unless a test moves it, and the starting positions are worked out from
// that point.
TEST(BeeShot, DriftsTowardsTheSideTheShipIsOnAndLeftFromRightAbove)
{
    struct Case {
        float x, lo, hi;
    };
    for (Case c : {Case{319, 0.5f, 2.0f}, Case{320, -2.0f, -0.5f}, Case{321, -2.0f, -0.5f}}) {
        Field f;
        // The drift is random, so one shot would say little about its range; twenty are made on
        // the same spot.
        for (int i = 0; i < 20; ++i)
            beeshot_tag::Create(f.game, c.x, 100);
        f.game.beeshotlist.each([&](const beeshot_tag& s) {
            EXPECT_TRUE(s.xstp >= c.lo && s.xstp < c.hi) << c.x << ": " << s.xstp;
            EXPECT_EQ(s.x, c.x);
            EXPECT_EQ(s.y, 100);
            EXPECT_EQ(s.rotation, 0);
        });
    }
}

TEST(BeeShot, FallsFivePixelsAFrameAndLeavesFromYZeroOnItsNinetySeventhUpdate)
{
    Field f;
    // A shot falling straight down at 320 would meet the ship at its usual place.
    f.game.player.x = 500;
    beeshot_tag& s = f.addshot(320, 0, 0);
    f.walkshots(96);
    ASSERT_EQ(f.game.beeshotlist.size(), 1u);
    // 96 updates of 5 pixels reach 480, which still counts as on the screen; the next one makes
    // 485.
    EXPECT_EQ(s.y, 480);
    // The angle runs on to 1440 and is not reduced to a single turn.
    EXPECT_EQ(s.rotation, 96 * 15);
    f.walkshots();
    EXPECT_TRUE(f.game.beeshotlist.empty());
}

TEST(BeeShot, LeavesUnderTheSideBars)
{
    struct Case {
        float x, xstp;
        bool gone;
    };
    // The edges 80 and 560 themselves are inside: 80.5 - 0.5 = 80 stays, while 81 - 1.5 = 79.5
    // leaves.
    const Case table[] = {{81, -1.5f, true}, {80.5f, -0.5f, false}, {559, 1.5f, true}, {559.5f, 0.5f, false}};
    for (const Case& c : table) {
        Field f;
        f.addshot(c.x, 100, c.xstp);
        f.walkshots();
        EXPECT_EQ(f.game.beeshotlist.empty(), c.gone) << c.x;
    }
}

TEST(BeeShot, TouchesTheShipWhereItsDotAtTheTruncatedPositionMeetsIt)
{
    // The solid dot and ship meet while the dot's whole-pixel centre is
    // within 22 pixels across and 33 down of the ship's centre.
    struct Case {
        float dx, dy;
        int dead;
    };
    const Case table[] = {
        {22.9f, 0, 1}, {23, 0, 0}, {-22, 0, 1}, {-22.1f, 0, 0}, // 297.9 truncates to 297
        {0, 33.9f, 1}, {0, 34, 0}, {0, -33, 1},  {0, -33.5f, 0},
    };
    for (const Case& c : table) {
        Field f;
        // Starts 5 pixels high because the walk moves the shot before testing it, so the test sees
        // exactly dx and dy.
        f.addshot(320 + c.dx, 400 + c.dy - 5, 0);
        f.walkshots();
        EXPECT_EQ(f.game.player.dead, c.dead) << c.dx << "," << c.dy;
    }
}

TEST(BeeShot, DestroysTheShipEvenInHyperspace)
{
    Field f;
    f.game.playmusic(0);
    ASSERT_TRUE(f.sys.mixer.playing(f.game.musicchannel));
    f.game.player.hyperctr = 40;
    f.addshot(320, 395, 0);
    // Too far off to hit anything, so this shot can only vanish through the ship's destruction.
    f.addshot(200, 100, 0);
    f.addbee(0, 200, 200);
    f.laser(300, 300);
    points_tag::Create(f.game, 100, 100, 2);
    beesplat_tag::Create(f.game, 100, 100, 1);
    particle_tag::Create(f.game, 100, 100, 0, 0.5f, 3);
    f.walkshots();

    EXPECT_TRUE(f.game.beelist.empty());
    EXPECT_TRUE(f.game.beeshotlist.empty());
    EXPECT_TRUE(f.game.lazershotlist.empty());
    EXPECT_TRUE(f.game.pointslist.empty());
    EXPECT_EQ(f.game.player.dead, 1);
    EXPECT_EQ(f.started("shipdie.ogg"), 1);
    EXPECT_FALSE(f.sys.mixer.playing(f.game.musicchannel));
    EXPECT_EQ(f.game.inplay, 0);
    EXPECT_EQ(f.game.gameover, 1);
    // Only the ship's own splat and debris are left.
    ASSERT_EQ(f.game.splatlist.size(), 1u);
    const beesplat_tag& splat = *f.game.splatlist.front();
    EXPECT_EQ(splat.x, 320);
    EXPECT_EQ(splat.y, 400);
    EXPECT_EQ(splat.scale, 0.5f);
    ASSERT_EQ(f.game.particlelist.size(), 80u);
    f.game.particlelist.each([](const particle_tag& p) {
        EXPECT_EQ(p.x, 320);
        EXPECT_EQ(p.y, 400);
        EXPECT_EQ(p.frame, 1);
        EXPECT_TRUE(p.scale >= 0.1f && p.scale < 0.4f);
    });
}

TEST(BeeShot, NeverTouchesTheShipOnTheTitleScreen)
{
    Field f;
    f.game.titlemode = 1;
    f.game.inplay = 0;
    // The same start that is fatal in play.
    beeshot_tag& s = f.addshot(320, 395, 0);
    f.walkshots();
    EXPECT_EQ(f.game.player.dead, 0);
    EXPECT_EQ(s.y, 400);
    EXPECT_EQ(f.game.beeshotlist.size(), 1u);
}
