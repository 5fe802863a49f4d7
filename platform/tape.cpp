#include "platform/tape.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace plat {

namespace {

namespace op {
constexpr unsigned pointer = 0, pointerfrac = 1, keydown = 2, keyup = 3, mousedown = 4, mouseup = 5, joydown = 6,
                   axes = 7, joydetached = 8, flushkeys = 9, flushmouse = 10, suspendon = 11, suspendoff = 12,
                   close = 13, leftdown = 14, leftup = 15, last = leftup;
constexpr unsigned small = 16;  // the one-byte pointer record
constexpr unsigned medium = 17; // the two-byte one
} // namespace op

// The short pointer records come a frame after the record before (present,
// suspended, closerequested) and leave no fraction: a hand on the mouse.
constexpr std::int64_t shortadvance = 3;
// One byte moves the pointer up to 5 pixels each way, two bytes up to 20.
constexpr int smallreach = 5, mediumreach = 20;
constexpr unsigned smallcount = (2 * smallreach + 1) * (2 * smallreach + 1); // 121: bytes 0x00..0x78
constexpr unsigned mediumfirst = smallcount;                                  // 0x79..0x7f, then a byte
constexpr unsigned mediumcount = (2 * mediumreach + 1) * (2 * mediumreach + 1); // 1681 of the 7 * 256

constexpr unsigned opof(Heard what)
{
    switch (what) {
    case Heard::keydown: return op::keydown;
    case Heard::keyup: return op::keyup;
    case Heard::mousedown: return op::mousedown;
    case Heard::mouseup: return op::mouseup;
    case Heard::joydown: return op::joydown;
    case Heard::joydetached: return op::joydetached;
    case Heard::flushkeys: return op::flushkeys;
    case Heard::flushmouse: return op::flushmouse;
    }
    return op::last;
}

// Of each op's code: the key codes, mouse buttons and joystick buttons Input keeps.
constexpr int codelimit(unsigned o)
{
    switch (o) {
    case op::keydown:
    case op::keyup: return 256;
    case op::mousedown:
    case op::mouseup: return 4;
    case op::joydown: return 32;
    default: return 0;
    }
}

bool within(float v, float lo, float hi)
{
    return v >= lo && v <= hi; // false for NaN
}

std::uint64_t rotl(std::uint64_t v, int n)
{
    return v << n | v >> (64 - n);
}

// Two pixels side by side as one word, the first in the low half: where the
// machine keeps words low half first, as every machine the game runs on
// does, that is a single load.
std::uint64_t pixelpair(const Pixel* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 32;
}

// The finaliser of SplitMix64: every bit of the input moves every bit out.
std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

int Tape::nexthashed() const
{
    return int(framecount % checkpointevery) * hashedrows;
}

// The rows of the next two frames' hashes: a frame that the game draws
// without clearing the screen first (the pause screen's) starts from what
// this one left in its rows. Where the bands wrap round, every row.
void Tape::drawnexthashed()
{
    const int top = nexthashed(), bottom = top + 2 * hashedrows;
    sys.gfx.drawonly(bottom <= screenheight ? top : 0, bottom <= screenheight ? bottom : screenheight);
}

void Tape::record()
{
    stop();
    rewind();
    mode = Mode::recording;
    stream.clear();
    lastrecord = 0;
    wassuspended = false;
    sys.input.tape = this;
}

void Tape::play(TapeFeed& source)
{
    stop();
    rewind();
    mode = Mode::playing;
    feed = &source;
    reader = ByteReader(source.stream());
    readfrom = 0;
    next = Record{};
    hasnext = read(reader, next);
    suspendedpolls = 0;
    differs = -1;
    compared = 0;
    beyond = viewerleft = answersuspended = answerclose = false;
    viewerkeys = {};
}

void Tape::stop()
{
    if (sys.input.tape == this)
        sys.input.tape = nullptr;
    mode = Mode::idle;
    listening = false;
    watching = nullptr;
    feed = nullptr;
}

void Tape::rewind()
{
    callcount = framecount = 0;
    framehash = 0;
    kept.clear();
}

void Tape::present()
{
    switch (mode) {
    case Mode::idle: sys.present(); return;
    case Mode::recording:
        hashframe();
        before();
        sys.present();
        after();
        break;
    case Mode::playing: {
        hashframe();
        compare();
        if (drawonlyhashed)
            drawnexthashed();
        const Input asleft = beforeplay();
        if (framecount > feed->frames())
            beyond = true;
        if (watching)
            watching->show(*this);
        else
            sys.present();
        afterplay(asleft);
        break;
    }
    }
    callcount += 1;
}

bool Tape::suspended()
{
    bool answer = false;
    switch (mode) {
    case Mode::idle: return sys.suspended();
    case Mode::recording:
        before();
        answer = sys.suspended();
        after();
        if (answer != wassuspended)
            header(answer ? op::suspendon : op::suspendoff);
        wassuspended = answer;
        break;
    case Mode::playing: {
        const Input asleft = beforeplay();
        sys.suspended(); // keeps the window's events coming; the recorded answer counts
        afterplay(asleft);
        answer = answersuspended && !viewerleft && !beyond;
        suspendedpolls += answer;
        break;
    }
    }
    callcount += 1;
    return answer;
}

bool Tape::closerequested()
{
    bool answer = false;
    switch (mode) {
    case Mode::idle: return sys.closerequested();
    case Mode::recording:
        before();
        answer = sys.closerequested();
        after();
        if (answer)
            header(op::close);
        break;
    case Mode::playing: {
        const Input asleft = beforeplay();
        viewerleft = sys.closerequested() || viewerleft;
        answerclose = false;
        afterplay(asleft);
        answer = answerclose || viewerleft || beyond;
        break;
    }
    }
    callcount += 1;
    return answer;
}

Tape::Pointer Tape::pointer() const
{
    const Input& in = sys.input;
    return {in.pointerx, in.pointery, in.fracx, in.fracy};
}

// Eight rows of the frame, four lanes at a time so that the multiplies
// overlap: a few microseconds a frame.
void Tape::hashframe()
{
    const Pixel* p = sys.gfx.rows(nexthashed(), hashedrows);
    std::uint64_t lane[4] = {1, 2, 3, 4};
    constexpr int words = hashedrows * screenwidth / 2;
    for (int i = 0; i < words; i += 4)
        for (int j = 0; j < 4; ++j) {
            const std::uint64_t w = pixelpair(p + 2 * (i + j));
            lane[j] = rotl(lane[j] ^ w, 29) * 0x9e3779b97f4a7c15ull;
        }
    std::uint64_t h = framehash;
    for (std::uint64_t l : lane)
        h = mix(h ^ l);
    framehash = mix(h + std::uint64_t(framecount));
    framecount += 1;
    if (framecount % checkpointevery == 0)
        kept.push_back(framehash);
}

void Tape::before()
{
    pointerbefore = pointer();
    axisxbefore = sys.input.axisx;
    axisybefore = sys.input.axisy;
    events.clear();
    listening = true;
}

void Tape::after()
{
    listening = false;
    const Pointer now = pointer();
    if (!(now == pointerbefore)) {
        const int dx = now.x - pointerbefore.x, dy = now.y - pointerbefore.y;
        const bool whole = now.fracx == 0 && now.fracy == 0;
        const bool inreach = std::abs(dx) <= mediumreach && std::abs(dy) <= mediumreach;
        if (whole && callcount - lastrecord == shortadvance && inreach) {
            if (std::abs(dx) <= smallreach && std::abs(dy) <= smallreach) {
                stream.push_back(std::uint8_t((dx + smallreach) * (2 * smallreach + 1) + dy + smallreach));
            } else {
                const unsigned v = unsigned((dx + mediumreach) * (2 * mediumreach + 1) + dy + mediumreach);
                stream.push_back(std::uint8_t(mediumfirst + v / 256));
                stream.push_back(std::uint8_t(v % 256));
            }
            lastrecord = callcount;
        } else {
            ByteWriter out(stream);
            header(whole ? op::pointer : op::pointerfrac);
            out.signedint(dx);
            out.signedint(dy);
            if (!whole) {
                out.f32(now.fracx);
                out.f32(now.fracy);
            }
        }
    }
    for (const Event& e : events) {
        unsigned o = opof(e.what);
        // The fire button, clicked many times a second, in one byte.
        if ((o == op::mousedown || o == op::mouseup) && e.code == 1)
            o = o == op::mousedown ? op::leftdown : op::leftup;
        header(o);
        if (codelimit(o))
            stream.push_back(std::uint8_t(e.code));
    }
    const Input& in = sys.input;
    if (floatbits(in.axisx) != floatbits(axisxbefore) || floatbits(in.axisy) != floatbits(axisybefore)) {
        header(op::axes);
        ByteWriter out(stream);
        out.f32(in.axisx);
        out.f32(in.axisy);
    }
}

void Tape::header(unsigned o)
{
    const std::int64_t advance = callcount - lastrecord;
    lastrecord = callcount;
    ByteWriter out(stream);
    out.u8(0x80 | o << 3 | unsigned(std::min<std::int64_t>(advance, 7)));
    if (advance >= 7)
        out.varint(std::uint64_t(advance - 7));
}

// The backend's events of this call went into the input; the game is to see
// the recorded ones instead, so the input is put back as the game left it.
// An Esc the viewer pressed during the call is looked for first.
Input Tape::beforeplay()
{
    if (!holds(callcount))
        beyond = true;
    return sys.input;
}

// Whether the records of `call` have come, waiting for more while they may.
bool Tape::holds(std::int64_t call)
{
    while (call >= feed->calls() && !feed->ended())
        if (!takemore())
            return false;
    return call < feed->calls();
}

// The feed's stream may have moved in memory as it grew: reading goes on
// from the same place in it.
bool Tape::takemore()
{
    const std::size_t at = readfrom + reader.position();
    if (!feed->more())
        return false;
    reader = ByteReader(feed->stream().subspan(at));
    readfrom = at;
    if (!hasnext)
        hasnext = read(reader, next);
    compare();
    return true;
}

// The kept hashes both hold, then, once the recording has ended, how far
// the game went and where it ended.
void Tape::compare()
{
    if (differs >= 0)
        return;
    const auto theirs = feed->kept();
    for (; compared < kept.size() && compared < theirs.size(); ++compared)
        if (kept[compared] != theirs[compared]) {
            differs = std::int64_t(compared) * checkpointevery;
            return;
        }
    if (!feed->ended())
        return;
    if (kept.size() > theirs.size())
        differs = std::int64_t(theirs.size()) * checkpointevery;
    else if (framecount > feed->frames() || (framecount == feed->frames() && framehash != feed->hash()))
        differs = std::int64_t(kept.size()) * checkpointevery;
}

void Tape::afterplay(const Input& asleft)
{
    takeviewer(asleft);
    sys.input = asleft;
    while (hasnext && next.call == callcount) {
        apply(next);
        hasnext = read(reader, next);
    }
}

void Tape::takeviewer(const Input& asleft)
{
    if (sys.input.keycount[key::escape] > asleft.keycount[key::escape])
        viewerleft = true;
    if (!watching)
        return;
    for (std::size_t k = 0; k < viewerkeys.size(); ++k)
        viewerkeys[k] += std::max(0, sys.input.keycount[k] - asleft.keycount[k]);
}

int Tape::viewerhits(int vk)
{
    return vk >= 0 && std::size_t(vk) < viewerkeys.size() ? std::exchange(viewerkeys[std::size_t(vk)], 0) : 0;
}

void Tape::hold()
{
    const Input asleft = sys.input;
    sys.present();
    viewerleft = sys.closerequested() || viewerleft;
    takeviewer(asleft);
    sys.input = asleft;
}

void Tape::apply(const Record& r)
{
    Input& in = sys.input;
    switch (r.op) {
    case op::small:
    case op::medium:
    case op::pointer:
    case op::pointerfrac:
        in.pointerx = std::clamp(in.pointerx + r.dx, 0, screenwidth - 1);
        in.pointery = std::clamp(in.pointery + r.dy, 0, screenheight - 1);
        in.fracx = r.x;
        in.fracy = r.y;
        break;
    case op::keydown: in.presskey(r.code); break;
    case op::keyup: in.releasekey(r.code); break;
    case op::mousedown: in.pressmouse(r.code); break;
    case op::mouseup: in.releasemouse(r.code); break;
    case op::leftdown: in.pressmouse(1); break;
    case op::leftup: in.releasemouse(1); break;
    case op::joydown: in.pressjoy(r.code); break;
    case op::axes: in.setjoyaxesf(r.x, r.y); break;
    case op::joydetached: in.joydetached(); break;
    case op::flushkeys: in.flushkeys(); break;
    case op::flushmouse: in.flushmouse(); break;
    case op::suspendon: answersuspended = true; break;
    case op::suspendoff: answersuspended = false; break;
    case op::close: answerclose = true; break;
    }
}

// Reads the record after `r` (whose call it counts from) into `r`; false at
// the end of the stream or on a record that is not whole or out of range.
bool Tape::read(ByteReader& in, Record& r)
{
    if (in.atend() || !in.ok())
        return false;
    const unsigned h = in.u8();
    const std::int64_t previous = r.call;
    r = Record{};
    if (h < smallcount) {
        r.call = previous + shortadvance;
        r.op = op::small;
        r.dx = int(h / (2 * smallreach + 1)) - smallreach;
        r.dy = int(h % (2 * smallreach + 1)) - smallreach;
        return true;
    }
    if (h < 0x80) {
        const unsigned v = (h - mediumfirst) * 256 + in.u8();
        r.call = previous + shortadvance;
        r.op = op::medium;
        r.dx = int(v / (2 * mediumreach + 1)) - mediumreach;
        r.dy = int(v % (2 * mediumreach + 1)) - mediumreach;
        return in.ok() && v < mediumcount;
    }
    r.op = h >> 3 & 0x0f;
    std::int64_t advance = h & 7;
    if (advance == 7)
        advance += in.within(std::int64_t(in.varint()), 0, std::int64_t(1) << 40);
    r.call = previous + advance;
    switch (r.op) {
    case op::pointer:
    case op::pointerfrac:
        r.dx = int(in.within(in.signedint(), -(screenwidth - 1), screenwidth - 1));
        r.dy = int(in.within(in.signedint(), -(screenheight - 1), screenheight - 1));
        if (r.op == op::pointerfrac) {
            r.x = in.f32();
            r.y = in.f32();
            if (!within(r.x, -1, 1) || !within(r.y, -1, 1))
                in.fail();
        }
        break;
    case op::axes:
        r.x = in.f32();
        r.y = in.f32();
        if (!within(r.x, -1, 1) || !within(r.y, -1, 1))
            in.fail();
        break;
    default:
        if (codelimit(r.op))
            r.code = int(in.within(in.u8(), 0, codelimit(r.op) - 1));
        break;
    }
    return in.ok();
}

bool Tape::wellformed(std::span<const std::uint8_t> s, std::int64_t calls)
{
    std::int64_t last = 0;
    return wellformed(s, 0, calls, last);
}

bool Tape::wellformed(std::span<const std::uint8_t> piece, std::int64_t first, std::int64_t calls, std::int64_t& last)
{
    ByteReader in(piece);
    Record r;
    r.call = last;
    while (!in.atend()) {
        if (!read(in, r) || r.call < first || r.call >= calls)
            return false;
    }
    last = r.call;
    return true;
}

} // namespace plat
