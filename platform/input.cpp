#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/render.h"

namespace plat {

namespace {

// A code outside the table is a key or button the game never asks about: the
// backend may still send it, and it is dropped here.
template <typename Array>
bool inrange(const Array& a, int code)
{
    return code >= 0 && size_t(code) < a.size();
}

template <typename Array>
int takehits(Array& counts, int code)
{
    if (!inrange(counts, code))
        return 0;
    return std::exchange(counts[size_t(code)], 0);
}

template <typename Counts, typename Held>
void press(Counts& counts, Held& held, int code)
{
    if (!inrange(counts, code))
        return;
    counts[size_t(code)] += 1;
    held[size_t(code)] = true;
}

template <typename Held>
void release(Held& held, int code)
{
    if (inrange(held, code))
        held[size_t(code)] = false;
}

template <typename Held>
bool isheld(const Held& held, int code)
{
    return inrange(held, code) && held[size_t(code)];
}

// Full travel of a stick is 32767 either way; the one extra step at the
// negative end (-32768) would be -1.00003, and the game steers only on
// exactly -1 or 1, so it is clamped.
float axisvalue(int raw)
{
    return std::clamp(float(raw) / 32767.0f, -1.0f, 1.0f);
}

// Moves a pointer coordinate by a relative step. The fraction that does not
// make a whole pixel is kept for the next step, so slow motion still moves
// the pointer; against an edge it is dropped, so moving back is immediate.
void step(int& pos, float& frac, float delta, int size)
{
    frac += delta;
    const float whole = std::trunc(frac);
    frac -= whole;
    const float moved = float(pos) + whole;
    const float kept = std::clamp(moved, 0.0f, float(size - 1));
    if (kept != moved)
        frac = 0;
    pos = int(kept);
}

} // namespace

int Input::keyhits(int vk) { return takehits(keycount, vk); }
bool Input::keydown(int vk) const { return isheld(keyheld, vk); }
int Input::mousehits(int button) { return takehits(mousecount, button); }
bool Input::mousedown(int button) const { return isheld(mouseheld, button); }
int Input::joyhits(int button) { return takehits(joycount, button); }

void Input::movemouse(int x, int y)
{
    pointerx = std::clamp(x, 0, screenwidth - 1);
    pointery = std::clamp(y, 0, screenheight - 1);
    fracx = fracy = 0;
}

void Input::flushkeys()
{
    keycount.fill(0);
    keyheld.fill(false);
}

void Input::flushmouse()
{
    mousecount.fill(0);
    mouseheld.fill(false);
}

void Input::presskey(int vk) { press(keycount, keyheld, vk); }
void Input::releasekey(int vk) { release(keyheld, vk); }
void Input::pressmouse(int button) { press(mousecount, mouseheld, button); }
void Input::releasemouse(int button) { release(mouseheld, button); }

void Input::movemouseby(float dx, float dy)
{
    step(pointerx, fracx, dx, screenwidth);
    step(pointery, fracy, dy, screenheight);
}

void Input::pressjoy(int button)
{
    if (inrange(joycount, button))
        joycount[size_t(button)] += 1;
}

// The game asks only for joystick presses, never whether a button is held.
void Input::releasejoy(int) {}

void Input::setjoyaxes(int rawx, int rawy) { setjoyaxesf(axisvalue(rawx), axisvalue(rawy)); }

void Input::setjoyaxesf(float x, float y)
{
    axisx = x;
    axisy = y;
}

void Input::joydetached()
{
    setjoyaxesf(0, 0);
    joycount.fill(0);
}

} // namespace plat
