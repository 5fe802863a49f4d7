// The hall of fame's page in Debian's Chromium: names that are markup show as
// the text of their player's link, nothing of them runs or becomes an
// element, and the page breaks none of its own Content-Security-Policy.
//   node tests/server/page.mjs URL NAME...
import { launch } from "../web/browser.mjs";

const [url, ...names] = process.argv.slice(2);
const browser = await launch();
const page = await browser.context.newPage();
const faults = [];
page.on("dialog", (d) => {
    faults.push(`a dialog opened: ${d.message()}`);
    d.dismiss();
});
page.on("console", (m) => /Content Security Policy/i.test(m.text()) && faults.push(m.text()));
page.on("pageerror", (e) => faults.push(e.message));
await page.goto(url, { waitUntil: "load" });
// Each name is the text of its player's link, and nothing more.
const cells = await page.$$eval("tbody td:nth-child(2)", (tds) =>
    tds.map((td) => ({ text: td.textContent, elements: td.querySelectorAll("*").length,
                       link: td.firstElementChild?.tagName === "A" })));
for (const name of names)
    if (!cells.some((c) => c.text === name && c.elements === 1 && c.link))
        faults.push(`the name ${JSON.stringify(name)} is not shown as text: ${JSON.stringify(cells)}`);
if (await page.$("tbody img, tbody script, tbody b"))
    faults.push("a name became an element");
if (!(await page.$('a[href="/play/"]')) || !(await page.$('a[href^="/play/?watch="]')))
    faults.push("the Play and Watch links are missing");
await browser.close();
if (faults.length) {
    console.error(faults.join("\n"));
    process.exit(1);
}
console.log(`${names.length} names shown as text`);
