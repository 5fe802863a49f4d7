// The browser build in the hall of fame's hands: the real quillorb-server,
// started here on SQLite in a temporary folder, serves the web build at
// /play/. Short games played on the page are offered in a panel, sent from
// it, followed to verified and ranked on the board; the name's key is shown
// and kept, so the next game goes without asking, and another browser signs
// in with it; games not sent stay offered across reloads; a file the server
// refuses shows why; "Watch" plays a game of the board to its end under its
// facts; the desktop's form answers on a page of its own; a player's page
// plots the name's rank over time; the board, a hundred names longer, is paged
// past rank 100 and searched; the pages fit a phone; and the same page on a
// plain web host offers nothing of this.
//   node tests/web/hall.mjs SITE SERVER SOURCE
// SITE is the web build's site/ folder, SERVER the native quillorb-server,
// SOURCE the repository.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { check, decode, hallserver, launch, pixel, runtests, sendgame, serve, sleep, test, variant } from "./browser.mjs";

const [site, binary, source] = process.argv.slice(2).map((p) => path.resolve(p));
const { url, folder, stop } = await hallserver(site, binary, source);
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
// get-ready banner, and Esc `seconds` later: the game ends there, and so does
// the program; the page offers the game, or tells it played live. F1 for
// `ending` ends the game alone.
async function shortgame(p = page, seconds = 0, ending = "Escape") {
    await p.waitForSelector("#prompt:not([hidden])");
    await p.click("#start");
    await p.waitForSelector("#start", { state: "hidden" });
    // A click ends the logo and one on the title starts a game; on a busy
    // machine the game may be slow to take one, so each waits a while.
    for (let clicks = 0; !(await bannershows(p, 8)); ++clicks) {
        check(clicks < 8, "no get-ready banner after 8 clicks");
        await p.mouse.click(400, 300);
    }
    await sleep(1000 * seconds);
    await p.keyboard.press(ending);
}
// The panel's result once the page has done following the game: verified
// with its rank (or its name's best), refused, or not taken.
async function laststatus(p = page) {
    await p.waitForFunction(() => /on the hall of fame|best is still|beyond|refused|did not take/
        .test(document.getElementById("sent").textContent), null, patient);
    return p.textContent("#sent");
}
const api = async (what) => (await fetch(url + "/api/v1/" + what)).json();
const offered = (p = page) => p.$$eval("#unsent li", (lis) => lis.length);

test("a game that ends opens the panel with the pointer free; sent under a new name, its key shown and copied", async () => {
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: url });
    await page.goto(play);
    check(await page.isHidden("#panel"), "the panel is open before any game was played");
    await shortgame();
    await page.waitForSelector("#panel:not([hidden])", patient);
    check(await page.evaluate(() => document.pointerLockElement === null), "the pointer is still the game's");
    check(await offered() === 1, "the game is not offered");
    // A click on the panel, over the picture, is not the game's: the game
    // listens on the stage.
    await page.evaluate(() => {
        window.stageclicks = 0;
        document.getElementById("stage").addEventListener("mousedown", () => ++window.stageclicks, true);
    });
    await page.mouse.click(100, 100);
    check(await page.evaluate(() => window.stageclicks === 0 && document.pointerLockElement === null),
          "a click on the panel reached the game");
    await page.fill("#name", "Ada");
    await page.click("#unsent li button.send");
    const told = await laststatus();
    check(/^Game \d+ is verified: \d+ points, rank 1 on the hall of fame\. See the game See it on the board$/.test(told),
          told);
    const key = await page.evaluate(() => localStorage.getItem("quillorb/hall-key"));
    check(/^[0-9a-f]{32}$/.test(key), "the key is not kept");
    check(await page.isVisible("#keybox") && (await page.textContent("#key")) === key, "the key is not shown");
    check(/Keep this key/.test(await page.textContent("#keybox")), "no warning to keep the key");
    await page.click("#copykey");
    await page.waitForFunction(() => document.getElementById("copied").textContent === "Copied.");
    check(await page.evaluate(() => navigator.clipboard.readText()) === key, "the key is not on the clipboard");
    check(await offered() === 0, "the game sent is still offered");
    const [game, board] = await page.$$eval("#sent a", (as) => as.map((a) => a.href));
    await page.goto(game);
    check(/Ada/.test(await page.textContent(".facts")) && await page.isVisible(".verified"), "the game's page");
    // The board, as anyone sees it, with the player's own row marked.
    await page.goto(board);
    const rows = await page.$$eval(".best table:last-of-type tbody tr", (trs) => trs.map((tr) => tr.textContent));
    check(rows.length === 1 && /^1Ada/.test(rows[0]), `the board: ${rows}`);
    check(await page.$eval(".best table:last-of-type tbody tr", (tr) => tr.matches(":target")), "the player's row is not marked");
    check(/^Recent games\s*NameScoreDateReplay\s*Ada0/.test(await page.textContent(".recent")), "no recent games");
});

