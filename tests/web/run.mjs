// The browser tests: the page of the web build in Debian's Chromium, played
// like a player would, and checked from the canvas's own pixels and the sound
// the AudioWorklet plays. One page load goes from the start screen through
// the logo to quitting; the high score is then checked across reloads, the
// frames against the display's refreshes over fresh loads, and the page on a
// phone under Chromium's touch emulation.
//   node tests/web/run.mjs SITE SHOTS SOURCE
// SITE is the web build's site/ folder, SHOTS the native screenshot maker
// (it draws the reference frames), SOURCE the repository.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { check, decode, differing, grab, launch, loudness, pixel, runtests, sameframe, serve, sleep, test, until } from "./browser.mjs";

const [site, shots, source] = process.argv.slice(2).map((p) => path.resolve(p));
const server = await serve(site);
const browser = await launch();
const page = browser.context.pages()[0] ?? (await browser.context.newPage());
const errors = [], said = [];
page.on("console", (m) => (m.type() === "error" ? errors : said).push(m.text()));
page.on("pageerror", (e) => errors.push(e.message));

// The native game's frames, drawn on the headless backend, and its pictures.
const refs = fs.mkdtempSync(path.join(os.tmpdir(), "quillorb-refs-"));
execFileSync(shots, [refs], { cwd: source, stdio: "ignore" });
await page.goto("about:blank");
const title = await decode(page, path.join(refs, "title.png"));
const pause = await decode(page, path.join(refs, "pause.png"));
const sheet = await decode(page, path.join(source, "assets/sheet.png"));
const logo = await decode(page, path.join(source, "assets/logo.png"));

// Where the game draws what the tests look for. Sheet boxes as the game cuts
// them; the pictures are centred on their drawing position.
const titleimage = { x: 1, y: 109, w: 352, h: 110 }; // drawn centred at (320, 120)
const getready = { x: 191, y: 56, w: 160, h: 47 };   // centred at (320, 200)
const laser = { x: 151, y: 1, w: 7, h: 26 };
const digit = (d) => ({ x: 223 + 17 * d, y: 1, w: 16, h: 16 });

const logoshows = (f) => differing(f, logo, { x: 0, y: 0, w: 420, h: 236 }, 110, 102).differ === 0;
// The title image on the native title frame, where the sheet's picture shows.
function titleshows(frame) {
    for (let y = 0; y < titleimage.h; ++y)
        for (let x = 0; x < titleimage.w; ++x)
            if (pixel(sheet, titleimage.x + x, titleimage.y + y) !== 0 &&
                pixel(frame, 144 + x, 65 + y) !== pixel(title, 144 + x, 65 + y))
                return false;
    return true;
}
// The banner at full strength, within a pixel of its centre; the box it may
// take.
const bannerbox = { x: 238, y: 175, w: 164, h: 51 };
const bannershows = (f) =>
    [239, 240, 241].some((x) => [176, 177, 178].some((y) => differing(f, sheet, getready, x, y).differ === 0));
// The ship's body, cut from the native title frame where it waits at
// (320, 400); its flames flicker and the stars pass behind it.
const shipbody = { x: 305, y: 380, w: 30, h: 28 };
const shipbox = (x, y) => ({ x: x - 15, y: y - 20, w: 30, h: 28 });
const shipat = (f, x, y) => {
    const d = differing(f, title, shipbody, x - 15, y - 20);
    return d.differ <= 0.1 * d.shown;
};
// Pixels of the laser's colours in the column above the ship at x; the box
// of that column.
const column = (x) => ({ x: x - 5, y: 0, w: 11, h: 480 });
function laserpixels(frame, x, shipy) {
    const colours = new Set();
    for (let y = 0; y < laser.h; ++y)
        for (let i = 0; i < laser.w; ++i)
            colours.add(pixel(sheet, laser.x + i, laser.y + y));
    colours.delete(0);
    let n = 0;
    for (let y = 20; y < shipy - 35; ++y)
        for (let i = x - 5; i <= x + 5; ++i)
            n += colours.has(pixel(frame, i, y));
    return n;
}
// The positions of the pixels of exactly `colour` in the 16 rows from y.
function colourrows(frame, y0, colour) {
    const at = [];
    for (let y = y0; y < y0 + 16; ++y)
        for (let x = 0; x < 640; ++x)
            if (pixel(frame, x, y) === colour)
                at.push(x, y);
    return at.join();
}
const white = 0xffffff, yellow = 0xffff00;
const pausetext = (f) => colourrows(f, 180, white);
const musicline = (f) => colourrows(f, 210, yellow);
const effectline = (f) => colourrows(f, 230, yellow);
// The high score as the heads-up display shows it: centred on x 320 at y 22,
// two digits at least, 17 pixels apart.
function hiscoreshows(frame, value) {
    const text = String(value).padStart(2, "0");
    const x0 = 320 - 8 * text.length;
    return [...text].every((d, i) => differing(frame, sheet, digit(+d), x0 + 17 * i, 22).differ === 0);
}
// The high score the page keeps (in base64, see tools/web/index.html), as hex
// digits of its bytes; null when none is kept.
const stored = async () => {
    const kept = await page.evaluate(() => localStorage.getItem("quillorb/player/hiscore.dat"));
    return kept === null ? null : Buffer.from(kept, "base64").toString("hex");
};
const lastgame = () => page.evaluate(() => localStorage.getItem("quillorb/player/last.qbr"));

