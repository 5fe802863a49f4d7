// Whole waves played through the main loop on the headless platform by a
// scripted player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>

#include "tests/support.h"

namespace {

// The pilot keeps the ship at the bottom of its box, under the diving bee it
// means to shoot, and steps aside from whatever would touch it in the next
// few frames. It moves through the pointer, as a player would, and fires by
// clicking.
class Pilot {
public:
    static constexpr int shipy = 460;

    // Before each pass of play.
    void steer(Play& p) const
    {
        const Game& g = p.game;
        const starbee_tag* target = choosetarget(g);
        float aim = target ? intercept(*target) : 320;
        int x = safestnear(g, aim);
        p.sys.input.movemouse(x, shipy);
        if (target && std::abs(float(x) - aim) < 12)
            p.click();
    }

private:
    // The lowest diving bee still above the ship's reach.
    static const starbee_tag* choosetarget(const Game& g)
    {
        const starbee_tag* best = nullptr;
        g.beelist.each([&](const starbee_tag& b) {
            if (b.btype == 0 && b.y > 20 && b.y < 380 && b.x > 80 && b.x < 560 && (!best || b.y > best->y))
                best = &b;
        });
        return best;
    }

    // Where the bee will be when a bolt fired now, climbing 8 a frame, meets it.
    static float intercept(const starbee_tag& b)
    {
        double heading = b.rotation * std::numbers::pi / 180;
        bool diving = b.rotation > 179 && b.rotation < 181;
        double vx = diving ? 0 : b.speed * std::sin(heading);
        double vy = diving ? b.speed + 4 : -b.speed * std::cos(heading);
        double t = (shipy - b.y) / (8 + vy);
        return float(b.x + vx * std::max(t, 0.0));
    }

    static bool safe(const Game& g, int x)
    {
        bool safe = true;
        for (int k = 1; k <= 6; ++k) {
            g.beeshotlist.each([&](const beeshot_tag& s) {
                float sx = s.x + s.xstp * k, sy = s.y + 5.0f * k;
                if (std::abs(sx - x) < 26 && std::abs(sy - shipy) < 36)
                    safe = false;
            });
            g.beelist.each([&](const starbee_tag& b) {
                float reach = float((b.speed + 4) * k);
                if (b.btype == 0 && std::abs(b.x - x) < 26 + reach && std::abs(b.y + reach - shipy) < 38 + reach)
                    safe = false;
            });
        }
        return safe;
    }

    static int safestnear(const Game& g, float aim)
    {
        int want = std::clamp(int(aim), 95, 545);
        for (int d = 0; d <= 450; ++d)
            for (int x : {want - d, want + d})
                if (x >= 95 && x <= 545 && safe(g, x))
                    return x;
        return g.player.x;
    }
};

void toplay(Play& p)
{
    p.startup();
    p.click();
    p.passes(268);
    ASSERT_EQ(p.game.inplay, 1);
}

// Plays until the wave ends or the ship is lost; false if neither came in time.
bool playwave(Play& p, const Pilot& pilot, const std::function<void()>& alsoeachpass = [] {})
{
    for (int pass = 0; pass < 20000 && p.game.inplay; ++pass) {
        alsoeachpass();
        pilot.steer(p);
        p.passes(1);
    }
    return !p.game.inplay;
}

} // namespace

TEST(Wave, AScriptedPlayerClearsTheFirstWaveAndFliesOffWithTheBonus)
{
    Play p;
    toplay(p);
    ASSERT_TRUE(playwave(p, Pilot{}));
    ASSERT_EQ(p.game.gameover, 0) << "the pilot was shot down";
    ASSERT_EQ(p.game.waveover, 1);
    EXPECT_EQ(p.started("bhit.ogg"), 10); // ten diving bees, the quota
    EXPECT_EQ(p.started("flyaway.ogg"), 1);
    EXPECT_TRUE(p.game.beelist.empty());
    int score = p.game.player.score;
    int pass = 0;
    while (!p.game.getready && pass < 400) {
        p.passes(1);
        ++pass;
    }
    EXPECT_EQ(p.game.getready, 1);
    EXPECT_EQ(p.started("endwave.ogg"), 1);
    EXPECT_EQ(p.game.player.score, score + 2000);
    EXPECT_EQ(p.game.player.wave, 2);
    EXPECT_EQ(p.game.wavetype, 1);
    EXPECT_EQ(p.game.wavequota, 20);
}

TEST(Wave, EndsEvenWhenItsFirstTenRingsAreAllShotToPieces)
{
    Play p;
    toplay(p);
    // A gunner no ship could be: a bolt under every bee of rings 1 to 10, so
    // that not one of them closes. Each gives its place in the wave back, and
    // the rings after them close and are fought as usual.
    int ringsatringeleven = -1, closedbeforeringeleven = -1;
    auto breakrings = [&] {
        if (p.game.spawnidx == 11 && ringsatringeleven < 0) {
            ringsatringeleven = p.game.ringcount;
            closedbeforeringeleven = p.started("lswarm.ogg");
        }
        p.game.beelist.each([&](const starbee_tag& b) {
            if (b.btype == 2 && b.spawnid >= 1 && b.spawnid <= 10 && b.y >= 12)
                lazershot_tag::Create(p.game, 0, int(b.x), int(b.y) + 8);
        });
    };
    ASSERT_TRUE(playwave(p, Pilot{}, breakrings));
    EXPECT_EQ(p.game.gameover, 0) << "the pilot was shot down";
    EXPECT_EQ(p.game.waveover, 1);
    EXPECT_EQ(closedbeforeringeleven, 0);
    EXPECT_EQ(ringsatringeleven, 1); // ring 11 alone counts
    EXPECT_GE(p.started("bhit1.ogg"), 80);
    EXPECT_EQ(p.started("bhit.ogg"), 10);
}