// Signed in, the page plays each game live when the hall of fame gives it a
// ticket; here none is to be had, so the games are offered as files.
const noticket = /\/api\/v1\/live\?/;
test("every game not sent stays offered across a reload, newest first, until sent or dismissed", async () => {
    await page.route(noticket, (route) => route.fulfill({ status: 503, contentType: "application/json",
                                                          body: '{"error": "too many games are being played"}' }));
    await page.goto(play);
    // The game put its last game back from the browser's storage: it was sent.
    await page.waitForFunction(() => Module.FS?.analyzePath("player/last.qbr").exists, null, patient);
    await sleep(500);
    check(await page.isHidden("#panel") && await page.isHidden("#pending"), "the game already sent is offered again");
    // Esc ends the program: one game a page.
    for (const games of [1, 2]) {
        if (games === 2) {
            await page.reload();
            await page.waitForSelector("#panel:not([hidden])", patient);
            await page.click("#close");
            check(await page.isVisible("#pending"), "a closed panel leaves nothing to open it again");
        }
        await shortgame();
        await page.waitForSelector("#panel:not([hidden])", patient);
    }
    await page.waitForFunction(() => document.querySelectorAll("#unsent li").length === 2, null, patient);
    const before = await page.evaluate(() => JSON.parse(localStorage.getItem("quillorb/hall-unsent")).map((g) => g.ended));
    await page.reload();
    await page.waitForSelector("#panel:not([hidden])", patient);
    check(await offered() === 2, "not both games are offered after a reload");
    check(before[0] > before[1], "the newest game is not first");
    check((await page.textContent("#playingas")) === "Sending as Ada.", await page.textContent("#playingas"));
    await page.click("#unsent li:nth-child(2) button:not(.send)");
    check(await offered() === 1, "a dismissed game is still offered");
    await page.click("#unsent li button.send");
    const told = await laststatus();
    check(/^Game \d+ is verified: 0 points; Ada.s best is still 0 points, rank 1\. See the game$/.test(told), told);
    await page.reload();
    await sleep(1500);
    check(await page.isHidden("#panel"), "a game sent or dismissed is offered again");
    const ada = await api("players/Ada");
    check(ada.games.length === 2 && ada.games.every((g) => g.status === "verified"), JSON.stringify(ada));
    await page.unroute(noticket);
});

