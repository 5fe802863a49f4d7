// What the browser tests share: the page served over HTTP on 127.0.0.1, Debian's
// Chromium driven by playwright-core, the canvas read back pixel for pixel,
// pictures decoded by the browser itself, and the sound heard through an
// analyser hung on the game's AudioWorklet.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

// Serves the folder's files, as any static web host would, under /play/ (so
// that the page is known to work from a folder of a site, not only its root).
export async function serve(folder) {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
        const file = path.join(folder, name === "/play/" ? "index.html" : name.replace(/^\/play\//, ""));
        fs.readFile(file, (error, body) => {
            if (error || !name.startsWith("/play/") || !file.startsWith(folder)) {
                response.writeHead(404).end();
                return;
            }
            response.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
            response.end(body);
        });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return { url: `http://127.0.0.1:${server.address().port}/play/`, close: () => server.close() };
}

// The real quillorb-server (`binary`), run from the repository `source` on
// SQLite in a temporary folder, serving the web build `site` at /play/: its
// address, that folder, and stop(), which ends it and removes the folder.
// It takes the hundred games a test sends at once from its one address.
export async function hallserver(site, binary, source) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quillorb-hall-"));
    const log = path.join(folder, "server.log");
    const server = spawn(binary, ["--listen", "127.0.0.1:0", "--data", folder, "--site", site, "--rate", "1000"],
                         { cwd: source, stdio: ["ignore", "ignore", fs.openSync(log, "w")] });
    let url = null;
    for (const end = Date.now() + 60000; !url; await sleep(100)) {
        url = fs.readFileSync(log, "utf8").match(/on (http:\/\/127\.0\.0\.1:\d+)\//)?.[1];
        if (server.exitCode !== null || Date.now() > end)
            throw new Error("the server did not start: " + fs.readFileSync(log, "utf8"));
    }
    const stop = async () => {
        server.kill("SIGTERM");
        await new Promise((resolve) => server.once("exit", resolve));
        fs.rmSync(folder, { recursive: true, force: true });
    };
    return { url, folder, stop };
}

// A replay file (`replay`, its bytes) sent to the hall of fame at `url` under
// `name`, with the name's `key` once it has one, through the API as the
// desktop sends it: the server's answer.
export async function sendgame(url, name, replay, key) {
    const headers = { "Content-Type": "application/octet-stream", ...(key && { Authorization: `Bearer ${key}` }) };
    const answer = await fetch(`${url}/api/v1/games?name=${encodeURIComponent(name)}`,
                               { method: "POST", headers, body: replay });
    return answer.json();
}

// Another game that plays to the same frames, as tests/server/harness.py
// makes them: the music's volume at its start is number / 65536, which only
// the mixer reads, so each number is a play of its own that still verifies.
export function variant(replay, number) {
    const frames = replay.readUInt32LE(7 + replay[6] + 8);
    let at = 7 + replay[6] + 16 + 2 + 8 * Math.floor(frames / 60) + 8 + 4 + 8;
    for (let field = 0; field < 16; ++field) { // the phase and wave fields, varints
        while (replay[at] & 0x80)
            ++at;
        ++at;
    }
    const copy = Buffer.from(replay);
    copy.writeFloatLE(number / 65536, at + 4); // after the fade
    return copy;
}

// Chromium as a player's: sound waits for a gesture on the page. `options`
// may make it a phone (viewport, isMobile, hasTouch).
export async function launch(options = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quillorb-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: "/usr/bin/chromium",
        headless: true,
        viewport: { width: 800, height: 600 },
        ...options,
        args: ["--headless", "--no-sandbox", "--disable-gpu",
               "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync"],
    });
    return {
        context,
        close: async () => {
            await context.close();
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}

// A frame: 640 x 480 RGBA bytes, read back from the canvas; only the pixels
// in `box` when one is given ({x, y, w, h}, the rest black), which is much
// quicker, so that a test watching for something takes less of the page's time.
export async function grab(page, box = { x: 0, y: 0, w: 640, h: 480 }) {
    const text = await page.evaluate(({ x, y, w, h }) => {
        const data = document.getElementById("canvas").getContext("2d").getImageData(x, y, w, h).data;
        let s = "";
        for (let i = 0; i < data.length; i += 0x8000)
            s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        return btoa(s);
    }, box);
    const part = Buffer.from(text, "base64");
    if (box.w === 640 && box.h === 480)
        return { width: 640, height: 480, data: part };
    const data = Buffer.alloc(640 * 480 * 4);
    for (let row = 0; row < box.h; ++row)
        part.copy(data, 4 * ((box.y + row) * 640 + box.x), 4 * row * box.w, 4 * (row + 1) * box.w);
    return { width: 640, height: 480, data };
}

// A PNG file's pixels exactly as stored, decoded by the browser.
export async function decode(page, file) {
    const [width, height, text] = await page.evaluate(async (png) => {
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }),
                                               { colorSpaceConversion: "none", premultiplyAlpha: "none" });
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        let s = "";
        for (let i = 0; i < data.length; i += 0x8000)
            s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        return [bitmap.width, bitmap.height, btoa(s)];
    }, fs.readFileSync(file).toString("base64"));
    return { width, height, data: Buffer.from(text, "base64") };
}