// The pointer, locked after the first click: only its motion counts.
let mousex = 400, mousey = 300;
async function movemouse(dx, dy) {
    mousex += dx;
    mousey += dy;
    await page.mouse.move(mousex, mousey);
}
// A click in the middle of the canvas.
async function click() {
    mousex = 400;
    mousey = 300;
    await page.mouse.click(mousex, mousey);
}
async function key(code) {
    await page.keyboard.press(code);
}
// The start screen: a click on it starts the game once it has loaded.
const startshows = () => page.evaluate(() => !document.getElementById("start").hidden);
async function start() {
    await page.waitForSelector("#prompt:not([hidden])");
    await click();
    await page.waitForSelector("#start", { state: "hidden" });
}


// The download slowed to half a megabyte a second, so that the bar is seen
// filling.
test("the start screen shows at once over a black canvas, the download counted in a bar", async () => {
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions",
                   { offline: false, latency: 20, downloadThroughput: 5e5, uploadThroughput: -1 });
    await page.goto(server.url, { waitUntil: "commit" });
    await page.waitForSelector("#prompt:not([hidden])");
    check(await startshows(), "no start screen");
    check(await page.isVisible("#prompt"), "no prompt to start");
    // Every text the status line shows, as it shows it.
    await page.evaluate(() => {
        window.told = [statusline.textContent];
        new MutationObserver(() => window.told.push(statusline.textContent))
            .observe(statusline, { childList: true, characterData: true, subtree: true });
    });
    await page.waitForFunction(() => progress.value === 1, null, { timeout: 30000 });
    const seen = await page.evaluate(() => window.told);
    await cdp.send("Network.emulateNetworkConditions",
                   { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    check(seen.some((t) => /^Loading: \d+\.\d of \d+\.\d MB$/.test(t)), `no progress told: ${seen.join("; ")}`);
    check(await page.evaluate(() => progress.value) === 1, "the bar did not fill");
    const frame = await grab(page);
    check(frame.data.every((b, i) => i % 4 === 3 || b === 0), "the canvas is not black before the start");
    check(await page.evaluate(() => document.getElementById("last").hidden && document.getElementById("best").hidden),
          "links to download games before there is any");
});

// What the first frames need is in before the logo; the waves' music after.
const fetched = () => page.evaluate(() => performance.getEntriesByType("resource")
    .map((e) => e.name.split("/").pop()));
test("a click starts the logo with its music from its first frame; the other tracks come after it", async () => {
    check((await fetched()).includes("techno3.ogg?v=" + (await page.evaluate(() => release.hash))),
          "the logo's track was not fetched, with the release's hash, before the start");
    check(!(await fetched()).some((f) => /techno[124]/.test(f)), "a wave's track was fetched before the first frame");
    await start();
    check(await until(page, logoshows, 10), "no logo at (320, 220)");
    const heard = await loudness(page, 600);
    check(heard > 0.01, `the logo's music is not heard (${heard})`);
    check(await page.evaluate(() => document.pointerLockElement?.id === "canvas"), "the pointer is not locked");
    check(!said.some((t) => /not allowed to start/.test(t)), `the sound was held back: ${said.join("; ")}`);
    await page.waitForFunction(() => ["techno1", "techno2", "techno4"].every((t) => Module.FS.analyzePath(`data/${t}.ogg`).exists));
});

test("a click ends the logo: the title screen, pixel for pixel", async () => {
    await click();
    check(await until(page, titleshows, 5), "the title image is not the native one at (320, 120)");
});

// Each way of being away holds the picture and the music, and the game goes
// on when it is back.
const aways = [
    {
        name: "a hidden tab",
        leave: () => page.evaluate(() => {
            Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
            Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
            document.dispatchEvent(new Event("visibilitychange"));
        }),
        back: () => page.evaluate(() => {
            delete document.hidden;
            delete document.visibilityState;
            document.dispatchEvent(new Event("visibilitychange"));
        }),
    },
    {
        name: "another window with the focus",
        leave: async () => {
            const cdp = await browser.context.newCDPSession(page);
            await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
            const other = await browser.context.newPage();
            await other.bringToFront();
            return async () => {
                await other.close();
                await page.bringToFront();
                await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: true });
                await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
            };
        },
    },
];
for (const away of aways)
    test(`${away.name} holds the picture and the music; both go on when it is back`, async () => {
        const back = (await away.leave()) ?? away.back;
        await sleep(400);
        const a = await grab(page);
        const quiet = await loudness(page, 500);
        const b = await grab(page);
        check(sameframe(a, b), "the picture moved while away");
        check(quiet === 0, `sound played while away (${quiet})`);
        await back();
        await sleep(300);
        const loud = await loudness(page, 400);
        check(!sameframe(b, await grab(page)), "the picture stands still after coming back");
        check(loud > 0, "the music is silent after coming back");
    });

