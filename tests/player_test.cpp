// The ship, its controls and its laser shots, and the joystick steering.
#include <gtest/gtest.h>

#include "tests/support.h"

using namespace plat::key;

namespace {

// Ends with the ship at its starting place, 320, 400, which several tests below take for granted.
void toplay(Play& p)
{
    p.startup();
    p.click();
    p.passes(268); // the last get-ready pass, then the first of play
    ASSERT_EQ(p.game.inplay, 1);
}

// Draws the ship at the game's scale of 0.9 by 0.7 and returns the share of it found on the
// screen. The tests ask for more than 0.95 and not for an exact match.
double shipshows(const Play& p, int x, int y, int frame)
{
    return drawnshare(p.sys.gfx, [&](plat::Renderer& r) {
        r.setscale(0.9f, 0.7f);
        r.drawimage(p.game.shipimage, float(x), float(y), frame);
    });
}

// Counts the entries whose tracer is 0, the shots themselves. The tracers they leave behind are in
// the same list and would inflate the count.
int mainshots(const Play& p)
{
    int n = 0;
    p.game.lazershotlist.each([&](const lazershot_tag& s) { n += s.tracer == 0; });
    return n;
}

} // namespace

TEST(Ship, SitsStillOnTheTitleScreenAndTakesNoInput)
{
    Play p;
    p.startup();
    p.sys.input.movemouse(100, 300);
    p.key(lcontrol);
    p.passes(3);
    EXPECT_EQ(p.game.player.x, 320);
    EXPECT_EQ(p.game.player.y, 400);
    EXPECT_TRUE(p.game.lazershotlist.empty());
    EXPECT_GT(shipshows(p, 320, 400, p.game.player.frame), 0.95);
}

TEST(Ship, FollowsThePointerAndIsDrawnAFrameLater)
{
    Play p;
    toplay(p);
    p.sys.input.movemouse(200, 350);
    p.passes(1);
    EXPECT_EQ(p.game.player.x, 200);
    EXPECT_EQ(p.game.player.y, 350);
    // The position has changed already, but this pass drew the ship before moving it, so the
    // screen still shows the old place.
    EXPECT_GT(shipshows(p, 320, 400, p.game.player.frame), 0.95);
    p.passes(1);
    EXPECT_GT(shipshows(p, 200, 350, p.game.player.frame), 0.95);
}

TEST(Ship, ExhaustCyclesThroughFourFrames)
{
    Play p;
    p.startup();
    std::vector<int> frames;
    for (int i = 0; i < 6; ++i) {
        p.passes(1);
        frames.push_back(p.game.player.frame);
    }
    // Compares neighbours only, so the cycle may begin at any frame; after 3 comes 0.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(frames[i], (frames[i - 1] + 1) % 4);
}

TEST(Ship, StaysInsideItsBox)
{
    struct Case {
        int px, py, x, y;
    };
    // The box runs from 95 to 545 across and from 280 to 460 down. The rows try a point beyond
    // each of two opposite corners, those corners themselves, which must stay as they are, and a
    // point inside.
    for (Case c : {Case{10, 10, 95, 280}, Case{630, 470, 545, 460}, Case{95, 280, 95, 280}, Case{545, 460, 545, 460},
                   Case{300, 300, 300, 300}}) {
        Play p;
        toplay(p);
        p.sys.input.movemouse(c.px, c.py);
        p.passes(1);
        EXPECT_EQ(p.game.player.x, c.x) << c.px << "," << c.py;
        EXPECT_EQ(p.game.player.y, c.y);
        // The pointer is pulled back to the edge as well, so moving it inwards again acts at once,
        // with no distance outside the box to make up first.
        EXPECT_EQ(p.sys.input.mousex(), c.x);
        EXPECT_EQ(p.sys.input.mousey(), c.y);
    }
}

