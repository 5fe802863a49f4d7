#include "game/replayfile.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/bytes.h"
#include "platform/tape.h"

namespace {

constexpr std::uint8_t magic[4] = {'Q', 'B', 'R', 0x1a};
constexpr unsigned formatversion = 1;

// Bounds that no game reaches: a day of frames, a large game's counters.
constexpr std::int64_t mostframes = 60LL * 60 * 60 * 24;
constexpr std::int64_t big = 100000000;
constexpr std::size_t longestbuild = 200;

// One list of the start state's fields, in file order, for writing and for
// reading. Reading checks each against its range.
struct Writing {
    plat::ByteWriter& out;
    void u64(std::uint64_t& v) { out.u64(v); }
    void number(int& v, std::int64_t, std::int64_t) { out.signedint(v); }
    void real(float& v, float, float) { out.f32(v); }
    void input(plat::Input& in) { in.save(out); }
};

struct Reading {
    plat::ByteReader& in;
    void u64(std::uint64_t& v) { v = in.u64(); }
    void number(int& v, std::int64_t lo, std::int64_t hi) { v = int(in.within(in.signedint(), lo, hi)); }
    void real(float& v, float lo, float hi)
    {
        v = in.f32();
        if (!(v >= lo && v <= hi))
            in.fail();
    }
    void input(plat::Input& i) { i.load(in); }
};

template <typename Io>
void transfer(Io& io, StartState& s)
{
    io.u64(s.rng);
    for (int* flag : {&s.titlemode, &s.getready, &s.inplay, &s.waveover, &s.gameover, &s.quitflag, &s.cycledone})
        io.number(*flag, 0, 1);
    io.number(s.wavetype, 0, 2);
    for (int* counter : {&s.wavequota, &s.wavekills, &s.spawndelay, &s.spawnctr, &s.ringcount, &s.phasectr})
        io.number(*counter, -big, big);
    io.number(s.escapes, 0, 3); // the small bees drawn at the bottom of the bonus round
    io.number(s.spawnidx, 0, 150);
    io.real(s.fade, -1, 2);
    io.real(s.musicvolume, 0, 2);
    io.real(s.sfxvolume, 0, 2);
    io.number(s.musiclevel, 0, 10);
    io.number(s.sfxlevel, 0, 10);
    auto& p = s.player;
    for (int* coordinate : {&p.x, &p.y})
        io.number(*coordinate, -big, big);
    io.number(p.frame, 0, 3);
    io.number(p.shotctr, -big, big);
    io.number(p.hyperctr, -big, big);
    io.number(p.dead, 0, 1);
    io.number(p.score, 0, big); // 0 when a game starts; kept well away from overflowing
    io.number(p.hscore, INT32_MIN, INT32_MAX);
    io.number(p.wave, 0, big);
    io.number(p.newhs, 0, 1);
    int count = int(s.stars.size());
    io.number(count, 0, 10000);
    s.stars.resize(size_t(count));
    for (auto& star : s.stars) {
        io.number(star.x, -big, big);
        io.number(star.y, -big, big);
        io.number(star.size, 0, 2);
    }
    io.input(s.input);
}

// Whether the start is what the pass of the click on the title screen leaves
// (startgame(), then the first frame of the get-ready phase), whatever came
// before the click; the reason when it is not. Left free is only what differs
// between real players: the generator, the stars, the high score, the volumes,
// the input, the ship's exhaust frame and the hyperspace of the game before.
std::string notanewgame(const StartState& s)
{
    const auto& p = s.player;
    const struct {
        const char* name;
        int value, lo, hi;
    } fields[] = {
        {"titlemode", s.titlemode, 0, 0},
        {"getready", s.getready, 1, 1},
        {"inplay", s.inplay, 0, 0},
        {"waveover", s.waveover, 0, 0},
        {"gameover", s.gameover, 0, 0},
        {"quitflag", s.quitflag, 0, 0},
        {"cycledone", s.cycledone, 0, 0},
        {"wavetype", s.wavetype, 0, 0},
        {"wavequota", s.wavequota, 10, 10},
        {"wavekills", s.wavekills, 0, 0},
        {"escapes", s.escapes, 0, 0},
        {"spawndelay", s.spawndelay, 120, 120},
        {"spawnctr", s.spawnctr, 0, 0},
        {"spawnidx", s.spawnidx, 0, 0},
        {"ringcount", s.ringcount, 0, 0},
        {"phasectr", s.phasectr, 1, 1},
        {"the ship's x", p.x, 320, 320},
        {"the ship's y", p.y, 400, 400},
        {"the ship's shotctr", p.shotctr, 0, 0},
        // Hyperspace taken in the game before runs down on the title screen:
        // 100 frames, less the one of the click at least.
        {"the ship's hyperctr", p.hyperctr, 0, 99},
        {"the ship's dead", p.dead, 0, 0},
        {"the score", p.score, 0, 0},
        {"the wave", p.wave, 1, 1},
        // The click's frame raised a high score below 0 to the score, 0, and
        // played the new-high-score sound.
        {"the high score", p.hscore, 0, INT32_MAX},
        {"newhs", p.newhs, 0, p.hscore == 0},
        {"the number of stars", int(s.stars.size()), 300, 300},
    };
    for (const auto& f : fields)
        if (f.value < f.lo || f.value > f.hi)
            return std::string("not a new game: its start has ") + f.name + " " + std::to_string(f.value) +
                   ", a new game's " + (f.lo == f.hi ? std::to_string(f.lo)
                                                      : std::to_string(f.lo) + " to " + std::to_string(f.hi));
    if (s.fade != 1.0f)
        return "not a new game: its start has the prompt's fade at " + std::to_string(s.fade) + ", a new game's 1";
    // The stars stay on the playfield between the bars, from just above it
    // (where a star starts again) to just below.
    for (const auto& star : s.stars)
        if (star.x < 80 || star.x > 560 || star.y < -3 || star.y > 482)
            return "not a new game: its start has a star off the playfield";
    return {};
}

bool printable(std::span<const std::uint8_t> text)
{
    for (std::uint8_t c : text)
        if (c < 32 || c > 126)
            return false;
    return true;
}

} // namespace

