// The browser backend, on emscripten's html5.h and a few pieces of JavaScript:
// the frame on the page's canvas at the display's refreshes, sound through an
// AudioWorklet, the mouse through Pointer Lock, touch, the keyboard, game pads
// through the Gamepad API, the page's visibility, the player's files (the
// high score and the replays) in the browser's storage, and live play's
// messages, which the page carries to and from the hall of fame. The page
// around it (tools/web/index.html) loads the program and its sounds, lays the
// picture out and holds the game until the player starts it.
//
// The game's own loops run as they are written: present() and delay() hand
// the browser its turn until they are due (the page is built with Asyncify),
// and the browser's events reach `input` meanwhile.
//
// Opening it takes over the page's canvas (its element id is "canvas"),
// starts the sound and puts the stored files where the game reads them.
// Closing it, once the game is over, stores them, stops the sound and leaves
// the last frame on the page under a line telling how to play again.

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pacing.h"
#include "platform/platform.h"
#include "platform/silentmix.h"

namespace plat {

namespace {

constexpr const char* canvas = "#canvas";
// The page's area around the picture: a click or a finger anywhere on it is
// the game's.
constexpr const char* stage = "#stage";
// The player's files, in the page's memory and kept in the browser's storage.
constexpr const char* playerfolder = "player/";

// Sound is mixed on the page's thread and handed to the worklet ahead of
// what it plays: 3072 frames, 70 ms, enough to cover a late frame.
constexpr int soundlead = 3072;

// The page asking to close for good is the page hidden without being kept for
// a return (pagehide that is not persisted). A right click opens no menu. A
// desynchronized canvas is handed to the screen without a copy of each frame
// on the page's thread, which halves the browser's own work per frame. The
// listeners are kept to be removed when the game is over.
EM_JS(void, openpage, (), {
    const canvas = document.getElementById("canvas");
    Module.context = canvas.getContext("2d", {alpha : false, desynchronized : true});
    Module.listeners = [
        [ window, "pagehide", e => {
             if (e.persisted)
                 return;
             Module.gone = true;
             if (Module.wake)
                 Module.wake();
         } ],
        [ document.getElementById("stage") || canvas, "contextmenu", e => e.preventDefault() ],
    ];
    for (const listener of Module.listeners)
        listener[0].addEventListener(listener[1], listener[2]);
});

EM_JS(void, closepage, (), {
    for (const listener of Module.listeners)
        listener[0].removeEventListener(listener[1], listener[2]);
});

// The page holds the game until the player starts it (Module.started).
EM_ASYNC_JS(void, waitforstart, (), {
    await Module.started;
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

// Waits for the display's next refresh and gives its moment in milliseconds.
// The game resumes in the refresh's own callback, before the browser paints,
// so a frame shown then is on the screen at that refresh. A hidden page gets
// no refreshes: a change of the page's state ends the wait as well.
EM_ASYNC_JS(double, nextrefresh, (), {
    const moment = await new Promise(resolve => {
        const request = requestAnimationFrame(resolve);
        Module.wake = () => {
            cancelAnimationFrame(request);
            resolve(performance.now());
        };
    });
    Module.wake = null;
    return moment;
});

EM_JS(void, wakeearly, (), {
    if (Module.wake)
        Module.wake();
});

// The page fetches what the first frames do not need once the first is shown
// (Module.fetchlater, which does nothing after its first call).
EM_JS(void, showframe, (const void* rgba), {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4);
    Module.context.putImageData(new ImageData(pixels, 640, 480), 0, 0);
    if (Module.fetchlater)
        Module.fetchlater();
});

// The worklet plays the interleaved 16-bit frames posted to it, in order, and
// silence when it runs out. The player's start lets the sound run, and the
// game waits until the worklet is loaded and running (a second at most), so
// the logo's music plays from its first frame. Where the browser has no Web
// Audio (or gives it only to a secure page) the mixer is run silently.
EM_ASYNC_JS(void, openaudio, (int rate), {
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
        Module.audiocontext = context;
        const url = URL.createObjectURL(new Blob([processor], {type : "text/javascript"}));
        await context.audioWorklet.addModule(url);
        const node = new AudioWorkletNode(context, "quillorb", {outputChannelCount : [2]});
        node.connect(context.destination);
        await Promise.race([ context.resume(), new Promise(resolve => setTimeout(resolve, 1000)) ]);
        Module.audio = {context, node, sent : 0, start : context.currentTime * rate};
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

// The player's files, whatever the game keeps in its player's folder (the
// high score and the replays), kept in the browser's storage: each in
// base64 under "quillorb/player/" and its name, and put back into the folder
// before the game starts. The page is told whenever they are stored
// (Module.showreplays), to offer the replays among them.
EM_JS(void, unpackfiles, (const char* folder), {
    const path = UTF8ToString(folder), prefix = "quillorb/player/";
    FS.mkdirTree(path);
    try {
        for (let i = 0; i < localStorage.length; ++i) {
            const key = localStorage.key(i);
            if (key.startsWith(prefix))
                FS.writeFile(path + key.slice(prefix.length),
                             Uint8Array.from(atob(localStorage.getItem(key)), (c) => c.charCodeAt(0)));
        }
    } catch (e) {
        console.error("cannot read the kept files:", e.message);
    }
});

EM_JS(void, packfiles, (const char* folder), {
    const path = UTF8ToString(folder);
    for (const name of FS.readdir(path).filter((name) => FS.isFile(FS.stat(path + name).mode))) {
        const bytes = FS.readFile(path + name);
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        try {
            localStorage.setItem("quillorb/player/" + name, btoa(text));
        } catch (e) {
            console.error("cannot keep " + name + ":", e.message);
        }
    }
    if (Module.showreplays)
        Module.showreplays(path);
});

// Whether the game wrote a file in the folder since the last time this was
// asked (the game writes them when a game ends and when it quits).
EM_JS(bool, fileschanged, (const char* folder), {
    const path = UTF8ToString(folder);
    Module.written = Module.written || {};
    let changed = false;
    for (const name of FS.readdir(path).filter((name) => FS.isFile(FS.stat(path + name).mode))) {
        const moment = FS.stat(path + name).mtime.getTime();
        changed = changed || Module.written[name] !== moment;
        Module.written[name] = moment;
    }
    return changed;
});

// The page's on-screen buttons for touch screens (the game's pause and quit,
// and while a replay is watched the viewer's step, its four speeds and its
// start over): each names in its data-key the key it is, by the key's place
// on the keyboard (KeyboardEvent.code), as the keyboard's own keys come.
// Written into `text` as "id code" a line.
EM_JS(void, listbuttons, (char* text, int size), {
    let lines = "";
    for (const button of document.querySelectorAll("button[data-key]"))
        lines += button.id + " " + button.dataset.key + "\n";
    stringToUTF8(lines, text, size);
});

EM_JS(bool, typing, (), {
    const focused = document.activeElement;
    return focused !== null && focused.tagName === "INPUT";
});

// A music track the page still fetches is awaited before the game opens it;
// one wanted before the first frame (a replay starts in a wave) is fetched
// at once.
EM_ASYNC_JS(void, awaitfile, (const char* path), {
    const arriving = Module.arriving && Module.arriving[UTF8ToString(path)];
    if (!arriving)
        return;
    Module.fetchlater();
    await arriving;
});

// Live play: the page holds the ticket the hall of fame dealt, sends the
// game's messages on and queues those of a game watched live
// (Module.live); none of it waits for the network. The dealt generator
// state comes as 16 hex digits, written here as its two 32-bit halves.
EM_JS(bool, takedealt, (std::uint32_t* halves), {
    const dealt = Module.live ? Module.live.deal() : null;
    if (!dealt)
        return false;
    HEAPU32[halves >> 2] = parseInt(dealt.slice(8), 16);
    HEAPU32[(halves >> 2) + 1] = parseInt(dealt.slice(0, 8), 16);
    return true;
});

EM_JS(void, sendtohall, (const std::uint8_t* bytes, int size), {
    if (Module.live)
        Module.live.send(HEAPU8.slice(bytes, bytes + size));
});

// The size of the next message of a game watched live, -1 for none yet.
EM_JS(int, receivedsize, (), {
    const queue = Module.live ? Module.live.received : [];
    return queue.length ? queue[0].length : -1;
});

EM_JS(void, takereceived, (std::uint8_t* into), {
    HEAPU8.set(Module.live.received.shift(), into);
});

// The game's virtual-key code of a key by its place on the keyboard
// (KeyboardEvent.code), or -1 for a key it has no name for. The right Ctrl
// and Alt are not the game's keys.
int virtualkey(std::string_view code)
{
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return key::a + (code[3] - 'A');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return key::digit0 + (code[5] - '0');
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        for (char c : code.substr(1))
            n = c >= '0' && c <= '9' ? 10 * n + (c - '0') : -1;
        if (n >= 1 && n <= 12)
            return key::f1 + (n - 1);
    }
    static constexpr std::pair<std::string_view, int> others[] = {
        {"Escape", key::escape},         {"Space", key::space},         {"Enter", key::enter},
        {"Backspace", key::backspace},   {"Tab", key::tab},             {"ControlLeft", key::lcontrol},
        {"AltLeft", key::lalt},          {"ShiftLeft", key::lshift},    {"Pause", key::pause},
        {"PageUp", key::pageup},         {"PageDown", key::pagedown},   {"End", key::end},
        {"Home", key::home},             {"ArrowLeft", key::left},      {"ArrowUp", key::up},
        {"ArrowRight", key::right},      {"ArrowDown", key::down},      {"Insert", key::insert},
        {"Delete", key::del},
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
    return vk == key::f5 || vk == key::f11 || vk == key::f12;
}

// Each on-screen button of the page by its CSS selector, and the key it is.
struct PageButton {
    std::string selector;
    int vk;
};

std::vector<PageButton> pagebuttons()
{
    std::array<char, 1024> text{};
    listbuttons(text.data(), int(text.size()));
    std::vector<PageButton> buttons;
    for (std::string_view rest = text.data(); !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        const int vk = virtualkey(line.substr(space + 1));
        if (vk >= 0)
            buttons.push_back({"#" + std::string(line.substr(0, space)), vk});
    }
    return buttons;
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

// Touch: a finger that leaves the screen within `tapms` of touching it,
// having moved less than `tapslop` CSS pixels, is a tap.
constexpr double tapms = 250;
constexpr double tapslop = 12;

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
    std::optional<std::uint64_t> dealtstart() override;
    void sendlive(std::vector<std::uint8_t> message) override { sendtohall(message.data(), int(message.size())); }
    std::optional<std::vector<std::uint8_t>> receivelive() override;

private:
    struct Finger {
        long id;
        double since, x, y, travelled;
    };

    static EM_BOOL onkey(int type, const EmscriptenKeyboardEvent* e, void* self);
    static EM_BOOL onmouse(int type, const EmscriptenMouseEvent* e, void* self);
    static EM_BOOL ontouch(int type, const EmscriptenTouchEvent* e, void* self);
    static EM_BOOL onbutton(int type, const EmscriptenMouseEvent* e, void* button);
    static EM_BOOL onbuttontouch(int type, const EmscriptenTouchEvent* e, void* button);
    static EM_BOOL onvisibility(int type, const EmscriptenVisibilityChangeEvent* e, void* self);
    static EM_BOOL onfocus(int type, const EmscriptenFocusEvent* e, void* self);
    void listen();
    void show();
    void waituntil(double moment);
    void feedsound();
    void readpad();
    void takepad(const EmscriptenGamepadEvent& pad);
    void keepfiles();
    void movemouse(double dx, double dy);
    void pressbutton(int vk, bool down);
    double framescale() const;
    bool away() const { return hidden || focuslost; }
    double now() const { return emscripten_get_now() / 1000; }

    double opened = 0;
    RefreshPacer pacer;
    int framesdue = 0; // frames the last refresh made due that are not shown yet
    std::vector<Pixel> rgba = std::vector<Pixel>(screenwidth * screenheight);
    std::array<std::int16_t, 2 * soundlead> sound;
    int pad = -1; // the Gamepad API's index of port 0, -1 for none
    std::array<bool, padbuttons> padheld{};
    // The motion not yet a whole frame pixel, kept here as SDL keeps it in
    // the desktop's relative mode, so that the game (and a replay) sees only
    // whole pixels.
    double motionx = 0, motiony = 0;
    std::vector<Finger> fingers;
    std::vector<std::pair<WebPlatform*, int>> buttonkeys; // the page's buttons, each with its key
    bool hidden = false;
    bool focuslost = false;
};

void awaitstreamed(const std::string& path)
{
    awaitfile(path.c_str());
}

// The game starts when the player has started it on the page, with the sound
// running; its clock counts from then.
WebPlatform::WebPlatform()
{
    endsunannounced = true;
    openpage();
    folders.player = playerfolder;
    unpackfiles(folders.player.c_str());
    fileschanged(folders.player.c_str());
    packfiles(folders.player.c_str());
    waitforstart();
    openaudio(Mixer::rate);
    awaitsoundfile = awaitstreamed;
    EmscriptenVisibilityChangeEvent visibility;
    hidden = emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS && visibility.hidden;
    listen();
    opened = emscripten_get_now();
}

void WebPlatform::listen()
{
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, this, true, onkey);
    emscripten_set_keyup_callback(window, this, true, onkey);
    emscripten_set_mousedown_callback(stage, this, true, onmouse);
    emscripten_set_mouseup_callback(window, this, true, onmouse);
    emscripten_set_mousemove_callback(window, this, true, onmouse);
    emscripten_set_touchstart_callback(stage, this, true, ontouch);
    emscripten_set_touchmove_callback(stage, this, true, ontouch);
    emscripten_set_touchend_callback(stage, this, true, ontouch);
    emscripten_set_touchcancel_callback(stage, this, true, ontouch);
    const std::vector<PageButton> buttons = pagebuttons();
    // Reserved, so that each button's pair stays where its listeners find it.
    buttonkeys.reserve(buttons.size());
    for (const PageButton& button : buttons) {
        auto* pressed = &buttonkeys.emplace_back(this, button.vk);
        emscripten_set_mousedown_callback(button.selector.c_str(), pressed, true, onbutton);
        emscripten_set_mouseup_callback(button.selector.c_str(), pressed, true, onbutton);
        emscripten_set_touchstart_callback(button.selector.c_str(), pressed, true, onbuttontouch);
        emscripten_set_touchend_callback(button.selector.c_str(), pressed, true, onbuttontouch);
    }
    emscripten_set_visibilitychange_callback(this, true, onvisibility);
    emscripten_set_blur_callback(window, this, true, onfocus);
    emscripten_set_focus_callback(window, this, true, onfocus);
}

// Every listener goes, so the ended page is the browser's again: its keys
// work and a click locks nothing. The last frame stays, dimmed to a band with
// the line across it.
WebPlatform::~WebPlatform()
{
    emscripten_html5_remove_all_event_listeners();
    closepage();
    awaitsoundfile = nullptr;
    packfiles(folders.player.c_str());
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
    show();
}

// The frame goes on the canvas at the first refresh it is due: one a refresh
// on a 60 Hz display; when a refresh makes more than one due (a refresh
// missed, a slower display), the ones before the last are put there and
// replaced before the browser paints. A page hidden for good waits no more.
void WebPlatform::present()
{
    while (framesdue == 0 && !pagegone())
        framesdue = pacer.refresh(nextrefresh() / 1000);
    framesdue = std::max(0, framesdue - 1);
    show();
    feedsound();
    readpad();
    keepfiles();
}

// Our pixels are 0xAARRGGBB words, the canvas's bytes R, G, B, A.
void WebPlatform::show()
{
    const Pixel* from = gfx.buffer();
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const Pixel p = from[i];
        rgba[i] = 0xff000000u | (p & 0xff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
    }
    showframe(rgba.data());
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

std::optional<std::uint64_t> WebPlatform::dealtstart()
{
    std::array<std::uint32_t, 2> halves{};
    if (!takedealt(halves.data()))
        return std::nullopt;
    return std::uint64_t(halves[1]) << 32 | halves[0];
}

std::optional<std::vector<std::uint8_t>> WebPlatform::receivelive()
{
    const int size = receivedsize();
    if (size < 0)
        return std::nullopt;
    std::vector<std::uint8_t> message(static_cast<std::size_t>(size));
    takereceived(message.data());
    return message;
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

// A phone may drop a page in the background without a word: what the game
// writes (the high score and the replays, when a game ends) goes to the
// browser's storage at once.
void WebPlatform::keepfiles()
{
    if (fileschanged(folders.player.c_str()))
        packfiles(folders.player.c_str());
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

// Auto-repeat is not a press. Any key or click lets the sound start. What is
// typed into a box of the page (the hall of fame's name) is the page's; a key
// let go there is let go in the game too.
EM_BOOL WebPlatform::onkey(int type, const EmscriptenKeyboardEvent* e, void* self)
{
    auto& page = *static_cast<WebPlatform*>(self);
    const int vk = virtualkey(e->code);
    const bool typed = typing();
    resumeaudio();
    if (type == EMSCRIPTEN_EVENT_KEYUP)
        page.input.releasekey(vk);
    else if (!e->repeat && !typed)
        page.input.presskey(vk);
    return vk >= 0 && !browserskey(vk) && !typed;
}

// A click on the page locks the pointer to the canvas: from then on only its
// relative motion reaches the game, in whole frame pixels, as on the desktop.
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
        const double scale = page.framescale();
        if (page.away() || emscripten_get_pointerlock_status(&lock) != EMSCRIPTEN_RESULT_SUCCESS || !lock.isActive ||
            scale <= 0)
            return false;
        page.movemouse(e->movementX / scale, e->movementY / scale);
        return true;
    }
    }
}

// A finger dragged anywhere on the page steers as the mouse does, by its
// motion; a short tap of any finger is the left button, so one finger can
// steer while another fires. Nothing reaches the page's own handling (no
// scrolling, no zoom, no mouse events made up from the touches).
EM_BOOL WebPlatform::ontouch(int type, const EmscriptenTouchEvent* e, void* self)
{
    auto& page = *static_cast<WebPlatform*>(self);
    const double scale = page.framescale();
    const double moment = e->timestamp; // when the finger moved, not when the page got to it
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged)
            continue;
        auto finger = std::find_if(page.fingers.begin(), page.fingers.end(),
                                   [&](const Finger& f) { return f.id == t.identifier; });
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
            resumeaudio();
            page.fingers.push_back({t.identifier, moment, double(t.clientX), double(t.clientY), 0});
            continue;
        }
        if (finger == page.fingers.end())
            continue;
        const double dx = t.clientX - finger->x, dy = t.clientY - finger->y;
        finger->x = t.clientX;
        finger->y = t.clientY;
        finger->travelled += std::hypot(dx, dy);
        if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
            if (!page.away() && scale > 0)
                page.movemouse(dx / scale, dy / scale);
            continue;
        }
        if (type == EMSCRIPTEN_EVENT_TOUCHEND && moment - finger->since < tapms && finger->travelled < tapslop &&
            !page.away()) {
            page.input.pressmouse(1);
            page.input.releasemouse(1);
        }
        page.fingers.erase(finger);
    }
    return true;
}

