// The browser backend, on emscripten's html5.h and a few pieces of JavaScript:
// the frame on the page's canvas, sound through an AudioWorklet, the mouse
// through Pointer Lock, the keyboard, game pads through the Gamepad API, the
// page's visibility, and the high score in the browser's storage.
//
// The game's own loops run as they are written: present() and delay() hand
// the browser its turn until they are due (the page is built with Asyncify),
// and the browser's events reach `input` meanwhile.
#include "platform/web_platform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/pacing.h"
#include "platform/silentmix.h"

namespace plat {

namespace {

constexpr const char* canvas = "#canvas";
constexpr const char* hiscorepath = "data/hiscore.dat";

// Sound is mixed on the page's thread and handed to the worklet ahead of
// what it plays: 3072 frames, 70 ms, enough to cover a late frame.
constexpr int soundlead = 3072;

// The canvas, fitted to the page at the largest whole scale of device pixels
// (at least 1) and centred on black by the page's style; sharp pixels. A
// desynchronized canvas is handed to the screen without a copy of each frame
// on the page's thread, which halves the browser's own work per frame. The
// page asking to close for good is the page hidden without being kept for a
// return (pagehide that is not persisted). A right click opens no menu.
EM_JS(void, openpage, (), {
    const canvas = document.getElementById("canvas");
    Module.context = canvas.getContext("2d", {alpha : false, desynchronized : true});
    const fit = () => {
        const ratio = window.devicePixelRatio || 1;
        const scale = Math.max(1, Math.floor(Math.min(innerWidth * ratio / 640, innerHeight * ratio / 480)));
        canvas.style.width = 640 * scale / ratio + "px";
        canvas.style.height = 480 * scale / ratio + "px";
    };
    addEventListener("resize", fit);
    fit();
    canvas.addEventListener("contextmenu", e => e.preventDefault());
    addEventListener("pagehide", e => {
        if (e.persisted)
            return;
        Module.gone = true;
        if (Module.wake)
            Module.wake();
    });
});

EM_JS(int, pagegone, (), { return Module.gone ? 1 : 0; });

// Sleeps for `ms`, or until wakeearly(): a change of the page's state ends a
// wait at once, since a hidden page's timers fire only once a second.
EM_ASYNC_JS(void, sleepfor, (double ms), {
    await new Promise(resolve => {
        const timer = setTimeout(resolve, ms);
        Module.wake = () => {
            clearTimeout(timer);
            resolve();
        };
    });
    Module.wake = null;
});

EM_JS(void, wakeearly, (), {
    if (Module.wake)
        Module.wake();
});

EM_JS(void, showframe, (const void* rgba), {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4);
    Module.context.putImageData(new ImageData(pixels, 640, 480), 0, 0);
});

// The worklet plays the interleaved 16-bit frames posted to it, in order, and
// silence when it runs out. Until the worklet has loaded, and where the
// browser has no Web Audio, there is no sound and the mixer is run silently.
EM_JS(void, openaudio, (int rate), {
    const processor = `
        class Quillorb extends AudioWorkletProcessor {
            constructor() {
                super();
                this.queue = [];
                this.at = 0;
                this.port.onmessage = e => this.queue.push(e.data);
            }
            process(inputs, outputs) {
                const [left, right] = outputs[0];
                for (let i = 0; i < left.length; ++i) {
                    const chunk = this.queue[0];
                    if (!chunk) {
                        left[i] = right[i] = 0;
                        continue;
                    }
                    left[i] = chunk[this.at] / 32768;
                    right[i] = chunk[this.at + 1] / 32768;
                    this.at += 2;
                    if (this.at == chunk.length) {
                        this.queue.shift();
                        this.at = 0;
                    }
                }
                return true;
            }
        }
        registerProcessor("quillorb", Quillorb);`;
    try {
        const context = new AudioContext({sampleRate : rate, latencyHint : "interactive"});
        const url = URL.createObjectURL(new Blob([processor], {type : "text/javascript"}));
        context.audioWorklet.addModule(url).then(() => {
            const node = new AudioWorkletNode(context, "quillorb", {outputChannelCount : [2]});
            node.connect(context.destination);
            Module.audio = {context, node, sent : 0, start : context.currentTime * rate};
        });
        Module.audiocontext = context;
    } catch (e) {
        console.warn("no sound, playing on silently:", e.message);
    }
});

// A browser starts sound only after the player has done something on the page.
EM_JS(void, resumeaudio, (), {
    if (Module.audiocontext && Module.audiocontext.state == "suspended")
        Module.audiocontext.resume();
});

// Frames the worklet should be given now to stay `lead` ahead of what it
// plays; -1 while there is no worklet or the browser holds the sound back
// (the mixer then runs silently, so that sounds still end on time). After a
// gap it starts again from now.
EM_JS(int, soundwanted, (int lead), {
    const audio = Module.audio;
    if (!audio || audio.context.state != "running")
        return -1;
    const played = audio.context.currentTime * audio.context.sampleRate - audio.start;
    audio.sent = Math.max(audio.sent, played);
    return Math.max(0, Math.floor(played + lead - audio.sent));
});

EM_JS(void, sendsound, (const std::int16_t* samples, int frames), {
    Module.audio.node.port.postMessage(HEAP16.slice(samples >> 1, (samples >> 1) + 2 * frames));
    Module.audio.sent += frames;
});

EM_JS(void, closeaudio, (), {
    if (Module.audiocontext)
        Module.audiocontext.close();
    Module.audio = null;
});

// The stored high score: the bytes of the desktop's file, as hex digits. A
// longer text than `size` is cut short: the file's first 4 bytes are all
// the game reads.
EM_JS(bool, loadstored, (char* text, int size), {
    let stored = null;
    try {
        stored = localStorage.getItem("quillorb/hiscore.dat");
    } catch (e) {
    }
    if (stored === null)
        return false;
    stringToUTF8(stored, text, size);
    return true;
});

EM_JS(void, store, (const char* hex), {
    try {
        localStorage.setItem("quillorb/hiscore.dat", UTF8ToString(hex));
    } catch (e) {
        console.error("cannot keep the high score:", e.message);
    }
});

// The last game and the best (data/last.qbr, data/best.qbr, which the game
// writes to the page's memory) kept in the browser's storage as base64, and
// put back where the game and the page's download links find them.
EM_JS(void, unpackreplays, (), {
    for (const name of ["last.qbr", "best.qbr"]) {
        try {
            const stored = localStorage.getItem("quillorb/" + name);
            if (stored !== null)
                FS.writeFile("data/" + name, Uint8Array.from(atob(stored), (c) => c.charCodeAt(0)));
        } catch (e) {
        }
    }
});

EM_JS(void, packreplays, (), {
    for (const name of ["last.qbr", "best.qbr"]) {
        if (!FS.analyzePath("data/" + name).exists)
            continue;
        const bytes = FS.readFile("data/" + name);
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        try {
            localStorage.setItem("quillorb/" + name, btoa(text));
        } catch (e) {
            console.error("cannot keep the replay " + name + ":", e.message);
        }
    }
});

// The stored hex digits become the file's bytes, as many whole bytes as they
// spell before anything else; the game then reads the file as on the desktop,
// so a stored value too short or broken gives 0.
void unpackscore()
{
    std::array<char, 64> text;
    if (!loadstored(text.data(), int(text.size())))
        return;
    std::vector<unsigned char> bytes;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (const char* p = text.data(); p[0] && p[1] && digit(p[0]) >= 0 && digit(p[1]) >= 0; p += 2)
        bytes.push_back((unsigned char)(digit(p[0]) * 16 + digit(p[1])));
    if (std::FILE* f = std::fopen(hiscorepath, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

void packscore()
{
    const auto value = readint(hiscorepath);
    if (!value)
        return;
    char hex[9];
    const auto u = std::uint32_t(*value);
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", u & 0xff, u >> 8 & 0xff, u >> 16 & 0xff, u >> 24);
    store(hex);
}

// The game's virtual-key code of a key by its place on the keyboard
// (KeyboardEvent.code), or -1 for a key it has no name for. The right Ctrl
// and Alt are not the game's keys.
int virtualkey(std::string_view code)
{
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return code[3];
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return code[5];
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        for (char c : code.substr(1))
            n = c >= '0' && c <= '9' ? 10 * n + (c - '0') : -1;
        if (n >= 1 && n <= 12)
            return 111 + n;
    }
    static constexpr std::pair<std::string_view, int> others[] = {
        {"Escape", 27},   {"Space", 32},      {"Enter", 13},   {"Backspace", 8},   {"Tab", 9},
        {"ControlLeft", 162}, {"AltLeft", 164}, {"ShiftLeft", 160}, {"Pause", 19}, {"PageUp", 33},
        {"PageDown", 34}, {"End", 35},        {"Home", 36},    {"ArrowLeft", 37},  {"ArrowUp", 38},
        {"ArrowRight", 39}, {"ArrowDown", 40}, {"Insert", 45},  {"Delete", 46},
    };
    for (auto [name, vk] : others)
        if (code == name)
            return vk;
    return -1;
}

// Reload (F5), full screen (F11) and the developer tools (F12) stay the
// browser's; every other key the game knows is the game's alone.
bool browserskey(int vk)
{
    return vk == 116 || vk == 122 || vk == 123;
}

int mousebutton(unsigned short button)
{
    switch (button) {
    case 0: return 1;
    case 2: return 2;
    case 1: return 3;
    default: return -1;
    }
}

// The standard mapping's buttons: 0 to 3 are the game's B1 to B4, 12 to 15
// the d-pad, which steers like the left stick pushed all the way.
constexpr int padbuttons = 4;
constexpr int dpadup = 12, dpaddown = 13, dpadleft = 14, dpadright = 15;

class WebPlatform final : public Platform {
public:
    WebPlatform();
    ~WebPlatform() override;

    void settitle(std::string_view title) override
    {
        emscripten_set_window_title(std::string(title).c_str());
    }
    void present() override;
    bool suspended() override { return away(); }
    // Once the page is hidden for good, every question gets yes.
    bool closerequested() override { return pagegone(); }
    std::uint32_t millisecs() override { return std::uint32_t(emscripten_get_now() - opened); }
    void delay(int ms) override;

private:
    static EM_BOOL onkey(int type, const EmscriptenKeyboardEvent* e, void* self);
    static EM_BOOL onmouse(int type, const EmscriptenMouseEvent* e, void* self);
    static EM_BOOL onvisibility(int type, const EmscriptenVisibilityChangeEvent* e, void* self);
    static EM_BOOL onfocus(int type, const EmscriptenFocusEvent* e, void* self);
    void waituntil(double moment);
    void feedsound();
    void readpad();
    void takepad(const EmscriptenGamepadEvent& pad);
    void movemouse(double dx, double dy);
    bool away() const { return hidden || focuslost; }
    double now() const { return emscripten_get_now() / 1000; }

    double opened = emscripten_get_now();
    Pacer pacer{now()};
    std::vector<Pixel> rgba = std::vector<Pixel>(screenwidth * screenheight);
    std::array<std::int16_t, 2 * soundlead> sound;
    int pad = -1; // the Gamepad API's index of port 0, -1 for none
    std::array<bool, padbuttons> padheld{};
    // The motion not yet a whole frame pixel, kept here as SDL keeps it in
    // the desktop's relative mode, so that the game (and a replay) sees only
    // whole pixels.
    double motionx = 0, motiony = 0;
    bool hidden = false;
    bool focuslost = false;
};

WebPlatform::WebPlatform()
{
    openpage();
    unpackscore();
    unpackreplays();
    openaudio(Mixer::rate);
    EmscriptenVisibilityChangeEvent visibility;
    hidden = emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS && visibility.hidden;
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, this, true, onkey);
    emscripten_set_keyup_callback(window, this, true, onkey);
    emscripten_set_mousedown_callback(canvas, this, true, onmouse);
    emscripten_set_mouseup_callback(window, this, true, onmouse);
    emscripten_set_mousemove_callback(window, this, true, onmouse);
    emscripten_set_visibilitychange_callback(this, true, onvisibility);
    emscripten_set_blur_callback(window, this, true, onfocus);
    emscripten_set_focus_callback(window, this, true, onfocus);
}

// The last frame stays, dimmed to a band with the line across it.
WebPlatform::~WebPlatform()
{
    packscore();
    packreplays();
    closeaudio();
    emscripten_exit_pointerlock();
    const std::string line = "Quillorb has ended - reload the page to play again";
    gfx.setblend(Blend::solid);
    gfx.setscale(1, 1);
    gfx.setrotation(0);
    gfx.setcolor(0, 0, 0);
    gfx.rect(0, 224, screenwidth, 32);
    gfx.setcolor(255, 255, 255);
    gfx.text((screenwidth - Renderer::textwidth(line)) / 2, 232, line);
    present();
}

void WebPlatform::present()
{
    waituntil(pacer.due());
    // Our pixels are 0xAARRGGBB words, the canvas's bytes R, G, B, A.
    const Pixel* from = gfx.buffer();
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const Pixel p = from[i];
        rgba[i] = 0xff000000u | (p & 0xff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
    }
    showframe(rgba.data());
    pacer.advance(now());
    feedsound();
    readpad();
}

void WebPlatform::delay(int ms)
{
    waituntil(now() + ms / 1000.0);
    feedsound();
}

// A page hidden for good waits no more: what is left of the game runs at once.
void WebPlatform::waituntil(double moment)
{
    for (double left = moment - now(); left > 0 && !pagegone(); left = moment - now())
        sleepfor(left * 1000);
}

void WebPlatform::feedsound()
{
    int wanted = soundwanted(soundlead);
    if (wanted < 0) {
        mixsilently(mixer, framesperpresent);
        return;
    }
    wanted = std::min(wanted, soundlead);
    if (wanted > 0) {
        mixer.mix(sound.data(), wanted);
        sendsound(sound.data(), wanted);
    }
}

// Port 0 is the first pad found; it keeps the port until it is unplugged.
void WebPlatform::readpad()
{
    if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS)
        return;
    EmscriptenGamepadEvent state;
    if (pad >= 0 && (emscripten_get_gamepad_status(pad, &state) != EMSCRIPTEN_RESULT_SUCCESS || !state.connected)) {
        pad = -1;
        input.joydetached();
    }
    for (int i = 0; pad < 0 && i < emscripten_get_num_gamepads(); ++i)
        if (emscripten_get_gamepad_status(i, &state) == EMSCRIPTEN_RESULT_SUCCESS && state.connected) {
            pad = i;
            padheld.fill(true); // a button held as the pad is found is no press
        }
    if (pad >= 0)
        takepad(state);
}

void WebPlatform::takepad(const EmscriptenGamepadEvent& state)
{
    for (int b = 0; b < padbuttons && b < state.numButtons; ++b) {
        const bool down = state.digitalButton[b];
        if (down && !padheld[size_t(b)] && !away())
            input.pressjoy(b);
        padheld[size_t(b)] = down;
    }
    auto axis = [&](int n) { return n < state.numAxes ? float(std::clamp(state.axis[n], -1.0, 1.0)) : 0.f; };
    auto button = [&](int n) { return n < state.numButtons && state.digitalButton[n]; };
    float x = axis(0), y = axis(1);
    if (button(dpadleft) != button(dpadright))
        x = button(dpadleft) ? -1 : 1;
    if (button(dpadup) != button(dpaddown))
        y = button(dpadup) ? -1 : 1;
    input.setjoyaxesf(x, y);
}

// Auto-repeat is not a press. Any key or click lets the sound start.
EM_BOOL WebPlatform::onkey(int type, const EmscriptenKeyboardEvent* e, void* self)
{
    auto& page = *static_cast<WebPlatform*>(self);
    const int vk = virtualkey(e->code);
    resumeaudio();
    if (type == EMSCRIPTEN_EVENT_KEYUP)
        page.input.releasekey(vk);
    else if (!e->repeat)
        page.input.presskey(vk);
    return vk >= 0 && !browserskey(vk);
}

// A click on the canvas locks the pointer to the page: from then on only its
// relative motion reaches the game, in whole frame pixels (the canvas shows
// each frame pixel as a square of `scale` CSS pixels), as on the desktop.
// While away the ship stays where it was.
EM_BOOL WebPlatform::onmouse(int type, const EmscriptenMouseEvent* e, void* self)
{
    auto& page = *static_cast<WebPlatform*>(self);
    switch (type) {
    case EMSCRIPTEN_EVENT_MOUSEDOWN:
        resumeaudio();
        emscripten_request_pointerlock(canvas, true);
        page.input.pressmouse(mousebutton(e->button));
        return true;
    case EMSCRIPTEN_EVENT_MOUSEUP: page.input.releasemouse(mousebutton(e->button)); return false;
    default: {
        EmscriptenPointerlockChangeEvent lock;
        double width = 0, height = 0;
        if (page.away() || emscripten_get_pointerlock_status(&lock) != EMSCRIPTEN_RESULT_SUCCESS || !lock.isActive ||
            emscripten_get_element_css_size(canvas, &width, &height) != EMSCRIPTEN_RESULT_SUCCESS || width <= 0)
            return false;
        const double scale = width / screenwidth;
        page.movemouse(e->movementX / scale, e->movementY / scale);
        return true;
    }
    }
}

void WebPlatform::movemouse(double dx, double dy)
{
    motionx += dx;
    motiony += dy;
    const double wholex = std::trunc(motionx), wholey = std::trunc(motiony);
    motionx -= wholex;
    motiony -= wholey;
    if (wholex != 0 || wholey != 0)
        input.movemouseby(float(wholex), float(wholey));
}

// A hidden tab or a window that lost the focus is away: the game holds.
EM_BOOL WebPlatform::onvisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self)
{
    static_cast<WebPlatform*>(self)->hidden = e->hidden;
    wakeearly();
    return false;
}

EM_BOOL WebPlatform::onfocus(int type, const EmscriptenFocusEvent*, void* self)
{
    static_cast<WebPlatform*>(self)->focuslost = type == EMSCRIPTEN_EVENT_BLUR;
    wakeearly();
    return false;
}

} // namespace

std::unique_ptr<Platform> openweb()
{
    return std::make_unique<WebPlatform>();
}

} // namespace plat
