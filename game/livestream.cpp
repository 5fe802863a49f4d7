/*
 * Turns live messages into bytes and back, and joins them into one Replay. Cutter slices a growing
 * recording into pieces, writemessage() encodes a message, readmessage() checks its form, and
 * Stream::add() checks it against what is held. The reader knows no earlier message, so order,
 * gaps and totals are left to add(). Writer and reader must keep the same field order and widths,
 * since nothing in the bytes names a field.
 */
#include "game/livestream.h"

#include <algorithm>
#include <utility>

#include "platform/bytes.h"
#include "platform/tape.h"

namespace live {

namespace {

enum : unsigned { startmark = 'S', piecemark = 'T', endmark = 'E' };

struct Writer {
    plat::ByteWriter& out;

    void operator()(const Start& s) const
    {
        out.u8(startmark);
        out.u8(unsigned(s.build.size()));
        out.bytes({reinterpret_cast<const std::uint8_t*>(s.build.data()), s.build.size()});
        const auto state = writestart(s.state);
        out.u32(std::uint32_t(state.size()));
        out.bytes(state);
    }
    void operator()(const Piece& p) const
    {
        out.u8(piecemark);
        out.u32(std::uint32_t(p.offset));
        out.u32(std::uint32_t(p.firstcall));
        out.u32(std::uint32_t(p.calls));
        out.u32(std::uint32_t(p.firstkept));
        // The count has 16 bits, and the tape goes last without a length: the reader takes
        // whatever follows the hashes as tape.
        out.u16(unsigned(p.kept.size()));
        for (std::uint64_t h : p.kept)
            out.u64(h);
        out.bytes(p.tape);
    }
    void operator()(const End& e) const
    {
        out.u8(endmark);
        out.u32(std::uint32_t(e.passes));
        out.u32(std::uint32_t(e.calls));
        out.u32(std::uint32_t(e.frames));
        out.u32(std::uint32_t(e.score));
        out.u64(e.hash);
    }
};

} // namespace

std::vector<std::uint8_t> writemessage(const Message& message)
{
    std::vector<std::uint8_t> bytes;
    plat::ByteWriter out(bytes);
    std::visit(Writer{out}, message);
    return bytes;
}

std::optional<Message> readmessage(std::span<const std::uint8_t> bytes, std::string& error)
{
    auto bad = [&error](const char* why) {
        error = why;
        return std::nullopt;
    };
    if (bytes.size() > largestmessage)
        return bad("a message larger than any a game sends");
    plat::ByteReader in(bytes);
    switch (in.u8()) {
    case startmark: {
        Start s;
        const auto build = in.bytes(in.u8());
        const auto state = in.bytes(in.u32());
        // One test covers all the reads above; atend() also refuses spare bytes after the state.
        if (!in.ok() || !in.atend())
            return bad("a start message cut short or too long");
        s.build.assign(build.begin(), build.end());
        // Bytes from 128 up fail whether char is signed (below ' ') or not (above '~'); an empty
        // build passes.
        if (!std::all_of(s.build.begin(), s.build.end(), [](char c) { return c >= ' ' && c <= '~'; }))
            return bad("the build in the start message is no text");
        auto start = readstart(state, error);
        if (!start)
            return std::nullopt;
        s.state = std::move(*start);
        return s;
    }
    case piecemark: {
        Piece p;
        p.offset = in.u32();
        p.firstcall = in.u32();
        p.calls = in.u32();
        p.firstkept = in.u32();
        p.kept.resize(in.u16());
        // With 3 hashes announced, 24 bytes must be left, which keeps the u64 reads below within
        // the message.
        if (!in.ok() || p.kept.size() * 8 > in.left())
            return bad("a piece cut short");
        for (auto& h : p.kept)
            h = in.u64();
        const auto tape = in.bytes(in.left());
        p.tape.assign(tape.begin(), tape.end());
        if (p.calls < p.firstcall)
            return bad("a piece that ends before it starts");
        return p;
    }
    case endmark: {
        End e;
        e.passes = in.u32();
        e.calls = in.u32();
        e.frames = in.u32();
        // Undoes the writer's cast: a score of -1 travels as 4294967295 and comes back as -1.
        e.score = std::int32_t(in.u32());
        e.hash = in.u64();
        if (!in.ok() || !in.atend())
            return bad("an end message cut short or too long");
        return e;
    }
    default:
        return bad("not a message of live play");
    }
}

std::string Stream::add(const Message& message)
{
    if (ended())
        return "a message after the game's end";
    if (const auto* s = std::get_if<Start>(&message)) {
        if (started())
            return "a second start";
        game.build = s->build;
        game.start = s->state;
        isstarted = true;
        return "";
    }
    if (!started())
        return "a message before the game's start";
    if (const auto* p = std::get_if<Piece>(&message)) {
        // With 100 tape bytes held, offset 90 overlaps and 110 leaves a gap; if the three fields
        // disagree, one lying behind is enough to call it an overlap.
        if (p->offset != bytes() || p->firstcall != calls() || p->firstkept != keptheld())
            return p->offset < bytes() || p->firstcall < calls() || p->firstkept < keptheld()
                       ? "a piece overlapping what is held"
                       : "a piece leaving a gap after what is held";
        // Each kept hash stands for checkpointevery frames, so their number bounds the game's
        // length before an end message states it.
        const auto frames = (keptheld() + std::int64_t(p->kept.size())) * plat::Tape::checkpointevery;
        if (p->calls > mostcalls(mostframes) || frames > mostframes)
            return "more calls than a game can make";
        if (std::int64_t(game.tape.size() + p->tape.size()) > std::int64_t(largestreplay))
            return "more input than a game can make";
        // Played back, each record is made at its call as it comes: one of
        // a call already passed, or cut in two, would play otherwise than
        // the file it makes.
        std::int64_t last = lastrecord;
        // `last` is a copy, so a refused piece leaves lastrecord alone; the stream changes only
        // after this check.
        if (!plat::Tape::wellformed(p->tape, p->firstcall, p->calls, last))
            return "a piece whose tape is not whole records of its own calls";
        lastrecord = last;
        game.tape.insert(game.tape.end(), p->tape.begin(), p->tape.end());
        game.checkpoints.insert(game.checkpoints.end(), p->kept.begin(), p->kept.end());
        game.calls = p->calls;
        return "";
    }
    const auto& e = std::get<End>(message);
    // Frames past the last checkpoint are allowed: with 3 hashes held, frames may run from 3 *
    // checkpointevery to 4 * checkpointevery - 1. The counts must also keep passes <= frames <=
    // calls.
    if (e.calls != calls() || e.frames / plat::Tape::checkpointevery != keptheld() || e.passes > e.frames ||
        e.calls < e.frames)
        return "an end whose counts do not agree with the game streamed";
    game.passes = e.passes;
    game.frames = e.frames;
    game.score = e.score;
    game.hash = e.hash;
    isended = true;
    return "";
}

// Both spans are the whole recording so far and must not have shrunk since the last cut. With
// `bytes` at 100 and a tape of 130, the piece has offset 100 and 30 bytes, and the next starts at
// 130.
Piece Cutter::cut(std::span<const std::uint8_t> tape, std::int64_t callsnow, std::span<const std::uint64_t> checkpoints)
{
    Piece p{
        .offset = bytes,
        .firstcall = calls,
        .calls = callsnow,
        .firstkept = kept,
        .kept = {checkpoints.begin() + kept, checkpoints.end()},
        .tape = {tape.begin() + bytes, tape.end()},
    };
    bytes = std::int64_t(tape.size());
    calls = callsnow;
    kept = std::int64_t(checkpoints.size());
    return p;
}

} // namespace live