test("another browser signs in with the key, checked by the server, and sends under the same name", async () => {
    const other = await launch();
    const p = other.context.pages()[0] ?? (await other.context.newPage());
    try {
        const key = await page.evaluate(() => localStorage.getItem("quillorb/hall-key"));
        await p.goto(play);
        await shortgame(p);
        await p.waitForSelector("#panel:not([hidden])", patient);
        await p.click("#withkey");
        await p.fill("#name", "ada");
        await p.fill("#keyinput", "0".repeat(32));
        await p.click("#signin");
        await p.waitForFunction(() => /not ada.s/.test(document.getElementById("sent").textContent));
        check(await p.evaluate(() => localStorage.getItem("quillorb/hall-key")) === null, "a wrong key is kept");
        await p.fill("#keyinput", key);
        await p.click("#signin");
        await p.waitForFunction(() => /Signed in as Ada/.test(document.getElementById("sent").textContent));
        check((await p.textContent("#playingas")) === "Sending as Ada.", await p.textContent("#playingas"));
        await p.click("#unsent li button.send");
        const told = await laststatus(p);
        check(/best is still|on the hall of fame/.test(told), told);
        check((await api("players/Ada")).games.length === 3, "the game is not under Ada");
        // "Use another name" shows the key to keep before it forgets the name.
        await p.click("#another");
        check((await p.textContent("#key")) === key && await p.isVisible("#nameform"), "another name");
    } finally {
        await other.close();
    }
});

// Signed in, a game is played live: the page holds a ticket from the title
// screen on, sends the game as it is played, takes the stream up again when
// its connection drops, and tells the verdict; the server's file is the
// page's last.qbr byte for byte, and the next game has its ticket.
test("signed in, a game is streamed as it is played, taken up again after its connection drops, and ends verified and played live", async () => {
    await page.goto(play);
    await page.waitForFunction(() => ticket !== null, null, patient);
    // A second after the server first says what it holds, the connection drops.
    await page.evaluate(() => {
        const poll = setInterval(() => {
            const game = livegames.at(-1);
            if (!game?.held)
                return;
            clearInterval(poll);
            window.dropped = game.socket;
            setTimeout(() => game.socket.close(), 1000);
        }, 20);
    });
    await shortgame(page, 4);
    await page.waitForFunction(() => /^Game \d+ (is verified|was refused)|did not take/.test(document.getElementById("sent").textContent),
                               null, patient);
    const told = await page.textContent("#sent");
    check(/^Game \d+ is verified: \d+ points(, rank \d+)?, played live\. See the game$/.test(told), told);
    check(await page.evaluate(() => window.dropped?.readyState === WebSocket.CLOSED &&
                                    livegames.at(-1).socket !== window.dropped), "the connection was not dropped and taken up again");
    check(await offered() === 0, "the game played live is offered as a file");
    const id = told.match(/^Game (\d+)/)[1];
    const stored = Buffer.from(await (await fetch(`${url}/api/v1/games/${id}/replay`)).arrayBuffer());
    const kept = Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile("player/last.qbr"))));
    check(stored.equals(kept), `the stored file (${stored.length} bytes) is not the page's last.qbr (${kept.length})`);
    const game = await api("games/" + id);
    check(game.name === "Ada" && game.live === true, JSON.stringify(game));
    await page.waitForFunction(() => ticket !== null, null, patient);
});

// A game being played, watched from another browser (?live=ID) from its
// middle on: caught up to the player, then shown as it comes, its player and
// then its verdict told above it; the watcher computes every frame the player
// did, to the same frame hash as the stored game's.
test("a game being played is watched live from another browser to its verdict, frame for frame the stored game", async () => {
    await page.goto(play);
    await page.waitForFunction(() => ticket !== null, null, patient);
    const id = await page.evaluate(() => ticket.id);
    const other = await launch();
    const p = other.context.pages()[0] ?? (await other.context.newPage());
    try {
        const playing = shortgame(page, 8, "F1");
        await page.waitForFunction(() => livegames.at(-1)?.held, null, patient);
        await p.goto(`${play}?live=${id}`);
        await p.waitForSelector("#prompt:not([hidden])");
        await p.click("#start");
        await p.waitForFunction(() => document.getElementById("about").textContent === "Ada, playing live", null, patient);
        await playing;
        await page.waitForFunction(() => /^Game \d+ (is verified|was refused)|did not take/.test(document.getElementById("sent").textContent),
                                   null, patient);
        const game = (await page.textContent("#sent")).match(/^Game (\d+) is verified/)?.[1];
        check(game, await page.textContent("#sent"));
        await p.waitForFunction(() => /matches the recording|differs/.test(document.getElementById("detail").textContent),
                                null, patient);
        const stored = path.join(folder, "watched.qbr");
        fs.writeFileSync(stored, Buffer.from(await (await fetch(`${url}/api/v1/games/${game}/replay`)).arrayBuffer()));
        const verify = path.join(site, "..", "quillorb_verify.js");
        const recorded = execFileSync("node", [verify, stored], { cwd: source, encoding: "utf8" })
            .match(/score .* frame hash [0-9a-f]{16}/)[0];
        const detail = await p.textContent("#detail");
        check(detail === `${recorded}; matches the recording`, `watched: ${detail}; stored: ${recorded}`);
        await p.waitForFunction(() => /verified/.test(document.getElementById("about").textContent), null, patient);
        const about = await p.textContent("#about");
        check(new RegExp(`^Ada: game ${game} verified(, rank \\d+)?, played live$`).test(about), about);
        // The player's game, still on its title screen, ends with the page,
        // which keeps its files then: the next test finds the page unstarted.
        await page.goto(play);
    } finally {
        await other.close();
    }
});