test("a click starts a game: the get-ready banner, then the ship follows relative mouse motion", async () => {
    await click();
    check(await page.evaluate(() => document.pointerLockElement?.id === "canvas"), "the pointer is not locked");
    check(await until(page, bannershows, 12, bannerbox), "no get-ready banner at (320, 200)");
    // Until play begins the ship waits at (320, 400), and the last get-ready
    // frame puts the pointer back there, so a move made before then is undone.
    const end = Date.now() + 12000;
    for (;;) {
        await movemouse(-100, -50);
        await sleep(200);
        const frame = await grab(page, { x: 205, y: 330, w: 130, h: 78 }); // where either ship would be
        if (shipat(frame, 220, 350))
            break;
        check(shipat(frame, 320, 400), "the ship is neither at (320, 400) nor at (220, 350)");
        check(Date.now() < end, "the ship did not follow the mouse");
    }
    await movemouse(-1000, -1000);
    check(await until(page, (f) => shipat(f, 95, 280), 2, shipbox(95, 280)), "the ship is not at (95, 280) after a move far up and left");
    await movemouse(1000, 1000);
    check(await until(page, (f) => shipat(f, 545, 460), 2, shipbox(545, 460)), "the ship is not at (545, 460) after a move far down and right");
});

test("left Ctrl fires, right Ctrl does not", async () => {
    await key("ControlRight");
    await sleep(300);
    check(laserpixels(await grab(page), 545, 460) === 0, "a shot after right Ctrl");
    await key("ControlLeft");
    check(await until(page, (f) => laserpixels(f, 545, 460) > 10, 1, column(545)), "no shot after left Ctrl");
});

test("Space pauses, F2 silences the music, Space resumes", async () => {
    check((await loudness(page, 300)) > 0, "no music in play");
    await key("Space");
    const shown = await until(page, (f) => pausetext(f) === pausetext(pause) && musicline(f) === musicline(pause) &&
                                           effectline(f) === effectline(pause), 3);
    check(shown, "the pause texts are not the native ones");
    await key("F2");
    check(await until(page, (f) => musicline(f) !== musicline(pause) && effectline(f) === effectline(pause), 2),
          "the music line did not change after F2");
    await sleep(200);
    const heard = await loudness(page, 400);
    check(heard === 0, `the music still sounds at volume (off): ${heard}`);
    await key("Space");
    check(await until(page, (f) => pausetext(f) === "", 3), "the pause screen stays after Space");
});

