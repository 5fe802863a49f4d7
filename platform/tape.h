// The tape: what a game reads from the platform, recorded as it is played and
// played back later. The game is a pure function of where it starts and of
// what it reads, so the tape and a start state are a perfect record of a game.
//
// Input reaches the game only during three platform calls: present(), which
// takes in the events that came while the frame was shown, suspended() and
// closerequested(). The game makes these calls through the tape, which numbers
// them. Recording, it notes what each call changed in the input (the presses,
// releases and flushes as Input tells them, then where the pointer and the
// stick ended up) and each answer that differs from the one before; playing
// back, it lets the backend run the call (to show the frame and keep the window
// alive), puts the input back as the game left it, and makes the recorded
// changes at the same call. Input changed while the game runs between these
// calls is the game's own doing and is made again by the replayed game.
//
// Each presented frame also folds a band of the back buffer (8 rows, a
// different band each frame, all 480 rows every 60 frames) into a running
// hash, kept every 60 frames: a replay that draws a pixel differently, or
// draws it a frame late, shows within a second where it went wrong.
//
// The stream, a record for each call that changed something:
//   byte 0x00..0x78  the pointer moved by (dx, dy), -5..5 each, byte =
//                    (dx + 5) * 11 + dy + 5, three calls after the record
//                    before (a frame's worth), with no fraction left over
//   0x79..0x7f, b    the same for -20..20 each: (first - 0x79) * 256 + b =
//                    (dx + 20) * 41 + dy + 20
//   byte 0x80..0xff  op = bits 3..6, advance = bits 0..2 (calls after the
//                    record before, the first record counting from call 0;
//                    7 means 7 + a varint that follows), then its fields:
//     0 pointer      dx, dy as signed varints
//     1 pointer      dx, dy as signed varints, then fracx, fracy as floats
//     2 / 3          key down / up: the key code, one byte
//     4 / 5          mouse button down / up: the button, one byte
//     6              joystick button pressed: the button, one byte
//     7              stick axes: x, y as floats
//     8              the pad was unplugged
//     9 / 10         every key / mouse button flushed
//     11 / 12        suspended() starts / stops answering true
//     13             closerequested() answers true
//     14 / 15        the left mouse button down / up
// Within one call the pointer comes first, then the presses, releases and
// flushes in the order they came, then the axes, then the answer. Varints are
// 7 bits a byte, low first; signed ones zig-zag; floats are IEEE single,
// little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bytes.h"
#include "platform/platform.h"

namespace plat {

// What Input tells the tape.
enum class Heard { keydown, keyup, mousedown, mouseup, joydown, joydetached, flushkeys, flushmouse };

class Tape;

// Where a tape played back takes its recording from: a file, held whole, or
// a game coming in as it is played, a piece every few frames.
class TapeFeed {
public:
    // What has come so far: the stream (whole records, of the calls before
    // calls()) and the hashes kept.
    virtual std::span<const std::uint8_t> stream() const = 0;
    virtual std::int64_t calls() const = 0;
    virtual std::span<const std::uint64_t> kept() const = 0;
    // Whether all of it has come: then calls() and frames() are the counts
    // it was recorded over, and hash() the hash after its last frame.
    virtual bool ended() const = 0;
    // Before the end, the most frames the game may present.
    virtual std::int64_t frames() const = 0;
    virtual std::uint64_t hash() const = 0;
    // Waits for more of the recording; false when no more will come.
    virtual bool more() = 0;

protected:
    ~TapeFeed() = default;
};

// Someone watching a replay. Each frame played back, its hash taken, goes to
// show() in place of the backend's present(): the watcher shows it, or at a
// higher speed does not, may hold it and draw over it, and leaves the back
// buffer as it found it, so that the replayed game computes exactly what it
// computes unwatched.
class Watcher {
public:
    virtual void show(Tape& tape) = 0;

protected:
    ~Watcher() = default;
};

class Tape {
public:
    explicit Tape(Platform& platform) : sys(platform) {}
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;

    // From the next call on; the stream, the frames and the hashes start anew.
    void record();
    // Plays `feed`'s recording back from the next call on, its stream having
    // passed wellformed(). A call it holds no record for yet waits for more.
    // A game that makes more calls, or presents more frames, than it was
    // recorded over has gone its own way, and from then on is told that the
    // window closes; so is a game whose feed gives no more before its end.
    void play(TapeFeed& feed);
    // Playing back, waits for more of the recording; false when no more
    // will come.
    bool takemore();
    // Watching the replay being played: `watcher` is shown each frame, until
    // stop(); nobody by default.
    void watch(Watcher* watcher) { watching = watcher; }
    // Back to passing every call straight through; what was recorded or
    // played, and its frames and hashes, stay to be read.
    void stop();
    bool recording() const { return mode == Mode::recording; }
    bool playing() const { return mode == Mode::playing; }