TEST(Ship, FiresOneShotPerPressAtMostEveryEightFrames)
{
    Play p;
    toplay(p);
    // Counting passes from here, the first shot leaves in pass 1, the click before pass 4 is lost,
    // and the click before pass 9, eight passes after the shot, fires again.
    p.click();
    p.passes(1);
    EXPECT_EQ(mainshots(p), 1);
    EXPECT_EQ(p.started("shot1.ogg"), 1);
    p.passes(2);
    p.click(); // the gun is still cooling: lost, not queued
    p.passes(1);
    p.passes(4);
    EXPECT_EQ(p.started("shot1.ogg"), 1);
    p.click();
    p.passes(1);
    EXPECT_EQ(p.started("shot1.ogg"), 2);
}

TEST(Ship, HoldingFireShootsOnce)
{
    Play p;
    toplay(p);
    // The button goes down and is never released. Thirty passes are far more than the eight of
    // cooling, so a gun that repeated while held would have fired again.
    p.sys.input.pressmouse(1);
    p.passes(30);
    EXPECT_EQ(p.started("shot1.ogg"), 1);
}

TEST(Ship, AClickAndACtrlPressInOneFrameFireOnceAndCtrlStaysPending)
{
    Play p;
    toplay(p);
    p.click();
    p.key(lcontrol);
    p.passes(1);
    EXPECT_EQ(p.started("shot1.ogg"), 1);
    // The mouse click pays for the shot and the Ctrl hit is not used up, so it is still there to
    // be read in a later frame.
    EXPECT_EQ(p.sys.input.keyhits(lcontrol), 1);
}

TEST(Ship, KeyAndJoystickPressesFromGetReadyActInTheFirstFrameOfPlayMousePressesDoNot)
{
    struct Case {
        const char* what;
        bool fires;
        std::function<void(Play&)> press;
    };
    const Case table[] = {
        {"left ctrl", true, [](Play& p) { p.key(lcontrol); }},
        {"joystick button 0", true, [](Play& p) { p.joybutton(0); }},
        {"left mouse button", false, [](Play& p) { p.click(); }},
    };
    for (const Case& c : table) {
        Play p;
        p.startup();
        p.click();
        // 200 passes and the 67 below make 267, one short of what toplay runs. The press thus
        // falls in get-ready, and the pass after those is the first in which the ship can act on
        // it.
        p.passes(200);
        c.press(p);
        p.passes(67); // the last get-ready pass sets inplay after the ship's update

        ASSERT_EQ(p.game.inplay, 1);
        EXPECT_EQ(p.started("shot1.ogg"), 0) << c.what;
        p.passes(1);
        EXPECT_EQ(p.started("shot1.ogg"), c.fires ? 1 : 0) << c.what;
    }
}

TEST(Ship, HyperspaceShowsTheShipFaintForAHundredFrames)
{
    Play p;
    toplay(p);
    p.key(lalt);
    p.passes(1); // frame N: drawn at full strength, then hyperspace starts
    EXPECT_EQ(p.game.player.hyperctr, 100);
    EXPECT_EQ(p.started("hypersp.ogg"), 1);
    // The counter falls by one a pass: 100 after the first, 1 after these 99. The right click then
    // restarts it in the very pass that would have ended it.
    p.passes(99);
    EXPECT_EQ(p.game.player.hyperctr, 1);
    p.click(2);
    p.passes(1); // frame N+100: the last faint one, and it can start again
    EXPECT_EQ(p.started("hypersp.ogg"), 2);
    EXPECT_EQ(p.game.player.hyperctr, 100);
    EXPECT_EQ(p.game.player.x, 320);
}

TEST(Ship, HyperspaceDrawsAtAFifthOfFullStrength)
{
    Play p;
    toplay(p);
    p.key(lalt);
    p.passes(2);
    EXPECT_LT(shipshows(p, 320, 400, p.game.player.frame), 0.5);
    // Rebuilds the expected pixel by hand: the ship at alpha 0.2 over the background colour. The
    // clear colour has to be the game's own, or the blended values would differ.
    plat::Renderer faint;
    faint.setclscolor(2, 2, 10);
    faint.cls();
    faint.setblend(plat::Blend::alpha);
    faint.setalpha(0.2f);
    faint.setscale(0.9f, 0.7f);
    faint.drawimage(p.game.shipimage, 320, 400, p.game.player.frame);
    EXPECT_EQ(faint.pixel(320, 400), p.sys.gfx.pixel(320, 400));
}

