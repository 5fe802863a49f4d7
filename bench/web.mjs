// The browser build's figures, measured in Debian's Chromium on this machine:
// the download before the first frame (each file the page fetched by then,
// gzip -9 where that makes it smaller, as a web server would send it), the
// time from navigation to the first drawn frame, and over fresh loads of the
// page the refreshes of the display that show a new game frame, the distinct
// frames shown a second in play, and the page's main-thread time per frame.
//   node bench/web.mjs [site folder] [seconds] [loads]   (build-web/site, 20 and 10 unless told)
// With SCREENSHOT=file it also saves a picture of the page in play, and with
// PHONE=file one of the page in play on a phone held upright (390 x 844 CSS
// pixels, touch).
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { launch, serve, sleep } from "../tests/web/browser.mjs";

const site = path.resolve(process.argv[2] ?? "build-web/site");
const seconds = Number(process.argv[3] ?? 20);
const loads = Number(process.argv[4] ?? 10);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const server = await serve(site);
const browser = await launch();
const page = browser.context.pages()[0];
// Every frame the game shows is one putImageData. The page's first
// requestAnimationFrame callback, registered before the game's, notes at each
// refresh how many there have been: a refresh shows a new frame when the game
// put one since the refresh before.
await page.addInitScript(() => {
    window.shown = [];
    window.refreshes = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        window.shown.push(performance.now());
        return put.apply(this, args);
    };
    const tick = (t) => {
        window.refreshes.push([t, window.shown.length]);
        requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
});

// The start screen, if the page has one, then a click that ends the logo.
async function start() {
    await page.waitForFunction(() => window.shown.length > 0 || document.querySelector("#start:not([hidden])"));
    if (await page.evaluate(() => !!document.querySelector("#start:not([hidden])")))
        await page.mouse.click(400, 300);
    await page.waitForFunction(() => window.shown.length > 0);
}

const cdp = await browser.context.newCDPSession(page);
await cdp.send("Performance.enable");
const taskseconds = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;

const firsts = [], rows = [];
for (let load = 0; load < loads; ++load) {
    await page.goto(server.url);
    await start();
    firsts.push(await page.evaluate(() => window.shown[0]));
    if (load === 0) {
        // What crossed the wire before the first frame.
        const fetched = await page.evaluate(() => performance.getEntriesByType("resource")
            .filter((e) => e.responseEnd <= window.shown[0]).map((e) => new URL(e.name).pathname.slice(6)));
        let total = 0;
        for (const name of ["index.html", ...fetched]) {
            const bytes = fs.readFileSync(path.join(site, name));
            const sent = Math.min(bytes.length, zlib.gzipSync(bytes, { level: 9 }).length);
            total += sent;
            console.log(`${name.padEnd(24)} ${(bytes.length / 1e6).toFixed(3)} MB, ${(sent / 1e6).toFixed(3)} MB sent`);
        }
        console.log(`download before the first frame: ${(total / 1e6).toFixed(3)} MB (goal 1.6 MB)`);
    }
    // Through the logo to the title screen, then a game.
    await page.mouse.click(400, 300);
    await sleep(1000);
    await page.mouse.click(400, 300);
    await sleep(500);
    const from = await page.evaluate(() => window.refreshes.length);
    const busy = await taskseconds();
    await sleep(1000 * seconds);
    const busyafter = await taskseconds();
    const refreshes = (await page.evaluate(() => window.refreshes)).slice(from);
    let fresh = 0, repeated = 0, lost = 0;
    for (let i = 1; i < refreshes.length; ++i) {
        const put = refreshes[i][1] - refreshes[i - 1][1];
        fresh += put > 0;
        repeated += put === 0;
        lost += Math.max(0, put - 1);
    }
    const span = (refreshes.at(-1)[0] - refreshes[0][0]) / 1000;
    const gaps = refreshes.slice(1).map((r, i) => r[0] - refreshes[i][0]);
    const row = {
        refreshes: refreshes.length - 1, fresh: fresh / (refreshes.length - 1), repeated, lost,
        distinct: fresh / span, made: (refreshes.at(-1)[1] - refreshes[0][1]) / span,
        hz: 1000 / median(gaps), busy: (1000 * (busyafter - busy)) / (refreshes.at(-1)[1] - refreshes[0][1]),
    };
    rows.push(row);
    console.log(`load ${load + 1}: ${row.refreshes} refreshes at ${row.hz.toFixed(2)} Hz, ` +
                `${(100 * row.fresh).toFixed(2)}% with a new frame (${repeated} repeated, ${lost} frames never shown); ` +
                `${row.distinct.toFixed(2)} distinct frames a second of ${row.made.toFixed(2)} made; ` +
                `main thread ${row.busy.toFixed(2)} ms a frame`);
}
console.log(`navigation to the first drawn frame: median ${median(firsts).toFixed(0)} ms of ` +
            `${firsts.map((t) => t.toFixed(0)).join(", ")}`);
const worst = Math.min(...rows.map((r) => r.fresh));
console.log(`${loads} loads, ${seconds} s of play each: refreshes with a new frame ${(100 * worst).toFixed(2)}% ` +
            `on the worst load (goal 99.5%), distinct frames a second ` +
            `${Math.min(...rows.map((r) => r.distinct)).toFixed(2)} to ${Math.max(...rows.map((r) => r.distinct)).toFixed(2)} ` +
            `(goal 60.0), main-thread time per frame median ${median(rows.map((r) => r.busy)).toFixed(2)} ms`);

// A fresh game in a larger window: the frame at twice its size, black around
// it; the ship sweeps and fires for a few seconds of play.
async function playbriefly(x, y) {
    await start();
    await page.mouse.click(x, y);
    await sleep(500);
    await page.mouse.click(x, y);
    await sleep(4600);
    for (let i = 0; i < 40; ++i) {
        await page.mouse.move(x + 12 * Math.sin(i / 3) * 10, y - i);
        await page.mouse.click(x + 12 * Math.sin(i / 3) * 10, y - i);
        await sleep(100);
    }
}
if (process.env.SCREENSHOT) {
    await page.setViewportSize({ width: 1440, height: 1040 });
    await page.goto(server.url);
    await playbriefly(720, 520);
    await page.screenshot({ path: process.env.SCREENSHOT });
}
await browser.close();

// The phone: a tap starts the page, a tap ends the logo, a tap starts a game;
// a finger steers and another taps to fire.
if (process.env.PHONE) {
    const phone = await launch({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
                                 deviceScaleFactor: 3 });
    const p = phone.context.pages()[0];
    await p.goto(server.url);
    await p.waitForSelector("#prompt:not([hidden])");
    for (const wait of [1500, 1000, 5000]) {
        await p.touchscreen.tap(195, 300);
        await sleep(wait);
    }
    const cdp = await phone.context.newCDPSession(p);
    for (let i = 0; i < 30; ++i) {
        const x = 195 + Math.round(40 * Math.sin(i / 4));
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y: 400, id: 1 }] });
        await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x + 6, y: 398, id: 1 }] });
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        await p.touchscreen.tap(300, 200);
        await sleep(100);
    }
    await p.screenshot({ path: process.env.PHONE });
    await phone.close();
}
server.close();
