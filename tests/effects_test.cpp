// Splats, score pop-ups and debris particles.
#include <gtest/gtest.h>

#include "tests/field.h"

TEST(Splat, FortySevenDrawingsThroughFramesOneToSixThenGoneUndrawn)
{
    Field f;
    beesplat_tag::Create(f.game, 320, 240, 0.5f);
    beesplat_tag& s = *f.game.splatlist.front();
    EXPECT_EQ(s.frame, 1);
    EXPECT_EQ(s.alpha, 1);
    EXPECT_TRUE(s.rotation >= 0 && s.rotation < 360);
    float start = s.rotation;
    for (int update = 1; update <= 47; ++update) {
        if (update == 47) {
            // Before the 47th walk 46 updates are done: 0.5 + 46 * 0.05 = 2.8, 1 - 46 * 0.01 =
            // 0.54 and 46 * 15 = 690 degrees.
            EXPECT_NEAR(s.scale, 2.8f, 1e-5);
            EXPECT_NEAR(s.alpha, 0.54f, 1e-5);
            EXPECT_NEAR(s.rotation, start + 690, 1e-2);
        }
        EXPECT_GT(f.drawn([&] { f.walksplats(); }), 0) << update;
        // Frame 1 lasts seven updates, the later ones eight: update 8 gives 2, update 40 gives 6.
        EXPECT_EQ(s.frame, update < 8 ? 1 : 2 + (update - 8) / 8) << update;
    }
    EXPECT_EQ(s.frame, 6);
    EXPECT_EQ(f.drawn([&] { f.walksplats(); }), 0);
    EXPECT_TRUE(f.game.splatlist.empty());
}

TEST(Splat, StartedAtScaleZeroIsInvisibleOnItsFirstDrawing)
{
    Field f;
    beesplat_tag::Create(f.game, 320, 240, 0);
    // Drawing comes before growing, so the first walk still uses scale 0.
    EXPECT_EQ(f.drawn([&] { f.walksplats(); }), 0);
    EXPECT_GT(f.drawn([&] { f.walksplats(); }), 0);
}

TEST(PopUp, DrawnAHundredAndOneTimesInPlace)
{
    Field f;
    points_tag::Create(f.game, 200, 150, 4);
    const points_tag& p = *f.game.pointslist.front();
    EXPECT_EQ(p.frame, 4);
    EXPECT_EQ(p.alpha, 1);
    int updates = 0;
    // The limit of 200 ends the loop with a failed count if a pop-up stays for good.
    while (!f.game.pointslist.empty() && updates < 200) {
        f.walkpoints();
        ++updates;
    }
    EXPECT_EQ(updates, 101);
}

TEST(Particle, CreateMakesCountBitsWithScalesBetweenPointOneAndTheLargest)
{
    struct Case {
        int count;
        float largest, lo, hi;
    };
    // A largest scale below 0.1 turns the range round, giving 0.05 to 0.1; counts of zero or less
    // make nothing.
    const Case table[] = {{0, 0.5f, 0, 0}, {-3, 0.5f, 0, 0}, {200, 0.05f, 0.05f, 0.1f}, {200, 0.4f, 0.1f, 0.4f}};
    for (const Case& c : table) {
        Field f;
        particle_tag::Create(f.game, 100, 200, 1, c.largest, c.count);
        EXPECT_EQ(f.game.particlelist.size(), std::size_t(std::max(c.count, 0)));
        f.game.particlelist.each([&](const particle_tag& p) {
            EXPECT_TRUE(p.scale >= c.lo && p.scale < c.hi) << c.largest << ": " << p.scale;
            EXPECT_TRUE(p.rotation >= 0 && p.rotation < 360);
            EXPECT_TRUE(p.xstp >= -2.5f && p.xstp < 2.5f);
            EXPECT_TRUE(p.ystp >= -2.5f && p.ystp < 0);
            EXPECT_EQ(p.x, 100);
            EXPECT_EQ(p.y, 200);
            EXPECT_EQ(p.frame, 1);
            EXPECT_EQ(p.alpha, 1);
        });
    }
}

TEST(Particle, MovesThenFallsFasterUnderJitteryGravity)
{
    Field f;
    particle_tag::Create(f.game, 300, 200, 0, 0.5f, 1);
    particle_tag& p = *f.game.particlelist.front();
    p.xstp = 1.25f;
    p.ystp = -2.3f;
    p.rotation = 10;
    f.walkparticles();
    EXPECT_EQ(p.x, 301.25f);
    // The full -2.3 is applied, so gravity changes the speed only after the move.
    EXPECT_EQ(p.y, 200 - 2.3f);
    EXPECT_EQ(p.rotation, 25);
    EXPECT_EQ(p.alpha, 1 - 0.001f);
    // Gravity is summed in double precision and only then rounded; summing in
    // single precision would differ now and then.
    p.y = -1e6f;
    // So high up, the particle cannot reach the bottom in 300 updates, and its alpha stays near
    // 0.7, so p remains valid.
    for (int update = 0; update < 300; ++update) {
        // A copy of the generator foretells the next number without using it up for the walk.
        Random next = f.game.rng;
        float ystp = float(double(p.ystp) + next.rnddouble(0.01, 0.1));
        f.walkparticles();
        ASSERT_EQ(p.ystp, ystp) << update;
    }
}

TEST(Particle, LeavesBelowTheScreenOrFadedOut)
{
    struct Case {
        float y, ystp, alpha;
        bool gone;
    };
    // 479 + 1.5 passes 480; an alpha of 0.001 loses 0.001 and is spent, while 0.002 has some left.
    const Case table[] = {
        {479, 1.5f, 1, true}, {470, 1.5f, 1, false}, {200, 0, 0.001f, true}, {200, 0, 0.002f, false},
    };
    for (const Case& c : table) {
        Field f;
        particle_tag::Create(f.game, 300, c.y, 0, 0.5f, 1);
        particle_tag& p = *f.game.particlelist.front();
        p.ystp = c.ystp;
        p.alpha = c.alpha;
        f.walkparticles();
        EXPECT_EQ(f.game.particlelist.empty(), c.gone) << c.y << " " << c.alpha;
    }
}