// The file the page offers (the last game, kept in the browser's storage)
// made one the server refuses: a score the game never reached (in a play of
// its own: the same play is the same game, whatever its file says), and no
// replay.
const fixture = fs.readFileSync(path.join(source, "tests/replays/wave1-dies.qbr"));
const bonus = fs.readFileSync(path.join(source, "tests/replays/bonusround.qbr"));
const inflated = Buffer.from(bonus);
inflated.writeUInt32LE(bonus.readUInt32LE(7 + bonus[6] + 12) + 10, 7 + bonus[6] + 12);
const refusals = [
    { name: "a score the game does not reach", file: inflated, told: /^Game \d+ was refused: .*does not play as recorded/ },
    { name: "a file that is no replay", file: Buffer.from("not a replay at all"),
      told: /^The hall of fame did not take this game: .+\.$/ },
];
for (const row of refusals)
    test(`a refused file shows why: ${row.name}`, async () => {
        await page.evaluate((text) => localStorage.setItem("quillorb/player/last.qbr", text), row.file.toString("base64"));
        await page.reload();
        await page.waitForSelector("#panel:not([hidden])", patient);
        await page.click("#unsent li button.send");
        const told = await laststatus();
        check(row.told.test(told), told);
        check(!/undefined|null/.test(told), told);
    });

// A game sent from elsewhere (the desktop's file through the API) tops the
// board; its "Watch" link plays it at x8 to its end, told in words and as
// --verify tells it, under the game's facts.
test('"Watch" on the board shows the game\'s facts and plays it to its end with its recorded frame hash', async () => {
    const sent = await sendgame(url, "Bea", fixture);
    for (let game = {}; game.status !== "verified"; await sleep(200)) {
        game = await api("games/" + sent.id);
        check(game.status !== "refused", JSON.stringify(game));
    }
    const verify = path.join(site, "..", "quillorb_verify.js");
    const recorded = execFileSync("node", [verify, path.join(source, "tests/replays/wave1-dies.qbr")],
                                  { cwd: source, encoding: "utf8" }).match(/score .* frame hash [0-9a-f]{16}/)[0];
    const [, score, wave] = recorded.match(/score (\d+), wave (\d+)/);
    await page.goto(url + "/");
    await sleep(1100); // the board is remade once a second
    await page.reload();
    await Promise.all([page.waitForNavigation(), page.click(`a[href="/play/?watch=${sent.id}"]`)]);
    await page.waitForFunction(() => document.getElementById("about").textContent !== "");
    const about = await page.textContent("#about");
    const today = new Date().toISOString().slice(0, 10);
    check(about.startsWith(`Bea: ${Number(score).toLocaleString("en-US")} points, wave ${wave}, ${today} `) &&
          about.endsWith(", rank 1"), about);
    check(await page.isVisible('#back'), "no link back to the board");
    check(await page.isVisible("#keys"), "the viewer's keys are not listed on the page");
    await page.waitForSelector("#prompt:not([hidden])");
    await page.click("#start");
    await page.waitForSelector("#start", { state: "hidden" });
    await page.keyboard.press("Digit4");
    await page.waitForFunction(() => /matches the recording/.test(document.getElementById("detail").textContent),
                               null, patient);
    const detail = await page.textContent("#detail");
    check(detail === `${recorded}; matches the recording`, `watched: ${detail}; verified: ${recorded}`);
    check((await page.textContent("#verdict")) === "Verified: plays back exactly as recorded",
          await page.textContent("#verdict"));
    check(parseFloat(await page.$eval("#verdict", (e) => getComputedStyle(e).fontSize)) >= 16, "the verdict is small");
    check(said.includes(recorded), "the watched game's line is not on the console");
    check(await page.isHidden("#panel") && await page.isHidden("#last") && await page.isHidden("#best"),
          "watching offers the viewer's own games");
});