export function pixel(picture, x, y) {
    const i = 4 * (y * picture.width + x);
    return picture.data.readUInt32BE(i) >>> 8; // 0xRRGGBB
}

// How many of the picture's shown pixels (all but pure black, the game's
// transparent colour) in box {x, y, w, h} differ from the frame, the box's
// top-left corner put at (atx, aty); and how many it shows.
export function differing(frame, picture, box, atx, aty) {
    let shown = 0, differ = 0;
    for (let y = 0; y < box.h; ++y)
        for (let x = 0; x < box.w; ++x) {
            const p = pixel(picture, box.x + x, box.y + y);
            if (p === 0)
                continue;
            shown += 1;
            differ += pixel(frame, atx + x, aty + y) !== p;
        }
    return { shown, differ };
}

export function sameframe(a, b) {
    return a.data.equals(b.data);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Grabs frames (or their `box`) until `check` passes on one, for at most
// `seconds`; that frame, or null.
export async function until(page, check, seconds, box) {
    const end = Date.now() + 1000 * seconds;
    do {
        const frame = await grab(page, box);
        if (check(frame))
            return frame;
        await sleep(30);
    } while (Date.now() < end);
    return null;
}

// The loudest sample the game played over the next `ms` milliseconds, 0 to 1.
export async function loudness(page, ms) {
    return page.evaluate(async (ms) => {
        while (!Module.audio)
            await new Promise((resolve) => setTimeout(resolve, 20));
        if (!window.analyser) {
            window.analyser = Module.audio.context.createAnalyser();
            window.analyser.fftSize = 2048;
            Module.audio.node.connect(window.analyser);
        }
        const samples = new Float32Array(window.analyser.fftSize);
        let loudest = 0;
        for (const end = performance.now() + ms; performance.now() < end;) {
            window.analyser.getFloatTimeDomainData(samples);
            for (const s of samples)
                loudest = Math.max(loudest, Math.abs(s));
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        return loudest;
    }, ms);
}

// The tests of a file, named and run in turn. Each fails on what it checks,
// or on any fault the page reported meanwhile (`faults` grows as the page
// reports them; `kind` says what they are).
export const tests = [];
export const test = (name, body) => tests.push({ name, body });
export function check(ok, what) {
    if (!ok)
        throw new Error(what);
}
export async function runtests(faults, kind) {
    let passed = 0, failed = 0;
    for (const t of tests) {
        const before = faults.length;
        try {
            await t.body();
            check(faults.length === before, `${kind}: ${faults.slice(before).join("; ")}`);
            passed += 1;
            console.log(`ok    ${t.name}`);
        } catch (e) {
            failed += 1;
            console.log(`FAIL  ${t.name}: ${e.message}`);
        }
    }
    return { passed, failed };
}
