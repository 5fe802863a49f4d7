// Bees: rings and how they close, diving bees, bonus bees, and a ring shot to
// pieces giving its place in the wave back.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/field.h"

namespace {

constexpr int diving = 0;
constexpr int bonus = 1;
constexpr int ring = 2;

// Walks the bees, keeping a laser on `bee` before each walk, until it is shot
// or `limit` walks have passed; the number of walks.
int walksuntilshot(Field& f, starbee_tag* bee, int limit)
{
    lazershot_tag& shot = f.laserat(*bee);
    for (int n = 1; n <= limit; ++n) {
        shot.x = int(bee->x);
        shot.y = int(bee->y);
        f.walkbees();
        if (f.game.lazershotlist.empty())
            return n;
    }
    return limit + 1;
}

} // namespace

TEST(Ring, EightBeesOnACircleHeadingForTheCentreWithAnglesUnreduced)
{
    Field f;
    f.game.titlemode = 1;
    const float d = 106.066017f; // 150 / sqrt(2)
    const float dx[8] = {0, d, 150, d, 0, -d, -150, -d};
    const float dy[8] = {-150, -d, 0, d, 150, d, 0, -d};
    float minx = 1000, maxx = -1000, miny = 1000;
    for (int r = 0; r < 300; ++r) {
        f.game.beelist.clear();
        starbee_tag::Create(f.game, ring, 0, 0, 0, r % 151, 0);
        auto all = bees(f.game);
        ASSERT_EQ(all.size(), 8u);
        // The top bee stands right above the centre, an integer point in
        // [140, 500) x [20, 200).
        float cx = all[0]->x, cy = all[0]->y + 150;
        ASSERT_EQ(cx, std::trunc(cx));
        ASSERT_EQ(cy, std::trunc(cy));
        ASSERT_TRUE(cx >= 140 && cx < 500 && cy >= 20 && cy < 200) << cx << "," << cy;
        for (int k = 0; k < 8; ++k) {
            const starbee_tag& b = *all[k];
            EXPECT_NEAR(b.x, cx + dx[k], 1e-3);
            EXPECT_NEAR(b.y, cy + dy[k], 1e-3);
            EXPECT_EQ(b.rotation, 180 + 45 * k);
            EXPECT_EQ(b.spawnid, r % 151);
            EXPECT_EQ(b.alpha, 0.1f);
            EXPECT_EQ(b.scale, 0.2f);
            EXPECT_EQ(b.btype, ring);
            EXPECT_EQ(b.speed + b.spawntravel + b.valueid + b.shotctr + b.frame + b.spinning, 0);
            minx = std::min(minx, b.x);
            maxx = std::max(maxx, b.x);
            miny = std::min(miny, b.y);
        }
    }
    // Rings near a corner put bees off the visible screen, as far as the
    // circle reaches.
    EXPECT_LT(minx, 0);
    EXPECT_GE(minx, -10.01f);
    EXPECT_GT(maxx, 640);
    EXPECT_LE(maxx, 649.01f);
    EXPECT_LT(miny, -100);
    EXPECT_GE(miny, -130);
}

TEST(Ring, CappedByTheQuotaInPlayOnlyAndOnlyKindsZeroToTwoExist)
{
    struct Case {
        int titlemode, btype, ringcount, bees, beewarps, ringcountafter;
    };
    const Case table[] = {
        {0, ring, 9, 8, 1, 10},  // the last ring the quota of 10 allows
        {0, ring, 10, 0, 0, 10}, // one more makes nothing
        {1, ring, 10, 8, 0, 11}, // attract play: silent and unlimited
        {0, 3, 0, 0, 0, 0},
        {1, -1, 0, 0, 0, 0},
    };
    for (const Case& c : table) {
        Field f;
        f.game.titlemode = c.titlemode;
        f.game.ringcount = c.ringcount;
        starbee_tag::Create(f.game, c.btype, 0, 0, 0, 5, 0);
        EXPECT_EQ(f.game.beelist.size(), std::size_t(c.bees)) << c.titlemode << " " << c.btype << " " << c.ringcount;
        EXPECT_EQ(f.started("beewarp.ogg"), c.beewarps);
        EXPECT_EQ(f.sys.sounds.size(), std::size_t(c.beewarps));
        EXPECT_EQ(f.game.ringcount, c.ringcountafter);
    }
}

