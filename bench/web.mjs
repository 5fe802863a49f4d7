// The browser build's figures, measured in Debian's Chromium on this machine:
// the download before the first frame (gzip -9, as a web server would send
// it), the time from navigation to the first drawn frame, the frame rate and
// its pacing, and the page's main-thread time per frame at 640 x 480.
//   node bench/web.mjs [site folder] [seconds]   (build-web/site and 20 unless told)
// With SCREENSHOT=file it also saves a picture of the page in play.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { launch, serve, sleep } from "../tests/web/browser.mjs";

const site = path.resolve(process.argv[2] ?? "build-web/site");
const seconds = Number(process.argv[3] ?? 20);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

let total = 0;
for (const file of ["index.html", "quillorb.js", "quillorb.wasm", "quillorb.data"]) {
    const bytes = fs.readFileSync(path.join(site, file));
    const sent = zlib.gzipSync(bytes, { level: 9 }).length;
    total += sent;
    console.log(`${file.padEnd(14)} ${(bytes.length / 1e6).toFixed(3)} MB, ${(sent / 1e6).toFixed(3)} MB gzipped`);
}
console.log(`download before the first frame: ${(total / 1e6).toFixed(3)} MB (goal 4.5 MB)`);

const server = await serve(site);
const browser = await launch();
const page = browser.context.pages()[0];
// Every frame the game shows is one putImageData: its moment, from the start
// of the navigation.
await page.addInitScript(() => {
    window.shown = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        window.shown.push(performance.now());
        return put.apply(this, args);
    };
});

const firsts = [];
for (let i = 0; i < 5; ++i) {
    await page.goto(server.url);
    await page.waitForFunction(() => window.shown.length > 0);
    firsts.push(await page.evaluate(() => window.shown[0]));
}
console.log(`navigation to the first drawn frame: median ${median(firsts).toFixed(0)} ms of ` +
            `${firsts.map((t) => t.toFixed(0)).join(", ")} (goal 1500 ms)`);

// Attract play on the title screen, then a game.
const cdp = await browser.context.newCDPSession(page);
await cdp.send("Performance.enable");
const taskseconds = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
await page.mouse.click(400, 300);
await sleep(1000);
await page.mouse.click(400, 300);
const count = await page.evaluate(() => window.shown.length);
const busy = await taskseconds();
await sleep(1000 * seconds);
const busyafter = await taskseconds();
const times = (await page.evaluate(() => window.shown)).slice(count);
const intervals = times.slice(1).map((t, i) => t - times[i]);
const mean = intervals.reduce((a, b) => a + b, 0) / intervals.length;
const sd = Math.sqrt(intervals.reduce((a, b) => a + (b - mean) ** 2, 0) / intervals.length);
const within = intervals.filter((d) => Math.abs(d - 1000 / 60) <= 2).length / intervals.length;
const frames = times.length;
console.log(`${seconds} s of play: ${(frames / ((times.at(-1) - times[0]) / 1000)).toFixed(2)} frames a second, ` +
            `mean interval ${mean.toFixed(3)} ms, standard deviation ${sd.toFixed(2)} ms, ` +
            `${(100 * within).toFixed(1)}% within ±2 ms of 16.667 ms`);
console.log(`main-thread time per frame: ${((1000 * (busyafter - busy)) / frames).toFixed(2)} ms (goal 3 ms)`);

// A fresh game in a larger window: the frame at twice its size, black around
// it; the ship sweeps and fires for a few seconds of play.
if (process.env.SCREENSHOT) {
    await page.setViewportSize({ width: 1440, height: 1040 });
    await page.goto(server.url);
    await page.waitForFunction(() => window.shown.length > 0);
    await page.mouse.click(720, 520);
    await sleep(500);
    await page.mouse.click(720, 520);
    await sleep(4600);
    for (let i = 0; i < 40; ++i) {
        await page.mouse.move(720 + 12 * Math.sin(i / 3) * 10, 520 - i);
        await page.mouse.click(720 + 12 * Math.sin(i / 3) * 10, 520 - i);
        await sleep(100);
    }
    await page.screenshot({ path: process.env.SCREENSHOT });
}
await browser.close();
server.close();