TEST(LaserShot, ClimbsFromFourHundredInFortyNineDrawingsWithFadingTracers)
{
    Play p;
    p.startup();
    lazershot_tag::Create(p.game, 0, 320, 400);
    std::vector<int> mainys;
    std::vector<float> tracer;
    // The first tracer is followed by its height, where it stays and no other
    // tracer is left: its address may be given to a later one once it is gone.
    int firsty = -1;
    // Sixty walks are more than the shot needs. It climbs 8 pixels an update, so 48 steps take it
    // from 400 to 16, which makes 49 drawings.
    for (int frame = 0; frame < 60; ++frame)
        p.game.lazershotlist.walk([&](lazershot_tag& s) {
            // Height and alpha are noted before update, since they are what this frame draws and
            // update may take the shot out of the list.
            if (s.tracer == 0)
                mainys.push_back(s.y);
            else if (firsty < 0 || s.y == firsty) {
                firsty = s.y;
                tracer.push_back(s.alpha);
            }
            s.update(p.game);
        });
    EXPECT_EQ(mainys.size(), 49u);
    EXPECT_EQ(mainys.front(), 400);
    EXPECT_EQ(mainys.back(), 16);
    ASSERT_EQ(tracer.size(), 10u);
    // The tracer loses a tenth a frame, from 1.0 down to 0.1 in its tenth and last drawing. The
    // tolerance allows for rounding in the repeated subtraction.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(tracer[i], 1.0f - 0.1f * i, 1e-5);
    EXPECT_TRUE(p.game.lazershotlist.empty());
}

TEST(LaserShot, ATracerBelowTenIsDrawnOnceAndATracerMadeByTheLastShotIsNotVisited)
{
    Play p;
    p.startup();
    // Made directly as a tracer, at height 5. Higher up on the screen it would fade over ten
    // drawings, but here one update removes it.
    lazershot_tag::Create(p.game, 1, 100, 5);
    int visits = 0;
    p.game.lazershotlist.walk([&](lazershot_tag& s) { ++visits, s.update(p.game); });
    EXPECT_EQ(visits, 1);
    EXPECT_TRUE(p.game.lazershotlist.empty());

    // The main shot is the last of the list when the walk takes it, so the
    // tracer it leaves waits for the next frame.
    lazershot_tag::Create(p.game, 0, 100, 300);
    visits = 0;
    p.game.lazershotlist.walk([&](lazershot_tag& s) { ++visits, s.update(p.game); });
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(p.game.lazershotlist.size(), 2u);
}

TEST(Joystick, SteersSixPixelsAFrameOnlyAtFullTravel)
{
    struct Case {
        float x, y;
        int dx, dy;
    };
    // The axes act separately, so a diagonal moves six pixels on both. A travel of 0.99 moves
    // nothing, which shows that the step does not grow with the stick.
    for (Case c : {Case{1, 0, 6, 0}, Case{-1, 0, -6, 0}, Case{0, 1, 0, 6}, Case{0, -1, 0, -6}, Case{0.99f, -0.99f, 0, 0},
                   Case{1, 1, 6, 6}, Case{-1, -1, -6, -6}}) {
        Play p;
        p.sys.input.movemouse(300, 300);
        p.sys.input.setjoyaxesf(c.x, c.y);
        // The stick moves the pointer, not the ship. The ship follows the pointer in its own
        // update, which is why these checks read the mouse.
        p.game.joymouse();
        EXPECT_EQ(p.sys.input.mousex(), 300 + c.dx) << c.x << "," << c.y;
        EXPECT_EQ(p.sys.input.mousey(), 300 + c.dy) << c.x << "," << c.y;
    }
}

TEST(Joystick, AHeldStickStopsAtTheEdgeOfTheBox)
{
    Play p;
    toplay(p);
    p.sys.input.setjoyaxesf(-1, 0);
    // At six pixels a pass the edge, 225 pixels away, is reached within 38 passes. The remaining
    // ones push against it.
    p.passes(100);
    EXPECT_EQ(p.game.player.x, 95);
}