TEST(Ring, ClosesOnItsSeventySixthUpdateIntoOneDivingBeeAndNoSiblingCloses)
{
    for (int titlemode : {0, 1}) {
        Field f;
        f.game.titlemode = titlemode;
        starbee_tag::Create(f.game, ring, 0, 0, 0, 7, 0);
        f.walkbees(75);
        auto all = bees(f.game);
        ASSERT_EQ(all.size(), 8u);
        EXPECT_NEAR(all[0]->alpha, 0.85f, 1e-5);
        EXPECT_EQ(all[0]->spawntravel, 150);
        // Heading straight down, the top bee closes 2 pixels further on.
        float lx = std::trunc(all[0]->x), ly = std::trunc(all[0]->y + 2);

        f.walkbees();
        all = bees(f.game);
        ASSERT_EQ(all.size(), 1u);
        const starbee_tag& b = *all[0];
        EXPECT_EQ(b.btype, diving);
        // Appended during the walk, it had its first update in it.
        EXPECT_EQ(b.alpha, 0.1f + 0.04f);
        EXPECT_NEAR(b.x, lx, b.speed + 0.01);
        EXPECT_NEAR(b.y, ly, b.speed + 0.01);
        if (titlemode) {
            EXPECT_EQ(b.valueid, 0);
            EXPECT_EQ(b.speed, 1);
            EXPECT_TRUE(b.scale >= 0.2f && b.scale < 1.0f);
        } else {
            EXPECT_EQ(b.valueid, 1);
            EXPECT_EQ(b.speed, 2);
            EXPECT_NEAR(b.scale, 0.9f, 1e-6);
        }
        EXPECT_EQ(f.started("lswarm.ogg"), 1 - titlemode);

        // The removed ring bees never come back to close the ring again.
        f.walkbees(5);
        EXPECT_EQ(f.game.beelist.size(), 1u);
        EXPECT_EQ(f.started("lswarm.ogg"), 1 - titlemode);
    }
}

TEST(Ring, FewerSurvivorsMakeASmallerFasterDearerBee)
{
    struct Case {
        int alive;
        float scale;
        int valueid, speed, points;
    };
    const Case table[] = {
        {8, 0.9f, 1, 2, 50},  {7, 0.8f, 2, 3, 100}, {6, 0.7f, 3, 4, 200},  {5, 0.6f, 4, 5, 400},
        {4, 0.5f, 5, 6, 800}, {3, 0.4f, 6, 7, 1600}, {2, 0.3f, 7, 8, 3200}, {1, 0.2f, 7, 8, 3200},
    };
    for (const Case& c : table) {
        Field f;
        starbee_tag::Create(f.game, ring, 0, 0, 0, 1, 0);
        // The first bees of the list go, so another one closes the ring.
        auto all = bees(f.game);
        for (int i = 0; i < 8 - c.alive; ++i)
            f.game.beelist.remove(all[i]);
        f.walkbees(76);
        all = bees(f.game);
        ASSERT_EQ(all.size(), 1u) << c.alive;
        EXPECT_NEAR(all[0]->scale, c.scale, 1e-6) << c.alive;
        EXPECT_EQ(all[0]->valueid, c.valueid) << c.alive;
        EXPECT_EQ(all[0]->speed, c.speed) << c.alive;
        // What shooting it gains, once shots stop passing through it.
        const int before = f.game.player.score;
        EXPECT_LE(walksuntilshot(f, all[0], 30), 30) << c.alive;
        EXPECT_EQ(f.game.player.score - before, c.points) << c.alive;
    }
}