// The line across the last frame once the game has ended: white text on a
// black band 32 rows high from y 224.
const ended = (f) => colourrows(f, 232, white) !== "" &&
    [...Array(32).keys()].every((y) => [0, 100, 600].every((x) => [0, white].includes(pixel(f, x, 224 + y))));

test("Esc quits: the last frame stays with a line telling how to play again, the high score is stored", async () => {
    await key("Escape");
    const still = await until(page, ended, 3);
    check(still, "no line across the frame after Esc");
    await sleep(300);
    check(sameframe(still, await grab(page)), "the page still moves after quitting");
    check(/^[0-9a-f]{8}$/.test(await stored()), `the stored high score is ${await stored()}`);
});

test("the ended page gives the browser its keys back, a click locks nothing, Tab reaches the links", async () => {
    check(await page.evaluate(() => document.pointerLockElement === null), "the pointer is still locked");
    await page.evaluate(() => addEventListener("keydown", (e) => (window.taken = e.defaultPrevented)));
    for (const code of ["KeyR", "Control+KeyL", "Tab"]) {
        await key(code);
        check(await page.evaluate(() => window.taken === false), `the page still takes ${code}`);
    }
    check(await page.evaluate(() => document.activeElement.id === "last"), "Tab does not reach the download link");
    check(await page.evaluate(() => /^blob:/.test(document.getElementById("last").href)), "the link has no address");
    await click();
    await sleep(300);
    check(await page.evaluate(() => document.pointerLockElement === null), "a click locked the pointer");
});

// The game just quit was recorded in the page; its file, downloaded, is
// verified by the browser build's own --verify under node.
test("the last game downloads from the page, and its replay verifies", async () => {
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#last")]);
    const file = path.join(refs, "last.qbr");
    await download.saveAs(file);
    const verify = path.join(site, "..", "quillorb_verify.js");
    const told = execFileSync("node", [verify, file], { cwd: source, encoding: "utf8" });
    check(/1 of 1 replays match/.test(told), told);
    check(fs.statSync(file).size < 16384, `the replay of a short game takes ${fs.statSync(file).size} bytes`);
});

// The value stored when the page loads, as pages before kept it (hex digits
// under quillorb/hiscore.dat), so that a player's high score is still found;
// what the heads-up display shows; how the game is left; what is stored
// then. The first row keeps what the game before it saved.
const hiscores = [
    { name: "the one the last game saved", store: null, leave: "Escape" },
    { name: "123456", store: "40e20100", shows: 123456, leave: "Escape", after: "40e20100" },
    { name: "a broken value", store: "zz", shows: 0, leave: "Escape", after: "00000000" },
    { name: "a short value", store: "4012", shows: 0, leave: "Escape", after: "00000000" },
    // Raised to 0 on the first frame, and saved by closing the page.
    { name: "-1, then the page closed", store: "ffffffff", shows: 0, leave: "reload", after: "00000000" },
];
for (const row of hiscores)
    test(`the high score across a reload: ${row.name}`, async () => {
        const kept = await stored();
        if (row.store !== null)
            await page.evaluate((v) => localStorage.setItem("quillorb/hiscore.dat", v), row.store);
        const value = row.shows ?? Buffer.from(kept, "hex").readInt32LE();
        await page.reload();
        await start();
        check(await until(page, (f) => logoshows(f) && hiscoreshows(f, value), 10), `the display does not show ${value}`);
        if (row.leave === "reload") {
            await page.reload();
        } else {
            // The intro takes no keys: a click ends it first.
            await click();
            check(await until(page, titleshows, 5), "no title screen");
            await key(row.leave);
            check(await until(page, ended, 3), "the game did not end");
        }
        const after = row.after ?? kept;
        check((await stored()) === after, `${await stored()} is stored, not ${after}`);
    });

