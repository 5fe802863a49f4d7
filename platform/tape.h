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
    // Plays `stream` back from the next call on; it has passed wellformed().
    // `calls` and `frames` are how many calls and presented frames it was
    // recorded over: a game that makes more calls, or presents more frames,
    // has gone its own way, and from then on is told that the window closes.
    void play(std::span<const std::uint8_t> stream, std::int64_t calls, std::int64_t frames);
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
    void playpresent();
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
    ByteReader reader{{}};
    Record next;
    bool hasnext = false;
    std::int64_t recordedcalls = 0, recordedframes = 0;
    bool beyond = false; // the game made more calls or frames than were recorded
    bool answersuspended = false;
    bool answerclose = false;
    bool viewerleft = false;
    Watcher* watching = nullptr;
    std::array<int, 256> viewerkeys{};
};

} // namespace plat