TEST(Ring, ABeeIsWorthTwentyFiveAndCountsNoKill)
{
    Field f;
    starbee_tag::Create(f.game, ring, 0, 0, 0, 1, 0);
    starbee_tag& b = *bees(f.game)[3];
    f.laserat(b);
    f.walkbees();
    EXPECT_EQ(f.game.beelist.size(), 7u);
    EXPECT_TRUE(f.game.lazershotlist.empty());
    EXPECT_EQ(f.game.player.score, 25);
    EXPECT_EQ(f.game.wavekills, 0);
    EXPECT_EQ(f.started("bhit1.ogg"), 1);
    ASSERT_EQ(f.game.splatlist.size(), 1u);
    EXPECT_EQ(f.game.splatlist.front()->scale, 0);
    ASSERT_EQ(f.game.pointslist.size(), 1u);
    EXPECT_EQ(f.game.pointslist.front()->frame, 0);
    EXPECT_TRUE(f.game.particlelist.empty());
}

TEST(Ring, ShotToPiecesGivesItsPlaceInTheWaveBack)
{
    struct Case {
        int titlemode, shot, ringcountafter;
    };
    const Case table[] = {
        {0, 8, 0}, // the whole ring: the spawner may send another
        {0, 7, 1}, // a survivor still closes the ring
        {1, 8, 1}, // attract play keeps no count worth mending
    };
    for (const Case& c : table) {
        Field f;
        f.game.titlemode = c.titlemode;
        f.game.wavequota = 1;
        starbee_tag::Create(f.game, ring, 0, 0, 0, 1, 0);
        auto all = bees(f.game);
        for (int i = 0; i < c.shot; ++i)
            f.laserat(*all[i]);
        f.walkbees();
        EXPECT_EQ(f.game.beelist.size(), std::size_t(8 - c.shot)) << c.titlemode << " " << c.shot;
        EXPECT_EQ(f.game.ringcount, c.ringcountafter) << c.titlemode << " " << c.shot;
    }

    // With its place back, the next spawn call of the wave makes a ring.
    Field f;
    f.game.wavequota = 1;
    starbee_tag::Create(f.game, ring, 0, 0, 0, 1, 0);
    for (starbee_tag* b : bees(f.game))
        f.laserat(*b);
    f.walkbees();
    starbee_tag::Create(f.game, ring, 0, 0, 0, 2, 0);
    EXPECT_EQ(f.game.beelist.size(), 8u);
    EXPECT_EQ(f.game.ringcount, 1);
}

TEST(Ring, ABeeShotAsItClosesTheRingKeepsTheRingsPlace)
{
    Field f;
    starbee_tag::Create(f.game, ring, 0, 0, 0, 1, 0);
    f.walkbees(75);
    f.laserat(*bees(f.game)[0]);
    f.walkbees();
    // The closing bee is hit after closing: 25 points, and its diving bee lives.
    EXPECT_EQ(f.game.player.score, 25);
    EXPECT_EQ(f.started("bhit1.ogg"), 1);
    ASSERT_EQ(f.game.beelist.size(), 1u);
    EXPECT_EQ(f.game.beelist.front()->btype, diving);
    EXPECT_EQ(f.game.ringcount, 1);
}

TEST(DivingBee, ShotsPassThroughForTwentyTwoUpdatesAndHitOnTheTwentyThird)
{
    Field f;
    starbee_tag::Create(f.game, diving, 320, 200, 0.5f, 0, 3);
    starbee_tag* b = bees(f.game)[0];
    EXPECT_EQ(b->speed, 4);
    EXPECT_TRUE(b->shotctr >= 20 && b->shotctr < 100);
    EXPECT_TRUE(b->rotation < 45 || b->rotation >= 315);
    EXPECT_EQ(walksuntilshot(f, b, 30), 23);
    EXPECT_EQ(f.game.wavekills, 1);
    EXPECT_EQ(f.game.player.score, 200);
    ASSERT_EQ(f.sys.sounds.size(), 2u);
    EXPECT_EQ(f.sys.sounds[0].name, "data/bhit.ogg");
    EXPECT_EQ(f.sys.sounds[1].name, "data/sbdie.ogg");
    ASSERT_EQ(f.game.pointslist.size(), 1u);
    EXPECT_EQ(f.game.pointslist.front()->frame, 3);
    ASSERT_EQ(f.game.splatlist.size(), 1u);
    EXPECT_EQ(f.game.splatlist.front()->scale, 0.5f);
    ASSERT_EQ(f.game.particlelist.size(), 15u);
    f.game.particlelist.each([](const particle_tag& p) {
        EXPECT_EQ(p.frame, 0);
        EXPECT_TRUE(p.scale >= 0.1f && p.scale < 0.5f);
    });
}