test("a game that is not there says so instead of playing", async () => {
    await page.goto(play + "?watch=999999");
    await page.waitForFunction(() => /cannot be watched/.test(document.getElementById("status").textContent));
    check(/^Game 999999 cannot be watched: no such game\.$/.test(await page.textContent("#status")),
          await page.textContent("#status"));
    check(await page.isHidden("#prompt"), "the page still offers to start");
});

// The desktop's file through the form on /send: answered on a page of its own
// after a redirect, so that a reload asks again and sends nothing.
test("the form on /send answers on its own page, shows a new name's key once, and a reload sends nothing", async () => {
    await page.goto(url + "/");
    await Promise.all([page.waitForNavigation(), page.click('a[href="/send"]')]);
    check(/~\/\.local\/share\/quillorb\/data/.test(await page.textContent("body")) &&
          /%LOCALAPPDATA%\\Quillorb/.test(await page.textContent("body")), "the form does not say where replays are");
    const file = path.join(folder, "desk.qbr");
    fs.writeFileSync(file, inflated.subarray(0, inflated.length - 1));
    const sendform = async (name, replay, key = "") => {
        await page.goto(url + "/send");
        await page.fill('input[name="name"]', name);
        await page.fill('input[name="key"]', key);
        await page.setInputFiles('input[name="replay"]', replay);
        await Promise.all([page.waitForNavigation(), page.click("form button")]);
        check(/^\/sent\/[0-9a-f]{32}$/.test(new URL(page.url()).pathname), page.url());
        return page.textContent("body");
    };
    let body = await sendform("Cy", file);
    check(/not taken/.test(body), body);
    body = await sendform("Cy", path.join(source, "tests/replays/wave1-dies.qbr"));
    check(/sent before and is already verified/.test(body) && !/Keep it somewhere safe/.test(body), body);
    body = await sendform("Cy", path.join(source, "tests/replays/wave2-dies.qbr"));
    check(/Your game is stored/.test(body), body);
    check(/Keep it somewhere safe/.test(body), "the new name's key is not shown");
    const key = await page.textContent(".key code");
    check(/^[0-9a-f]{32}$/.test(key), key);
    const games = (await api("players/Cy")).games.length;
    await page.reload();
    body = await page.textContent("body");
    check(!body.includes(key) && /Your game is stored/.test(body), "the key is shown again: " + body);
    check((await api("players/Cy")).games.length === games, "a reload sent the game again");
    const id = (await api("players/Cy")).games[0].id;
    await page.goto(`${url}/games/${id}`);
    check(/Cy/.test(await page.textContent(".facts")) && await page.isVisible('a[href$="/replay"]'), "the game page");
});

