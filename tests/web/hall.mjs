// The browser build in the hall of fame's hands: the real quillorb-server,
// started here on SQLite in a temporary folder, serves the web build at
// /play/. Short games played on the page are sent from it, followed to
// verified and ranked on the board; the name's key is kept, so the next game
// goes without asking; a file the server refuses shows why; "Watch" plays a
// game of the board to its end with its recorded frame hash; and the same
// page on a plain web host offers nothing of this.
//   node tests/web/hall.mjs SITE SERVER SOURCE
// SITE is the web build's site/ folder, SERVER the native quillorb-server,
// SOURCE the repository.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { check, decode, launch, pixel, runtests, serve, sleep, test } from "./browser.mjs";

const [site, binary, source] = process.argv.slice(2).map((p) => path.resolve(p));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quillorb-hall-"));
const log = path.join(folder, "server.log");
const server = spawn(binary, ["--listen", "127.0.0.1:0", "--data", folder, "--site", site],
                     { cwd: source, stdio: ["ignore", "ignore", fs.openSync(log, "w")] });
let url = null;
for (const end = Date.now() + 60000; !url; await sleep(100)) {
    url = fs.readFileSync(log, "utf8").match(/on (http:\/\/127\.0\.0\.1:\d+)\//)?.[1];
    if (server.exitCode !== null || Date.now() > end)
        throw new Error("the server did not start: " + fs.readFileSync(log, "utf8"));
}
const play = url + "/play/";

const browser = await launch();
const page = browser.context.pages()[0] ?? (await browser.context.newPage());
// The page's own faults: scripts that throw, anything its
// Content-Security-Policy stops, and a game without its sound.
const faults = [], said = [];
page.on("pageerror", (e) => faults.push(e.message));
page.on("console", (m) => (/Content.Security.Policy|no sound/i.test(m.text()) ? faults : said).push(m.text()));

// Slow on a loaded machine: the server plays each game again.
const patient = { timeout: 120000 };

// The get-ready banner's shown pixels, as the sheet has them ([x, y, colour]
// from its top-left corner); the game draws it centred at (320, 200).
await page.goto("about:blank");
const sheet = await decode(page, path.join(source, "assets/sheet.png"));
const banner = [];
for (let y = 0; y < 47; ++y)
    for (let x = 0; x < 160; ++x)
        if (pixel(sheet, 191 + x, 56 + y) !== 0)
            banner.push([x, y, pixel(sheet, 191 + x, 56 + y)]);
// Whether the banner shows at full strength, within a pixel of its place, on
// some frame within `seconds`: looked for in the page on every frame, since
// it fades in and out.
const bannershows = (p, seconds) => p.waitForFunction((banner) => {
    const rgba = document.getElementById("canvas").getContext("2d").getImageData(239, 176, 162, 49).data;
    const at = (x, y) => (rgba[4 * (y * 162 + x)] << 16) | (rgba[4 * (y * 162 + x) + 1] << 8) | rgba[4 * (y * 162 + x) + 2];
    return [0, 1, 2].some((ox) => [0, 1, 2].some((oy) => banner.every(([x, y, c]) => at(x + ox, y + oy) === c)));
}, banner, { polling: "raf", timeout: 1000 * seconds }).then(() => true, () => false);
// From the start screen, clicks through the logo and the title to a game's
// get-ready banner, and Esc: the game ends there, and the page is the
// browser's again.
async function shortgame(p = page) {
    await p.waitForSelector("#prompt:not([hidden])");
    await p.click("#start");
    await p.waitForSelector("#start", { state: "hidden" });
    // A click ends the logo and one on the title starts a game; on a busy
    // machine the game may be slow to take one, so each waits a while.
    for (let clicks = 0; !(await bannershows(p, 8)); ++clicks) {
        check(clicks < 8, "no get-ready banner after 8 clicks");
        await p.mouse.click(400, 300);
    }
    await p.keyboard.press("Escape");
}
// The game's status once the page has done following it: verified with its
// rank (or not its name's best), refused, or not taken.
async function laststatus() {
    await page.waitForFunction(() => /on the hall of fame\.$|best game\.$|refused|did not take/
        .test(document.getElementById("sent").textContent), null, patient);
    return page.textContent("#sent");
}
const api = async (what) => (await fetch(url + "/api/v1/" + what)).json();

test("a game played on /play/ is sent under a new name, verified and ranked on the board", async () => {
    await page.goto(play);
    check(await page.isHidden("#send"), "a game is offered before any was played");
    await shortgame();
    await page.waitForSelector("#send:not([hidden])", patient);
    check(await page.isVisible("#name"), "no name is asked for the first game");
    await page.fill("#name", "Ada");
    await page.click("#sendgame");
    const told = await laststatus();
    check(/^Game \d+ is verified: \d+ points, rank 1 on the hall of fame\.$/.test(told), told);
    check(/^[0-9a-f]{32}$/.test(await page.evaluate(() => localStorage.getItem("quillorb/hall-key"))),
          "the key is not kept");
    check(await page.isHidden("#send"), "the game sent is offered again");
    // The board, as anyone sees it.
    await page.goto(url + "/");
    const rows = await page.$$eval("tbody tr", (trs) => trs.map((tr) => tr.textContent));
    check(rows.length === 1 && /^1Ada/.test(rows[0]), `the board: ${rows}`);
});

test("the next game goes under the kept name without asking; the one sent is not offered again", async () => {
    await page.goto(play);
    // The game put its last game back from the browser's storage.
    await page.waitForFunction(() => Module.FS?.analyzePath("data/last.qbr").exists, null, patient);
    await sleep(500);
    check(await page.isHidden("#send"), "the game already sent is offered again after a reload");
    await shortgame();
    await page.waitForSelector("#send:not([hidden])", patient);
    check(await page.isHidden("#name"), "the name is asked again");
    check((await page.textContent("#sendgame")) === "Send this game as Ada", await page.textContent("#sendgame"));
    await page.click("#sendgame");
    const told = await laststatus();
    check(/^Game \d+ is verified: 0 points; the board shows Ada.s best game\.$/.test(told), told);
    const ada = await api("players/Ada");
    check(ada.games.length === 2 && ada.games.every((g) => g.status === "verified"), JSON.stringify(ada));
});

// The file the page offers (the last game, kept in the browser's storage)
// made one the server refuses: a score the game never reached, and no replay.
const fixture = fs.readFileSync(path.join(source, "tests/replays/wave1-dies.qbr"));
const inflated = Buffer.from(fixture);
inflated.writeUInt32LE(fixture.readUInt32LE(7 + fixture[6] + 12) + 10, 7 + fixture[6] + 12);
const refusals = [
    { name: "a score the game does not reach", file: inflated, told: /^Game \d+ was refused: .*does not play as recorded/ },
    { name: "a file that is no replay", file: Buffer.from("not a replay at all"),
      told: /^The hall of fame did not take this game: .+\.$/ },
];
for (const row of refusals)
    test(`a refused file shows why: ${row.name}`, async () => {
        await page.evaluate((text) => localStorage.setItem("quillorb/last.qbr", text), row.file.toString("base64"));
        await page.reload();
        await page.waitForSelector("#send:not([hidden])", patient);
        await page.click("#sendgame");
        const told = await laststatus();
        check(row.told.test(told), told);
        check(!/undefined|null/.test(told), told);
    });

// A game sent from elsewhere (the desktop's file through the API) tops the
// board; its "Watch" link plays it at x8 to its end, told as --verify tells it.
test('"Watch" on the board plays the game to its end with its recorded frame hash', async () => {
    const sent = await (await fetch(url + "/api/v1/games?name=Bea", {
        method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: fixture })).json();
    for (let game = {}; game.status !== "verified"; await sleep(200)) {
        game = await api("games/" + sent.id);
        check(game.status !== "refused", JSON.stringify(game));
    }
    const verify = path.join(site, "..", "quillorb_verify.js");
    const recorded = execFileSync("node", [verify, path.join(source, "tests/replays/wave1-dies.qbr")],
                                  { cwd: source, encoding: "utf8" }).match(/score .* frame hash [0-9a-f]{16}/)[0];
    await page.goto(url + "/");
    await sleep(1100); // the board is remade once a second
    await page.reload();
    await Promise.all([page.waitForNavigation(), page.click(`a[href="/play/?watch=${sent.id}"]`)]);
    check(await page.isVisible("#keys"), "the viewer's keys are not listed on the page");
    await page.waitForSelector("#prompt:not([hidden])");
    await page.click("#start");
    await page.waitForSelector("#start", { state: "hidden" });
    await page.keyboard.press("Digit4");
    await page.waitForFunction(() => /matches the recording/.test(document.getElementById("verdict").textContent),
                               null, patient);
    const verdict = await page.textContent("#verdict");
    check(verdict === `${recorded}; matches the recording`, `watched: ${verdict}; verified: ${recorded}`);
    check(said.includes(recorded), "the watched game's line is not on the console");
    check(await page.isHidden("#send"), "a watched game is offered to the board");
});

test("a game that is not there says so instead of playing", async () => {
    await page.goto(play + "?watch=999999");
    await page.waitForFunction(() => /cannot be watched/.test(document.getElementById("status").textContent));
    check(/^Game 999999 cannot be watched: no such game\.$/.test(await page.textContent("#status")),
          await page.textContent("#status"));
    check(await page.isHidden("#prompt"), "the page still offers to start");
});

// On a phone the viewer's keys are buttons beside the picture.
test("on a phone the viewer's controls are buttons beside the picture", async () => {
    const phone = await launch({ viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true });
    const p = phone.context.pages()[0] ?? (await phone.context.newPage());
    try {
        const [game] = (await api("scores")).scores;
        await p.goto(`${play}?watch=${game.id}`);
        await p.waitForSelector("#prompt:not([hidden])");
        const picture = await p.locator("#canvas").boundingBox();
        for (const id of ["#pause", "#step", "#speed1", "#speed2", "#speed3", "#speed4", "#restart", "#quit"]) {
            const b = await p.locator(id).boundingBox();
            check(b && (b.x >= picture.x + picture.width - 0.5 || b.x + b.width <= picture.x + 0.5) && b.y >= 0 &&
                  b.y + b.height <= 390.5, `the ${id} button is not beside the picture`);
        }
    } finally {
        await phone.close();
    }
});

test("on a plain web host the page offers nothing to send", async () => {
    const plain = await serve(site);
    const other = await launch();
    const p = other.context.pages()[0] ?? (await other.context.newPage());
    try {
        await p.goto(plain.url);
        await shortgame(p);
        await p.waitForSelector("#last:not([hidden])", patient);
        await sleep(500);
        check(await p.isHidden("#send") && await p.isHidden("#sent") && await p.isHidden("#board"),
              "the page offers to send a game with no server behind it");
    } finally {
        await other.close();
        plain.close();
    }
});

const { passed, failed } = await runtests(faults, "faults on the page");
await browser.close();
server.kill("SIGTERM");
await new Promise((resolve) => server.once("exit", resolve));
fs.rmSync(folder, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
