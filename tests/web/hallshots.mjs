// The hall of fame's pages as docs/ shows them, at a desktop's and a phone's
// width: the board, a player, a game, the desktop's form and its answer, the
// browser page offering a game and watching one. Not a test: it writes the pictures.
//   node tests/web/hallshots.mjs SITE SERVER SOURCE
// SITE is the web build's site/ folder, SERVER the native quillorb-server,
// SOURCE the repository (the pictures go to its docs/hall/).
import fs from "node:fs";
import path from "node:path";
import { hallserver, launch, sendgame, sleep, variant } from "./browser.mjs";

const [site, binary, source] = process.argv.slice(2).map((p) => path.resolve(p));
const { url, stop } = await hallserver(site, binary, source);

// A few players' games, each verified before the next is sent, so that Ada's
// rank moves: first with her first game, then behind Bea and Cy, then up
// beside Cy with her best.
const replays = path.join(source, "tests/replays");
const file = (name) => fs.readFileSync(path.join(replays, name));
const sent = [];
for (const [name, replay] of [["Ada", variant(file("wave1-dies.qbr"), 1)], ["Bea", file("wave2-dies.qbr")],
                              ["Cy", file("bonusround.qbr")], ["Ada", variant(file("wave2-dies.qbr"), 1)],
                              ["Ada", variant(file("bonusround.qbr"), 1)]]) {
    const key = sent.find((game) => game.name === name)?.key;
    const game = { name, ...(await sendgame(url, name, replay, key)) };
    while ((await (await fetch(`${url}/api/v1/games/${game.id}`)).json()).status === "queued")
        await sleep(200);
    sent.push(game);
}
await sleep(1100); // the board is remade once a second

const out = path.join(source, "docs/hall");
fs.mkdirSync(out, { recursive: true });
const widths = { desktop: { width: 1000, height: 700 }, phone: { width: 360, height: 740 } };
for (const [kind, viewport] of Object.entries(widths)) {
    const phone = kind === "phone";
    const browser = await launch({ viewport, isMobile: phone, hasTouch: phone });
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    const shot = (name) => page.screenshot({ path: path.join(out, `${name}-${kind}.png`), fullPage: !phone });
    await page.goto(url + "/");
    await shot("board");
    await page.goto(url + "/players/Ada");
    await shot("player");
    await page.goto(`${url}/games/${sent.at(-1).id}`);
    await shot("game");
    await page.goto(url + "/send");
    await shot("send");
    await page.setInputFiles('input[name="replay"]', path.join(replays, "wave1-dies.qbr"));
    await page.fill('input[name="name"]', "Dee");
    await Promise.all([page.waitForNavigation(), page.click("form button")]);
    await shot("sent");
    // The page offering a game that ended, as it does once the game keeps its last replay.
    await page.goto(url + "/play/");
    await page.evaluate((text) => localStorage.setItem("quillorb/player/last.qbr", text),
                        fs.readFileSync(path.join(replays, "wave2-dies.qbr")).toString("base64"));
    await page.reload();
    await page.waitForSelector("#panel:not([hidden])", { timeout: 120000 });
    await page.fill("#name", "Eve");
    await shot("panel");
    await page.goto(`${url}/play/?watch=${sent.at(-1).id}`);
    await page.waitForFunction(() => document.getElementById("about").textContent !== "");
    await page.waitForSelector("#prompt:not([hidden])", { timeout: 120000 });
    await shot("watch");
    await browser.close();
}
await stop();
console.log(`pictures in ${out}`);