// A player's page, reached from the board: the best game with its rank and
// every game with its status, and never the key.
test("a name on the board leads to its player's page: the best game and its rank, every game newest first", async () => {
    const key = await page.evaluate(() => localStorage.getItem("quillorb/hall-key"));
    await page.goto(url + "/");
    await Promise.all([page.waitForNavigation(), page.click('tbody a[href="/players/Ada"]')]);
    const body = await page.textContent("body");
    const rank = (await api("scores")).scores.find((g) => g.name === "Ada").rank;
    const best = await page.textContent("h1 + p");
    check(new RegExp(`^Best game: 0 points, wave \\d+, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC; rank ${rank} on the hall of fame\\.$`)
          .test(best), best);
    const ada = await api("players/Ada");
    const rows = await page.$$eval("tbody tr", (trs) => trs.map((tr) => tr.cells[0].textContent + " " + tr.cells[5].textContent));
    check(rows.join() === ada.games.map((g) => `${g.id} ${g.status === "refused" ? "refused: " + g.reason : g.status}`).join(),
          `the games: ${rows}`);
    check(!body.includes(key), "the key is on the player's page");
    const odd = encodeURIComponent("no one/..?#");
    check((await fetch(`${url}/players/${odd}`)).status === 404, "a name no one has");
});

// The board's search is a GET form that leads to the player's page, whatever
// the case typed; its pages are linked both ways, past rank 100 with a
// hundred more names, each with a play of its own, ranked above Ada's 0 points.
test("the board is searched by name and paged past rank 100, without script; a player's page plots the rank", async () => {
    await page.goto(url + "/");
    check(await page.isHidden(".pages"), "a single page of the board links to others");
    await page.fill('form.search input[name="name"]', "bEa");
    await Promise.all([page.waitForNavigation(), page.click("form.search button")]);
    check(new URL(page.url()).pathname === "/players/Bea" && (await page.textContent("h1")) === "Bea", page.url());
    await page.goto(url + "/");
    await page.fill('form.search input[name="name"]', "Nobody");
    const [answer] = await Promise.all([page.waitForNavigation(), page.click("form.search button")]);
    check(answer.status() === 404 && /No one plays as Nobody/.test(await page.textContent("body")), "an unknown name");
    // A page past the end, as a cursor from the API would lead there, leads back to the top.
    await page.goto(url + "/?after=0.999999999.100");
    check(/no game this far down/.test(await page.textContent("body")), "a page past the end");
    await Promise.all([page.waitForNavigation(), page.click('.pages a[href="/"]')]);
    check((await page.$$(".best table:last-of-type tbody tr")).length === (await api("scores")).scores.length, "the first page again");

    const before = (await api("scores?limit=500")).scores.length;
    for (let k = 1; k <= 100; ++k)
        check((await sendgame(url, `Crowd${k}`, variant(fixture, k))).status === "queued", `Crowd${k}'s game not taken`);
    let board = [];
    for (const end = Date.now() + 300000; board.length < before + 100; await sleep(500)) {
        check(Date.now() < end, `${board.length - before} of the hundred games verified`);
        board = (await api("scores?limit=500")).scores;
    }
    const ada = board.find((g) => g.name === "Ada");
    check(ada.rank > 100, `Ada is at rank ${ada.rank}`);
    await sleep(1100); // the board's page is remade once a second
    const shown = () => page.$$eval(".best table:last-of-type tbody tr", (trs) => trs.map((tr) => `${tr.cells[0].textContent} ${tr.cells[1].textContent}`));
    const expected = (games) => games.map((g) => `${g.rank} ${g.name}`);
    await page.goto(url + "/");
    check((await shown()).join() === expected(board.slice(0, 100)).join(), "the first hundred");
    await Promise.all([page.waitForNavigation(), page.click('.pages a:text("Ranks 101 on")')]);
    check((await shown()).join() === expected(board.slice(100)).join(), `ranks 101 on: ${await shown()}`);
    check(await page.isHidden(".recent"), "the recent games beside a page past the top");
    await Promise.all([page.waitForNavigation(), page.click('.pages a[href="/"]')]);
    check((await shown()).join() === expected(board.slice(0, 100)).join(), "back at the top");

    // Ada, found by the search below rank 100: her page plots her ranks,
    // the first taken at rank 1, then the rank now.
    await page.fill('form.search input[name="name"]', "ada");
    await Promise.all([page.waitForNavigation(), page.click("form.search button")]);
    check(new RegExp(`; rank ${ada.rank} on the hall of fame\\.$`).test(await page.textContent("h1 + p")),
          await page.textContent("h1 + p"));
    const { games, ranks: kept } = await api("players/Ada");
    check(kept.length === games.filter((g) => g.status === "verified").length && kept[0].rank === 1,
          JSON.stringify(kept));
    const plot = await page.locator("figure.ranks svg").boundingBox();
    check(plot && plot.width > 300 && plot.height > 100, `the plot: ${JSON.stringify(plot)}`);
    check((await page.$$("figure.ranks circle")).length === kept.length + 1, "a point for each rank kept and now");
    check((await page.textContent("figcaption")).startsWith(`Now rank ${ada.rank}, at best rank 1.`),
          await page.textContent("figcaption"));
    check(new RegExp(`^Rank 1 on .*; rank ${ada.rank} now\\.$`).test(await page.textContent("#ranksdesc")),
          await page.textContent("#ranksdesc"));
});