TEST(DivingBee, SwingsDownFiringOnlyWhileItLoopsAndOnlyInPlay)
{
    for (int titlemode : {0, 1}) {
        Field f;
        f.game.titlemode = titlemode;
        f.game.player.x = 600; // out of its way
        starbee_tag& b = f.addbee(diving, 320, 100);
        b.rotation = 170.5f;
        b.speed = 1;
        b.shotctr = 3;
        f.walkbees(3);
        EXPECT_EQ(b.rotation, 173.5f);
        EXPECT_EQ(f.game.beeshotlist.size(), std::size_t(1 - titlemode));
        if (titlemode)
            EXPECT_EQ(b.shotctr, 3);
        else
            EXPECT_TRUE(b.shotctr >= 20 && b.shotctr < 100);
        f.walkbees(5); // through 178.5, still looping
        b.shotctr = 1;
        // From 179.5 on it dives, rocking between two headings.
        for (float heading : {179.5f, 180.5f, 179.5f, 180.5f}) {
            float y = b.y;
            f.walkbees();
            EXPECT_EQ(b.rotation, heading);
            EXPECT_NEAR(b.y - y, 5, 1e-3);
        }
        EXPECT_EQ(b.shotctr, 1);
        EXPECT_EQ(f.game.beeshotlist.size(), std::size_t(1 - titlemode));
    }
}

// Turning a degree a frame, a heading that lands on 180 exactly rocks between
// 180 and 181. Both are its dive, as 179.5 and 180.5 are for another bee;
// 181 reached on the way round, from 182, is still the loop.
TEST(DivingBee, AHeadingOnOneEightyExactlyDivesAlsoWhenItRocksToOneEightyOne)
{
    Field f;
    f.game.player.x = 600; // to its right
    starbee_tag& b = f.addbee(diving, 320, 100);
    b.rotation = 182;
    b.speed = 1;
    b.shotctr = 50;
    f.walkbees();
    EXPECT_EQ(b.rotation, 181);
    EXPECT_EQ(b.shotctr, 49);
    b.shotctr = 2;
    for (float heading : {180.0f, 181.0f, 180.0f, 181.0f}) {
        float x = b.x, y = b.y;
        f.walkbees();
        EXPECT_EQ(b.rotation, heading);
        EXPECT_NEAR(b.y - y, 5, 1e-3) << heading;
        EXPECT_GT(b.x - x, 0.08f) << heading; // steering at the ship
    }
    EXPECT_EQ(b.shotctr, 2);
    EXPECT_TRUE(f.game.beeshotlist.empty());
}

TEST(DivingBee, SteersAtTheShipWhileDiving)
{
    struct Case {
        float x;
        int direction;
    };
    for (Case c : {Case{300, 1}, Case{320, 1}, Case{340, -1}}) {
        Field f;
        starbee_tag& b = f.addbee(diving, c.x, 100);
        b.rotation = 179.5f;
        b.speed = 1;
        f.walkbees();
        float step = (b.x - c.x) * c.direction;
        EXPECT_TRUE(step > 0.09f && step < 1.01f) << c.x << ": " << b.x;
    }
}

TEST(DivingBee, WrapsUnderTheSideBars)
{
    struct Case {
        float x, rotation, after;
    };
    const Case table[] = {
        {629.5f, 89, 30}, {629, 89, 630}, // heading right at 1 a frame
        {30.5f, 271, 630}, {31, 271, 30}, // heading left
    };
    for (const Case& c : table) {
        Field f;
        starbee_tag& b = f.addbee(diving, c.x, 200);
        b.rotation = c.rotation;
        b.speed = 1;
        b.shotctr = 50;
        f.walkbees();
        EXPECT_EQ(b.x, c.after) << c.x;
        EXPECT_EQ(b.y, 200);
    }
}