// The games pages before kept, in base64 under quillorb/last.qbr and
// quillorb/best.qbr, are still found: the game has them in its folder, they
// are kept where its files are now, and the page offers them.
test("the games an earlier page kept are found", async () => {
    const game = fs.readFileSync(path.join(source, "tests/replays/wave1-dies.qbr")).toString("base64");
    await page.evaluate((text) => ["last", "best"].forEach((name) => localStorage.setItem(`quillorb/${name}.qbr`, text)),
                        game);
    await page.reload();
    await page.waitForSelector("#best:not([hidden])");
    for (const name of ["last", "best"]) {
        const [old, kept, file] = await page.evaluate((name) => [
            localStorage.getItem(`quillorb/${name}.qbr`), localStorage.getItem(`quillorb/player/${name}.qbr`),
            btoa(String.fromCharCode(...Module.FS.readFile(`player/${name}.qbr`))),
        ], name);
        check(old === null && kept === game && file === game, `the ${name} game an earlier page kept is not found`);
    }
});

// A phone may drop a page in the background without a word: what a game
// leaves is stored when it ends, not only when the game is left.
test("the high score and the game are stored when a game ends", async () => {
    await page.evaluate(() => localStorage.setItem("quillorb/player/hiscore.dat", btoa("\xff\xff\xff\xff")));
    await page.reload();
    const kept = await lastgame();
    await start();
    check(await until(page, logoshows, 10), "no logo");
    await click();
    check(await until(page, titleshows, 5), "no title screen");
    await click();
    check(await until(page, bannershows, 8, bannerbox), "no get-ready banner");
    await key("F1");
    await page.waitForFunction(() => localStorage.getItem("quillorb/player/hiscore.dat") === btoa("\0\0\0\0"), null,
                               { timeout: 5000 });
    check((await lastgame()) !== kept, "the game is not kept");
});

// A replay file dropped on the page: the page loads again and shows the
// recorded game (a game of 1,053 frames that ends with the ship's death),
// from its get-ready banner to its end; the last game kept is not its own.
test("a dropped replay is watched to its end", async () => {
    const kept = await lastgame();
    check(kept !== null, "the last game is not kept in the browser's storage");
    const replay = fs.readFileSync(path.join(source, "tests/replays/wave1-dies.qbr")).toString("base64");
    await Promise.all([
        page.waitForNavigation(),
        page.evaluate((text) => {
            const files = new DataTransfer();
            files.items.add(new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], "game.qbr"));
            dispatchEvent(new DragEvent("drop", { dataTransfer: files, cancelable: true }));
        }, replay),
    ]);
    await start();
    check(await until(page, bannershows, 10, bannerbox), "no get-ready banner in the watched game");
    // 17.5 s of play and the pause the player made in it; the test's own
    // reading of the canvas slows the page, so it waits without for a while.
    await sleep(15000);
    check(await until(page, ended, 45, { x: 0, y: 224, w: 640, h: 32 }), "the watched game did not come to its end");
    check((await lastgame()) === kept, "watching replaced the last game");
});

async function padbutton(b, pressed) {
    await page.evaluate(([b, pressed]) => Object.assign(window.pad.buttons[b], { pressed, value: +pressed }),
                        [b, pressed]);
}
async function padpress(b) {
    await padbutton(b, true);
    await sleep(150);
    await padbutton(b, false);
}
// A pad as the Gamepad API shows it, standard mapping, held in the page.
test("a game pad: a button starts the page, B1 ends the intro and starts a game, the d-pad steers, B4 quits", async () => {
    await page.addInitScript(() => {
        const button = () => ({ pressed: false, touched: false, value: 0 });
        window.pad = { id: "pad", index: 0, connected: true, mapping: "standard", timestamp: 0, axes: [0, 0, 0, 0],
                       buttons: Array.from({ length: 17 }, button) };
        navigator.getGamepads = () => [window.pad];
    });
    await page.reload();
    await page.waitForSelector("#prompt:not([hidden])");
    await padpress(1);
    await page.waitForSelector("#start", { state: "hidden" });
    check(await until(page, logoshows, 10), "no logo");
    await padpress(0);
    check(await until(page, titleshows, 5), "no title screen after B1");
    await padpress(0);
    check(await until(page, bannershows, 8, bannerbox), "no get-ready banner after B1");
    check(await until(page, (f) => shipat(f, 320, 400), 8, shipbox(320, 400)), "the ship is not waiting at (320, 400)");
    await sleep(4000); // to the end of get-ready
    for (const [b, x, y] of [[14, 95, 400], [12, 95, 280], [15, 545, 280], [13, 545, 460]]) {
        await padbutton(b, true);
        const there = await until(page, (f) => shipat(f, x, y), 6, shipbox(x, y)); // 450 pixels take 1.25 s
        await padbutton(b, false);
        check(there, `the ship is not at (${x}, ${y}) after d-pad button ${b}`);
    }
    await padpress(3);
    check(await until(page, ended, 3), "the game did not end after B4");
});