// A button is its key, held while it is.
EM_BOOL WebPlatform::onbutton(int type, const EmscriptenMouseEvent*, void* button)
{
    auto& [page, vk] = *static_cast<std::pair<WebPlatform*, int>*>(button);
    page->pressbutton(vk, type == EMSCRIPTEN_EVENT_MOUSEDOWN);
    return true;
}

EM_BOOL WebPlatform::onbuttontouch(int type, const EmscriptenTouchEvent*, void* button)
{
    auto& [page, vk] = *static_cast<std::pair<WebPlatform*, int>*>(button);
    page->pressbutton(vk, type == EMSCRIPTEN_EVENT_TOUCHSTART);
    return true;
}

void WebPlatform::pressbutton(int vk, bool down)
{
    if (down)
        input.presskey(vk);
    else
        input.releasekey(vk);
}

// CSS pixels a frame pixel takes on the page, 0 if the canvas is not shown.
double WebPlatform::framescale() const
{
    double width = 0, height = 0;
    if (emscripten_get_element_css_size(canvas, &width, &height) != EMSCRIPTEN_RESULT_SUCCESS)
        return 0;
    return width / screenwidth;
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

std::unique_ptr<Platform> openreal()
{
    return std::make_unique<WebPlatform>();
}

} // namespace plat