    // The game's own calls of the platform.
    void present();
    bool suspended();
    bool closerequested();

    // From Input, while recording. Written here, so that the input's file
    // calls nothing back in the tape's, which presses its keys.
    void heard(Heard what, int code)
    {
        if (listening)
            events.push_back({what, code});
    }

    const std::vector<std::uint8_t>& recorded() const { return stream; }
    std::int64_t calls() const { return callcount; }
    long frames() const { return framecount; }
    std::uint64_t hash() const { return framehash; }
    static constexpr long checkpointevery = 60; // frames
    // The first of the rows of the back buffer that the next present() hashes.
    int nexthashed() const;
    static constexpr int hashedrows = screenheight / checkpointevery;
    // Playing back a game that nobody sees: after each frame, the renderer
    // draws only the rows that the next frames' hashes read.
    bool drawonlyhashed = false;
    const std::vector<std::uint64_t>& checkpoints() const { return kept; }
    // Playing back: how many times suspended() answered true, the game
    // waiting in the background.
    std::int64_t backgroundpolls() const { return suspendedpolls; }
    // Playing back: the frame after which the hashes first differ from the
    // recording's (the difference lies within the 60 frames after it), or
    // -1. Compared as soon as both are there, and against the recording's
    // frames and last hash once it has ended.
    std::int64_t firstdifference() const { return differs; }

    // Playing back: the viewer pressed Esc or closed the window, or the game
    // made more calls or presented more frames than were recorded. Either way
    // the game is told that the window closes, so that it ends at once.
    bool left() const { return viewerleft; }
    bool overran() const { return beyond; }

    // For the watcher. The viewer's key presses reach the backend's input but
    // never the replayed game: they are counted here (and asking returns the
    // count and sets it to 0, as Input does).
    int viewerhits(int vk);
    // Shows the back buffer as it stands and takes in what the viewer did
    // meanwhile, the replayed game waiting: the watcher's present().
    void hold();
    // The viewer leaves, as with Esc.
    void leave() { viewerleft = true; }

    // Whether a stream decodes to the end, every record whole and every
    // value in its range, its last record before call `calls`.
    static bool wellformed(std::span<const std::uint8_t> stream, std::int64_t calls);
    // The same for a piece of a stream whose records are of calls `first`
    // to `calls` - 1: `last` is the call of the record before it (0 for
    // none), and becomes that of its own last record.
    static bool wellformed(std::span<const std::uint8_t> piece, std::int64_t first, std::int64_t calls,
                           std::int64_t& last);

private:
    enum class Mode { idle, recording, playing };
    struct Event {
        Heard what;
        int code;
    };
    struct Pointer {
        int x, y;
        float fracx, fracy;
        bool operator==(const Pointer&) const = default;
    };
    // One record of the stream, read.
    struct Record {
        std::int64_t call = 0;
        unsigned op = 0;
        int dx = 0, dy = 0;
        float x = 0, y = 0; // fractions or axes
        int code = 0;
    };
    static bool read(ByteReader& in, Record& r);

    void rewind();
    Pointer pointer() const;
    void hashframe();
    void drawnexthashed();
    // Recording: around each call.
    void before();
    void after();
    void header(unsigned op);
    // Playing back: around each call.
    Input beforeplay();
    void afterplay(const Input& asleft);
    void takeviewer(const Input& asleft); // what the viewer pressed since
    bool holds(std::int64_t call);        // waits for its records if need be
    void compare();
    void apply(const Record& r);

    Platform& sys;
    Mode mode = Mode::idle;
    std::int64_t callcount = 0; // the number of the call being made
    long framecount = 0;
    std::uint64_t framehash = 0;
    std::vector<std::uint64_t> kept;

    // Recording.
    std::vector<std::uint8_t> stream;
    std::int64_t lastrecord = 0;
    Pointer pointerbefore{};
    float axisxbefore = 0, axisybefore = 0;
    std::vector<Event> events; // this call's, in order
    bool listening = false;    // inside a call
    bool wassuspended = false;

    // Playing back.
    TapeFeed* feed = nullptr;
    ByteReader reader{{}};
    std::size_t readfrom = 0; // where `reader` starts in the feed's stream
    Record next;
    bool hasnext = false;
    std::int64_t suspendedpolls = 0;
    std::int64_t differs = -1;
    std::size_t compared = 0; // kept hashes found alike
    bool beyond = false; // the game made more calls or frames than were recorded
    bool answersuspended = false;
    bool answerclose = false;
    bool viewerleft = false;
    Watcher* watching = nullptr;
    std::array<int, 256> viewerkeys{};
};

} // namespace plat
