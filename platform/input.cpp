#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/bytes.h"
#include "platform/render/render.h"
#include "platform/tape.h"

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
bool Input::keywaiting(int vk) const { return inrange(keycount, vk) && keycount[size_t(vk)] > 0; }
bool Input::joywaiting(int button) const { return inrange(joycount, button) && joycount[size_t(button)] > 0; }

void Input::movemouse(int x, int y)
{
    pointerx = std::clamp(x, 0, screenwidth - 1);
    pointery = std::clamp(y, 0, screenheight - 1);
    fracx = fracy = 0;
}

void Input::flushkeys()
{
    if (tape)
        tape->heard(Heard::flushkeys, 0);
    keycount.fill(0);
    keyheld.fill(false);
}

void Input::flushmouse()
{
    if (tape)
        tape->heard(Heard::flushmouse, 0);
    mousecount.fill(0);
    mouseheld.fill(false);
}

void Input::presskey(int vk)
{
    if (tape && inrange(keycount, vk))
        tape->heard(Heard::keydown, vk);
    press(keycount, keyheld, vk);
}

void Input::releasekey(int vk)
{
    if (tape && inrange(keyheld, vk))
        tape->heard(Heard::keyup, vk);
    release(keyheld, vk);
}

void Input::pressmouse(int button)
{
    if (tape && inrange(mousecount, button))
        tape->heard(Heard::mousedown, button);
    press(mousecount, mouseheld, button);
}

void Input::releasemouse(int button)
{
    if (tape && inrange(mouseheld, button))
        tape->heard(Heard::mouseup, button);
    release(mouseheld, button);
}

void Input::movemouseby(float dx, float dy)
{
    step(pointerx, fracx, dx, screenwidth);
    step(pointery, fracy, dy, screenheight);
}

void Input::pressjoy(int button)
{
    if (!inrange(joycount, button))
        return;
    if (tape)
        tape->heard(Heard::joydown, button);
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
    if (tape)
        tape->heard(Heard::joydetached, 0);
    setjoyaxesf(0, 0);
    joycount.fill(0);
}

namespace {

// A press count far beyond what a person can make between two queries.
constexpr std::int64_t mostpresses = 1000000;

template <typename Counts, typename Held>
void savebuttons(ByteWriter& out, const Counts& counts, const Held& held)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        n += counts[i] != 0 || held[i];
    out.varint(n);
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0 || held[i]) {
            out.u8(unsigned(i));
            out.varint(std::uint64_t(counts[i]));
            out.u8(held[i]);
        }
}

template <typename Counts, typename Held>
void loadbuttons(ByteReader& in, Counts& counts, Held& held)
{
    const auto n = in.within(std::int64_t(in.varint()), 0, std::int64_t(counts.size()));
    for (std::int64_t k = 0; k < n && in.ok(); ++k) {
        const auto i = std::size_t(in.within(in.u8(), 0, std::int64_t(counts.size()) - 1));
        counts[i] = int(in.within(std::int64_t(in.varint()), 0, mostpresses));
        held[i] = in.within(in.u8(), 0, 1) != 0;
    }
}

bool between(float v, float lo, float hi)
{
    return v >= lo && v <= hi; // false for NaN
}

} // namespace

// The pointer, its fractions, the axes, then only the keys and buttons that
// are held or have presses waiting.
void Input::save(ByteWriter& out) const
{
    out.u16(unsigned(pointerx));
    out.u16(unsigned(pointery));
    out.f32(fracx);
    out.f32(fracy);
    out.f32(axisx);
    out.f32(axisy);
    savebuttons(out, keycount, keyheld);
    savebuttons(out, mousecount, mouseheld);
    std::array<bool, 32> noneheld{};
    savebuttons(out, joycount, noneheld);
}

void Input::load(ByteReader& in)
{
    Tape* const keep = tape;
    *this = Input{};
    tape = keep;
    pointerx = int(in.within(in.u16(), 0, screenwidth - 1));
    pointery = int(in.within(in.u16(), 0, screenheight - 1));
    fracx = in.f32();
    fracy = in.f32();
    axisx = in.f32();
    axisy = in.f32();
    if (!between(fracx, -1, 1) || !between(fracy, -1, 1) || !between(axisx, -1, 1) || !between(axisy, -1, 1))
        in.fail();
    loadbuttons(in, keycount, keyheld);
    loadbuttons(in, mousecount, mouseheld);
    std::array<bool, 32> held{};
    loadbuttons(in, joycount, held);
    if (std::find(held.begin(), held.end(), true) != held.end())
        in.fail(); // no joystick button is ever held
}

} // namespace plat