TEST(DivingBee, PastTheBottomComesBackFromTheTopInPlayAndLeavesOnTheTitleScreen)
{
    for (int titlemode : {0, 1}) {
        Field f;
        f.game.titlemode = titlemode;
        starbee_tag& b = f.addbee(diving, 320, 478);
        b.rotation = 179.5f;
        b.speed = 1;
        f.walkbees();
        if (titlemode) {
            EXPECT_TRUE(f.game.beelist.empty());
            continue;
        }
        ASSERT_EQ(f.game.beelist.size(), 1u);
        EXPECT_EQ(b.y, -20);
        EXPECT_TRUE(b.x >= 100 && b.x < 540);
        EXPECT_EQ(b.rotation, 180.5f);
    }
}

TEST(DivingBee, TouchingTheShipEndsTheGameEvenInHyperspaceButNotOnTheTitleScreen)
{
    struct Case {
        int titlemode, hyperctr, dead;
    };
    for (Case c : {Case{0, 0, 1}, Case{0, 60, 1}, Case{1, 0, 0}}) {
        Field f;
        f.game.titlemode = c.titlemode;
        f.game.inplay = 1 - c.titlemode;
        f.game.player.hyperctr = c.hyperctr;
        starbee_tag& b = f.addbee(diving, 320, 395);
        b.rotation = 179.5f;
        b.speed = 1;
        f.addbee(diving, 200, 100);
        f.walkbees();
        EXPECT_EQ(f.game.player.dead, c.dead);
        EXPECT_EQ(f.game.gameover, c.dead);
        // Every other bee goes with the ship, in the same frame.
        EXPECT_EQ(f.game.beelist.size(), c.dead ? 0u : 2u);
    }
}

