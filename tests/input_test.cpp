/*
 * Plays both sides of the input state: the backend's calls put in presses, motion and axis values,
 * and the game's queries read them back. Hit queries empty the count they return, so the order of
 * queries within a test matters, while held state and positions can be read repeatedly. Each case
 * starts from a fresh Input, so no count leaks into the next.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

namespace {

using plat::Input;

// Keys, mouse buttons and joystick buttons count presses the same way; each
// row drives one kind through the backend's calls and the game's query.
struct Kind {
    const char* name;
    void (Input::*press)(int);
    void (Input::*release)(int);
    int (Input::*hits)(int);
    int code;
    // The first code past the end of the table, to be ignored just as -1 is.
    int outofrange;
};

const Kind kinds[] = {
    {"key", &Input::presskey, &Input::releasekey, &Input::keyhits, plat::key::lcontrol, 256},
    {"mouse", &Input::pressmouse, &Input::releasemouse, &Input::mousehits, 2, 4},
    {"joystick", &Input::pressjoy, &Input::releasejoy, &Input::joyhits, 3, 32},
};

TEST(Input, EveryPressSinceTheLastQueryCountsOnce)
{
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Input in;
        (in.*k.press)(k.code);
        (in.*k.release)(k.code);
        (in.*k.press)(k.code);
        (in.*k.press)(k.code);
        // The neighbouring code stays at zero, so a press lands in its own slot alone.
        EXPECT_EQ((in.*k.hits)(k.code - 1), 0);
        // The third press has no release before it and still counts; this query then resets the
        // count to 0.
        EXPECT_EQ((in.*k.hits)(k.code), 3);
        EXPECT_EQ((in.*k.hits)(k.code), 0);
    }
}

TEST(Input, CodesOutsideTheTablesAreIgnored)
{
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Input in;
        for (int code : {-1, k.outofrange, 100000}) {
            (in.*k.press)(code);
            (in.*k.release)(code);
            EXPECT_EQ((in.*k.hits)(code), 0);
        }
    }
    Input in;
    EXPECT_FALSE(in.keydown(-1));
    EXPECT_FALSE(in.mousedown(4));
}

TEST(Input, HeldStateFollowsPressAndReleaseWithoutTouchingTheCount)
{
    Input in;
    in.presskey(plat::key::escape);
    in.pressmouse(1);
    EXPECT_TRUE(in.keydown(plat::key::escape));
    EXPECT_TRUE(in.mousedown(1));
    EXPECT_FALSE(in.mousedown(2));
    in.releasekey(plat::key::escape);
    in.releasemouse(1);
    EXPECT_FALSE(in.keydown(plat::key::escape));
    EXPECT_FALSE(in.mousedown(1));
    EXPECT_EQ(in.keyhits(plat::key::escape), 1);
    EXPECT_EQ(in.mousehits(1), 1);
}

TEST(Input, FlushesDiscardTheirOwnKindAndNeverJoystickHits)
{
    Input in;
    in.presskey(plat::key::space);
    in.pressmouse(1);
    in.pressjoy(0);

    in.flushkeys();
    EXPECT_FALSE(in.keydown(plat::key::space));
    EXPECT_EQ(in.keyhits(plat::key::space), 0);
    EXPECT_TRUE(in.mousedown(1));

    // Pressed again because flushkeys has dropped the first press: flushmouse now has a key count
    // that it must leave alone.
    in.presskey(plat::key::space);
    in.flushmouse();
    EXPECT_FALSE(in.mousedown(1));
    EXPECT_EQ(in.mousehits(1), 0);
    EXPECT_EQ(in.keyhits(plat::key::space), 1);

    EXPECT_EQ(in.joyhits(0), 1);
}

TEST(Input, PointerStartsCentredAndMovesClampedToTheFrame)
{
    Input in;
    EXPECT_EQ(in.mousex(), 320);
    EXPECT_EQ(in.mousey(), 240);

    // The frame is 640 by 480, so the last valid position is 639, 479; each axis is clamped by
    // itself, as -5, 480 becoming 0, 479 shows.
    const struct {
        int x, y, wantx, wanty;
    } cases[] = {{10, 20, 10, 20}, {-5, 480, 0, 479}, {640, -1, 639, 0}, {639, 479, 639, 479}};
    for (const auto& c : cases) {
        in.movemouse(c.x, c.y);
        EXPECT_EQ(in.mousex(), c.wantx) << c.x;
        EXPECT_EQ(in.mousey(), c.wanty) << c.y;
    }
}

TEST(Input, RelativeMotionKeepsFractionsInBothDirections)
{
    Input in;
    for (int i = 0; i < 3; ++i)
        in.movemouseby(0.25f, -0.5f);
    // Whole pixels are taken towards zero and the rest is carried: 0.75 gives no step yet, and
    // -1.5 gives one step up, to 239. The next quarter completes a pixel in x, while y stays at
    // 239.
    EXPECT_EQ(in.mousex(), 320);
    EXPECT_EQ(in.mousey(), 239);
    in.movemouseby(0.25f, 0.25f);
    EXPECT_EQ(in.mousex(), 321);
    EXPECT_EQ(in.mousey(), 239);
}

TEST(Input, RelativeMotionStopsAtTheEdgesAndLeavesThemAtOnce)
{
    Input in;
    // Far beyond the range of an int, so the clamp has to come before any conversion to whole
    // pixels.
    in.movemouseby(-1e10f, 1e10f);
    EXPECT_EQ(in.mousex(), 0);
    EXPECT_EQ(in.mousey(), 479);
    // The overshoot is not remembered: a single pixel back leaves the edge immediately.
    in.movemouseby(1, -1);
    EXPECT_EQ(in.mousex(), 1);
    EXPECT_EQ(in.mousey(), 478);
}

TEST(Input, RawAxesBecomeExactlyMinusOneAndOneAtFullTravel)
{
    const struct {
        int raw;
        float want;
    } cases[] = {{-32768, -1.0f}, {-32767, -1.0f}, {0, 0.0f}, {32767, 1.0f}, {100000, 1.0f}, {-100000, -1.0f}};
    Input in;
    for (const auto& c : cases) {
        // The negated value goes to y, so each row tests both signs; -32768 also gives y 32768,
        // one past full travel, which must still read as 1.
        in.setjoyaxes(c.raw, -c.raw);
        EXPECT_EQ(in.joyx(), c.want) << c.raw;
        EXPECT_EQ(in.joyy(), -c.want) << c.raw;
    }
    // Short of full travel the game does not steer, so it must not read as 1.
    in.setjoyaxes(32766, -32766);
    EXPECT_LT(in.joyx(), 1.0f);
    EXPECT_GT(in.joyy(), -1.0f);
    EXPECT_NEAR(in.joyx(), 1.0f, 1e-4f);
}

TEST(Input, DetachingThePadPutsEveryJoystickQueryAtRest)
{
    Input in;
    in.setjoyaxesf(-1, 1);
    in.pressjoy(0);
    in.pressjoy(3);
    in.joydetached();
    EXPECT_EQ(in.joyx(), 0.0f);
    EXPECT_EQ(in.joyy(), 0.0f);
    EXPECT_EQ(in.joyhits(0), 0);
    EXPECT_EQ(in.joyhits(3), 0);
}

} // namespace