// Each refresh of the display shows the next frame: a refresh with no new
// frame shows one twice, a refresh with two loses one. Counted over the logo
// of fresh loads of the page, then again beside two busy processes.
async function refreshcounts() {
    await page.goto(server.url);
    await start();
    check(await until(page, logoshows, 10), "no logo");
    return page.evaluate(async () => {
        let puts = 0;
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function (...args) {
            puts += 1;
            return put.apply(this, args);
        };
        const counts = [];
        await new Promise((resolve) => {
            let before = puts;
            const tick = () => {
                counts.push(puts - before);
                before = puts;
                if (counts.length < 180)
                    requestAnimationFrame(tick);
                else
                    resolve();
            };
            requestAnimationFrame(tick);
        });
        return counts.slice(1);
    });
}
test("every refresh of the display shows a new frame, over fresh loads and beside two busy processes", async () => {
    for (const busy of [0, 2]) {
        const hogs = [...Array(busy)].map(() => spawn("yes", [], { stdio: "ignore" }));
        try {
            for (let load = 0; load < 3; ++load) {
                const counts = await refreshcounts();
                const fresh = counts.filter((n) => n > 0).length / counts.length;
                check(fresh >= 0.95, `${busy} busy processes, load ${load + 1}: ${(100 * fresh).toFixed(1)}% of ` +
                                     `refreshes show a new frame (${counts.join("")})`);
            }
        } finally {
            hogs.forEach((h) => h.kill());
        }
    }
});

test("clear messages instead of a black page: opened from a file, a browser without WebAssembly", async () => {
    const other = await browser.context.newPage();
    try {
        await other.goto("file://" + path.join(site, "index.html"));
        const told = await other.textContent("#status");
        check(/web server/.test(told) && await other.isHidden("#prompt"), `from a file: ${told}`);
        await other.addInitScript(() => delete window.WebAssembly);
        await other.goto(server.url);
        const without = await other.textContent("#status");
        check(/WebAssembly/.test(without) && await other.isHidden("#prompt"), `without WebAssembly: ${without}`);
    } finally {
        await other.close();
    }
});

