// Polled input. The backends feed events in; the game only asks. Keys are named
// by the virtual-key codes the game tests, mouse buttons are 1 (left) and
// 2 (right), joystick buttons are numbered from 0 on port 0.
//
// Every key, mouse button and joystick button keeps a count of presses since it
// was last asked; asking returns the count and sets it to 0.
#pragma once

#include <array>

namespace plat {

class Tape;
class ByteWriter;
class ByteReader;

namespace key {
constexpr int backspace = 8;
constexpr int tab = 9;
constexpr int enter = 13;
constexpr int pause = 19;
constexpr int escape = 27;
constexpr int space = 32;
constexpr int pageup = 33;
constexpr int pagedown = 34;
constexpr int end = 35;
constexpr int home = 36;
constexpr int left = 37;
constexpr int up = 38;
constexpr int right = 39;
constexpr int down = 40;
constexpr int insert = 45;
constexpr int del = 46;
constexpr int digit0 = 48;  // '0'; the digits follow
constexpr int digit1 = 49;
constexpr int a = 65;       // 'A'; the letters follow
constexpr int f1 = 112;     // F2 to F12 follow
constexpr int f2 = 113;
constexpr int f3 = 114;
constexpr int f5 = 116;
constexpr int f11 = 122;
constexpr int f12 = 123;
constexpr int lshift = 160;
constexpr int lcontrol = 162;
constexpr int lalt = 164;
} // namespace key

class Input {
public:
    // What the game asks.
    int keyhits(int vk);
    bool keydown(int vk) const;
    int mousehits(int button);
    bool mousedown(int button) const;
    int mousex() const { return pointerx; }
    int mousey() const { return pointery; }
    void movemouse(int x, int y); // clamped to the 640 x 480 frame
    int joyhits(int button);
    // Whether a key or joystick button has presses waiting to be asked for,
    // leaving them waiting.
    bool keywaiting(int vk) const;
    bool joywaiting(int button) const;
    float joyx() const { return axisx; } // -1..1, exactly -1 and 1 at the ends
    float joyy() const { return axisy; }
    void flushkeys();  // every key's hit count and held state back to 0
    void flushmouse(); // every mouse button's hit count and held state back to 0

    // What the backends tell. Auto-repeat is the backend's to filter out.
    void presskey(int vk);
    void releasekey(int vk);
    void pressmouse(int button);
    void releasemouse(int button);
    // Relative motion in frame pixels; fractions accumulate.
    void movemouseby(float dx, float dy);
    void pressjoy(int button);
    void releasejoy(int button);
    // Raw axis values -32768..32767 become -1..1, clamped.
    void setjoyaxes(int rawx, int rawy);
    void setjoyaxesf(float x, float y);
    // The pad is gone: every joystick query is at rest.
    void joydetached();

    // The whole state, as a recorded game starts from it (tape.h). load()
    // takes only a state that save() could have written and marks the reader
    // failed otherwise.
    void save(ByteWriter& out) const;
    void load(ByteReader& in);

    // While a game is recorded, the presses, releases and flushes that reach
    // the input are told to the tape as they come.
    Tape* tape = nullptr;

private:
    friend class Tape;

    std::array<int, 256> keycount{};
    std::array<bool, 256> keyheld{};
    std::array<int, 4> mousecount{};
    std::array<bool, 4> mouseheld{};
    std::array<int, 32> joycount{};
    int pointerx = 320, pointery = 240;
    float fracx = 0, fracy = 0;
    float axisx = 0, axisy = 0;
};

} // namespace plat