// The pages at a phone's width: nothing wider than the screen, and nothing
// over the Pause and Quit buttons, during a game or once it has ended.
test("at 360 px the pages do not scroll sideways; at 390 x 844 nothing covers Pause and Quit, in play or after", async () => {
    const phone = await launch({ viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true });
    const p = phone.context.pages()[0] ?? (await phone.context.newPage());
    try {
        const [best] = (await api("scores")).scores;
        const cy = (await api("players/Cy")).games[0].id;
        for (const where of ["/", "/send", `/games/${best.id}`, `/games/${cy}`, "/players/Ada", `/play/?watch=${best.id}`,
                             "/play/"]) {
            await p.goto(url + where);
            await sleep(300);
            const wide = await p.evaluate(() => document.documentElement.scrollWidth);
            check(wide <= 360, `${where} is ${wide} px wide`);
        }
        // The plot is drawn to the width there is: its 13-unit labels stay readable.
        await p.goto(url + "/players/Ada");
        const label = await p.$eval("figure.ranks svg", (svg) => 13 * svg.getBoundingClientRect().width / svg.viewBox.baseVal.width);
        check(label >= 11, `the plot's labels are ${label} px`);
        // A game on a phone held upright.
        await p.setViewportSize({ width: 390, height: 844 });
        await p.goto(play);
        const uncovered = () => p.evaluate(() => ["pause", "quit"].every((id) => {
            const b = document.getElementById(id).getBoundingClientRect();
            return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2)?.id === id;
        }));
        await p.waitForSelector("#prompt:not([hidden])");
        await p.tap("#start");
        await p.waitForSelector("#start", { state: "hidden" });
        const picture = await p.locator("#canvas").boundingBox();
        for (let taps = 0; !(await bannershows(p, 8)); ++taps) {
            check(taps < 8, "no get-ready banner after 8 taps");
            await p.touchscreen.tap(picture.x + picture.width / 2, picture.y + picture.height / 2);
        }
        check(await uncovered(), "something covers Pause or Quit during a game");
        await p.keyboard.press("Escape");
        await p.waitForSelector("#panel:not([hidden])", patient);
        check(await uncovered(), "the panel covers Pause or Quit");
        check(await p.evaluate(() => document.documentElement.scrollWidth) <= 390, "the panel is wider than the phone");
    } finally {
        await phone.close();
    }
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
        check(parseFloat(await p.$eval("#about", (e) => getComputedStyle(e).fontSize)) >= 14, "the game's facts are small");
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
        check(await p.isHidden("#panel") && await p.isHidden("#pending") && await p.isHidden("#board"),
              "the page offers to send a game with no server behind it");
    } finally {
        await other.close();
        plain.close();
    }
});

const { passed, failed } = await runtests(faults, "faults on the page");
await browser.close();
await stop();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