// A frame of the main loop makes three calls (present, suspended,
// closerequested), a frame of the pause screen two, F1's empty frame one. The
// wait while the program is in the background presents nothing: it asks
// suspended() and closerequested() every 10 ms, and suspended() once more at
// its end. A pass waits at most once, and the waits of one game come to a day
// at the most.
std::int64_t mostcalls(std::int64_t frames)
{
    constexpr std::int64_t callsperframe = 3 + 1;
    constexpr std::int64_t mostwaitingcalls = 2 * 100 * 60 * 60 * 24;
    return callsperframe * frames + mostwaitingcalls;
}

std::string buildidentity()
{
    std::string compiler =
#if defined(__EMSCRIPTEN__)
        "emscripten " __clang_version__;
#elif defined(__clang__)
        "clang " __clang_version__;
#elif defined(__GNUC__)
        "gcc " __VERSION__;
#else
        "unknown compiler";
#endif
    std::string machine =
#if defined(__wasm__)
        "wasm32";
#elif defined(__x86_64__)
        "x86_64";
#elif defined(__aarch64__)
        "aarch64";
#else
        "other";
#endif
    std::string identity = "Quillorb v1.18, " + compiler + ", " + machine;
    return identity.substr(0, longestbuild);
}

std::vector<std::uint8_t> writestart(const StartState& s)
{
    std::vector<std::uint8_t> bytes;
    plat::ByteWriter out(bytes);
    Writing writing{out};
    StartState state = s;
    transfer(writing, state);
    return bytes;
}

std::optional<StartState> readstart(std::span<const std::uint8_t> bytes, std::string& error)
{
    StartState s;
    plat::ByteReader in(bytes);
    Reading reading{in};
    transfer(reading, s);
    if (!in.ok() || !in.atend()) {
        error = "damaged: its start state is no game's";
        return std::nullopt;
    }
    if (std::string why = notanewgame(s); !why.empty()) {
        error = std::move(why);
        return std::nullopt;
    }
    return s;
}

// magic, version, build, passes, calls, frames, score, the hashes, the start
// state and the tape; docs/replay.md has the details.
std::vector<std::uint8_t> writereplay(const Replay& r)
{
    std::vector<std::uint8_t> bytes;
    plat::ByteWriter out(bytes);
    out.bytes(magic);
    out.u16(formatversion);
    out.u8(unsigned(r.build.size()));
    out.bytes({reinterpret_cast<const std::uint8_t*>(r.build.data()), r.build.size()});
    out.u32(std::uint32_t(r.passes));
    out.u32(std::uint32_t(r.calls));
    out.u32(std::uint32_t(r.frames));
    out.u32(std::uint32_t(r.score));
    out.u16(unsigned(plat::Tape::checkpointevery));
    for (std::uint64_t h : r.checkpoints)
        out.u64(h);
    out.u64(r.hash);
    const std::vector<std::uint8_t> start = writestart(r.start);
    out.u32(std::uint32_t(start.size()));
    out.bytes(start);
    out.u32(std::uint32_t(r.tape.size()));
    out.bytes(r.tape);
    return bytes;
}

std::optional<Replay> readreplay(std::span<const std::uint8_t> bytes, std::string& error)
{
    auto bad = [&error](std::string why) {
        error = std::move(why);
        return std::nullopt;
    };
    if (bytes.size() > largestreplay)
        return bad("too large to be a replay");
    plat::ByteReader in(bytes);
    const auto head = in.bytes(sizeof magic);
    if (!in.ok() || !std::equal(head.begin(), head.end(), magic))
        return bad("not a replay (no QBR mark at the start)");
    const unsigned version = in.u16();
    if (!in.ok())
        return bad("cut short in its header");
    if (version != formatversion)
        return bad("a replay of another format version");

    Replay r;
    const auto build = in.bytes(in.u8());
    if (!in.ok() || !printable(build))
        return bad("damaged: the build that recorded it is no text");
    r.build.assign(build.begin(), build.end());
    r.passes = in.u32();
    r.calls = in.u32();
    r.frames = in.u32();
    r.score = std::int32_t(in.u32());
    const unsigned every = in.u16();
    if (!in.ok())
        return bad("cut short in its header");
    if (r.frames > mostframes || r.passes > r.frames)
        return bad("damaged: more frames than any game has");
    if (r.calls < r.frames || every != plat::Tape::checkpointevery)
        return bad("damaged: its counts do not fit together");
    if (r.calls > mostcalls(r.frames))
        return bad("damaged: more platform calls than its frames make");

    const auto count = std::size_t(r.frames / every);
    if (count * 8 > in.left())
        return bad("cut short in its frame hashes");
    r.checkpoints.resize(count);
    for (auto& h : r.checkpoints)
        h = in.u64();
    r.hash = in.u64();

    const auto start = in.bytes(in.u32());
    if (!in.ok())
        return bad("cut short in its start state");
    auto state = readstart(start, error);
    if (!state)
        return std::nullopt;
    r.start = std::move(*state);

    const auto tape = in.bytes(in.u32());
    if (!in.ok())
        return bad("cut short in its input");
    if (!in.atend())
        return bad("damaged: bytes after its end");
    if (!plat::Tape::wellformed(tape, r.calls))
        return bad("damaged: its input does not decode");
    r.tape.assign(tape.begin(), tape.end());
    return r;
}