TEST(BonusBee, EntersFromEitherSideWithItsSoundAlsoOnTheTitleScreen)
{
    Field f;
    f.game.titlemode = 1;
    int left = 0, right = 0;
    for (int i = 0; i < 40; ++i) {
        starbee_tag::Create(f.game, bonus, 0, 0, 0, 0, 0);
        const starbee_tag& b = *bees(f.game).back();
        EXPECT_EQ(b.btype, bonus);
        EXPECT_EQ(b.alpha, 1);
        EXPECT_EQ(b.scale, 0.5f);
        EXPECT_TRUE(b.speed >= 2 && b.speed <= 5);
        EXPECT_TRUE(b.y >= 200 && b.y < 300);
        if (b.x == 60) {
            ++left;
            EXPECT_TRUE(b.rotation >= 45 && b.rotation < 90);
        } else {
            ++right;
            EXPECT_EQ(b.x, 580);
            EXPECT_TRUE(b.rotation >= 270 && b.rotation < 315);
        }
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_EQ(f.started("sswarm.ogg"), 40);
}

TEST(BonusBee, TintedEveryFrameUntilHitThenWhiteUnderItsHitCount)
{
    Field f;
    starbee_tag& b = f.addbee(bonus, 320, 250);
    f.walkbees();
    plat::Pixel tinted = f.sys.gfx.pixel(320, 250);
    EXPECT_NE(tinted, plat::rgb(255, 255, 255));
    f.walkbees();
    EXPECT_NE(f.sys.gfx.pixel(320, 250), tinted);

    b.spinning = 1;
    b.valueid = 1;
    f.walkbees();
    EXPECT_EQ(f.sys.gfx.pixel(320, 250), plat::rgb(255, 255, 255));
    int yellow = 0;
    for (int y = 228; y < 238; ++y)
        for (int x = 312; x < 328; ++x)
            yellow += f.sys.gfx.pixel(x, y) == plat::rgb(255, 255, 0);
    EXPECT_GT(yellow, 0);
}

TEST(BonusBee, AHitSpinsItUpAndAShotFromItsRightSendsItLeft)
{
    {
        Field f;
        starbee_tag& b = f.addbee(bonus, 320, 250);
        b.speed = 3;
        f.laser(320, 250);
        f.walkbees();
        EXPECT_EQ(b.spinning, 1);
        EXPECT_EQ(b.valueid, 1);
        EXPECT_EQ(b.ystp, -4);
        EXPECT_EQ(b.speed, 3);
        EXPECT_EQ(f.started("sbhit.ogg"), 1);
    }
    struct Case {
        int shotx, speed;
    };
    for (Case c : {Case{303, -2}, Case{302, 2}, Case{301, 2}}) {
        Field f;
        starbee_tag& b = f.addbee(bonus, 300, 250); // spinning, moves to 302
        b.spinning = 1;
        b.valueid = 1;
        b.speed = 2;
        f.laser(c.shotx, 250);
        f.laser(c.shotx, 250);
        f.walkbees();
        EXPECT_EQ(b.speed, c.speed) << c.shotx;
        EXPECT_EQ(b.valueid, 2);
        EXPECT_EQ(b.ystp, -4);
        EXPECT_EQ(f.game.lazershotlist.size(), 1u); // one shot a frame
        EXPECT_EQ(f.game.beelist.size(), 1u);
        EXPECT_EQ(f.game.player.score, 0);
    }
}

// Also a bee that leaves past a side edge in the same frame bursts at the
// top and pays its zone (none out there); it did not get away.
TEST(BonusBee, OffTheTopPaysItsZoneOncePerHitAndIsNoEscape)
{
    struct Case {
        float x;
        int speed, hits, score;
    };
    const Case table[] = {
        {300, 0, 3, 750}, {75, 0, 3, 0}, {80, 0, 1, 125}, {239.5f, 0, 2, 250}, {240, 0, 1, 250},
        {400, 0, 1, 500}, {560, 0, 4, 0}, {578, 3, 2, 0}, {62, -3, 1, 0}, // to 581 and 59
    };
    for (const Case& c : table) {
        Field f;
        starbee_tag& b = f.addbee(bonus, c.x, 100.5f);
        b.spinning = 1;
        b.speed = c.speed;
        b.valueid = c.hits;
        b.ystp = -4;
        f.walkbees();
        EXPECT_EQ(f.game.player.score, c.score) << c.x;
        EXPECT_TRUE(f.game.beelist.empty());
        EXPECT_EQ(f.game.escapes, 0) << c.x;
        EXPECT_EQ(f.started("sbdie.ogg"), 1);
        ASSERT_EQ(f.game.splatlist.size(), 1u);
        EXPECT_EQ(f.game.particlelist.size(), 40u);
        EXPECT_TRUE(f.game.pointslist.empty());
    }
}

TEST(BonusBee, EscapesSidewaysOrAtTheBottom)
{
    struct Case {
        int spinning;
        float x, y, rotation;
        int speed;
        float ystp;
        int escapes;
    };
    const Case table[] = {
        {1, 62, 300, 0, -3, 0, 1},   // 59
        {1, 62, 300, 0, -2, 0, 0},   // 60 stays, bouncing off the bar
        {1, 578, 300, 0, 3, 0, 1},   // 581
        {1, 300, 478, 0, 0, 3, 1},   // falls to 481
        {0, 300, 479, 180, 2, 0, 1}, // still tinted, flying down
        {0, 61, 300, 270, 2, 0, 1},  // tinted, flying out to the left
    };
    for (const Case& c : table) {
        Field f;
        starbee_tag& b = f.addbee(bonus, c.x, c.y);
        b.spinning = c.spinning;
        b.rotation = c.rotation;
        b.speed = c.speed;
        b.ystp = c.ystp;
        f.walkbees();
        EXPECT_EQ(f.game.escapes, c.escapes) << c.x << "," << c.y;
        EXPECT_EQ(f.game.beelist.size(), std::size_t(1 - c.escapes));
    }
}