// Under Chromium's touch emulation, a phone upright (390 x 844 CSS pixels)
// and on its side: the picture fits with the buttons beside it, a tap
// starts, a finger dragged steers by the picture's scale, a tap fires, the
// buttons pause and quit.
test("on a phone: the picture fits beside its buttons; taps start and fire, a drag steers, the buttons pause and quit", async () => {
    const phone = await launch({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
                                 deviceScaleFactor: 3 });
    const p = phone.context.pages()[0] ?? (await phone.context.newPage());
    const failures = [];
    p.on("pageerror", (e) => failures.push(e.message));
    try {
        await p.goto(server.url);
        await p.waitForSelector("#prompt:not([hidden])");
        const box = (selector) => p.locator(selector).boundingBox();
        const apart = (a, b) => a.x + a.width <= b.x + 0.5 || b.x + b.width <= a.x + 0.5 ||
                                a.y + a.height <= b.y + 0.5 || b.y + b.height <= a.y + 0.5;
        for (const [width, height] of [[844, 390], [390, 844]]) {
            await p.setViewportSize({ width, height });
            await sleep(200);
            const picture = await box("#canvas");
            check(Math.abs(picture.width / picture.height - 4 / 3) < 0.01, `the picture is ${picture.width} x ${picture.height}`);
            check(picture.x >= 0 && picture.y >= 0 && picture.x + picture.width <= width + 0.5 &&
                  picture.y + picture.height <= height + 0.5, `the picture leaves the ${width} x ${height} screen`);
            const room = await box("#stage");
            check(Math.abs(picture.width - room.width) < 1 || Math.abs(picture.height - room.height) < 1,
                  `the ${picture.width} x ${picture.height} picture does not fill its ${room.width} x ${room.height}`);
            for (const button of ["#pause", "#quit"]) {
                const b = await box(button);
                check(b && apart(b, picture) && b.x + b.width <= width + 0.5 && b.y + b.height <= height + 0.5,
                      `the ${button} button is not beside the picture at ${width} x ${height}`);
            }
        }
        const picture = await box("#canvas");
        const scale = picture.width / 640;
        const at = (x, y) => [picture.x + x * scale, picture.y + y * scale];
        await p.touchscreen.tap(...at(320, 240));
        await p.waitForSelector("#start", { state: "hidden" });
        check(await until(p, logoshows, 10), "no logo after a tap");
        await p.touchscreen.tap(...at(320, 240));
        check(await until(p, titleshows, 5), "no title screen after a tap");
        await p.touchscreen.tap(...at(320, 240));
        check(await until(p, bannershows, 8, bannerbox), "no get-ready banner after a tap");
        await sleep(4500); // to the end of get-ready
        // 61 and 30 CSS pixels at this scale are 100.1 and 49.2 frame pixels.
        const cdp = await phone.context.newCDPSession(p);
        const finger = (type, x, y) => cdp.send("Input.dispatchTouchEvent",
                                                { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });
        const [x0, y0] = at(320, 300);
        await finger("touchStart", x0, y0);
        for (let i = 1; i <= 6; ++i) {
            await finger("touchMove", x0 - Math.round(61 * i / 6), y0 - 5 * i);
            await sleep(40);
        }
        await finger("touchEnd");
        check(await until(p, (f) => shipat(f, 220, 351), 2, shipbox(220, 351)), "the ship is not at (220, 351) after the drag");
        await p.touchscreen.tap(...at(400, 100));
        check(await until(p, (f) => laserpixels(f, 220, 351) > 10, 1, column(220)), "no shot after a tap");
        const button = async (id) => {
            const b = await box(id);
            await p.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
        };
        await button("#pause");
        check(await until(p, (f) => pausetext(f) === pausetext(pause), 3), "the pause button does not pause");
        await button("#pause");
        check(await until(p, (f) => pausetext(f) === "", 3), "the pause button does not resume");
        await button("#quit");
        check(await until(p, ended, 3), "the quit button does not end the game");
        check(failures.length === 0, `errors on the phone: ${failures.join("; ")}`);
    } finally {
        await phone.close();
    }
});

// ./play --web's server, on a port of its own choosing since the one asked
// for is taken: the page and the program gzipped, the release's files kept
// for good and the page checked each time.
test("./play --web's server takes the next port when its own is taken, compresses, and caches by release", async () => {
    const taken = http.createServer();
    await new Promise((resolve) => taken.listen(0, "127.0.0.1", resolve));
    const port = taken.address().port;
    const child = spawn("python3", [path.join(source, "tools/web/serve.py"), site, "--port", String(port)]);
    try {
        const line = await new Promise((resolve, reject) => {
            child.stdout.once("data", (d) => resolve(String(d)));
            child.once("exit", () => reject(new Error("the server stopped")));
        });
        check(line.includes(`(port ${port} is taken)`), line);
        const url = line.match(/http:\/\/\S+\//)[0];
        const gzip = { headers: { "accept-encoding": "gzip" } };
        const index = await fetch(url, gzip);
        const hash = (await index.text()).match(/hash: "(\w+)"/)[1];
        check(index.headers.get("cache-control") === "no-cache", `the page is cached: ${index.headers.get("cache-control")}`);
        for (const [file, packed] of [["quillorb.js", true], ["quillorb.wasm", true], ["data/techno3.ogg", false]]) {
            const r = await fetch(`${url}${file}?v=${hash}`, gzip);
            check(r.ok && /immutable/.test(r.headers.get("cache-control")), `${file}: ${r.status} ${r.headers.get("cache-control")}`);
            check((r.headers.get("content-encoding") === "gzip") === packed, `${file}: ${r.headers.get("content-encoding")}`);
        }
    } finally {
        child.kill();
        taken.close();
    }
});

const { passed, failed } = await runtests(errors, "errors on the console");
await browser.close();
server.close();
fs.rmSync(refs, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
