// The page as its users meet it: built (web/build), served from 127.0.0.1,
// in Debian's Chromium, with real mouse and keyboard events.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { after, before, test } from "node:test";

import { repo, root, start } from "./driver.js";

const screenshot = resolve(process.env.KIRLAT_PAGE_SCREENSHOT ?? `${repo}/build/web-test/page.png`);

let session;
let server;
let chromium;
let page;
let problems;

before(async () => {
  session = await start();
  ({ server, chromium, page, problems } = session);
});

after(() => session?.stop());

// A fresh page, as the user opens it.
async function open() {
  await page.goto(server.url, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("Opt2").checked);
}

const value = () => page.$eval("#T1", (t1) => t1.value);
const focused = () => page.evaluate(() => document.activeElement?.id ?? "");

async function pasteIntoT1(text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.click("#T1");
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyV");
  await page.keyboard.up("Control");
}

async function pressWithControl(key) {
  await page.keyboard.down("Control");
  await page.keyboard.press(key);
  await page.keyboard.up("Control");
}

test("the caption, the option captions, Opt2 selected and the button focused at load", async () => {
  await open();
  assert.equal(await page.title(), "Программа KIRLAT (RU TO EN)");
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Программа KIRLAT (RU TO EN)");
  const caption = (id) => page.$eval(`#${id}`, (input) => input.closest("label").textContent);
  assert.equal(await caption("Opt1"), 'Заменять пробелы знаком "_"');
  assert.equal(await caption("Opt2"), "Не транслитировать пробелы");
  assert.equal(await page.$eval("#Command1", (b) => b.textContent), "KIRLAT");
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById("Opt1").checked, document.getElementById("Opt2").checked]),
    [false, true],
  );
  assert.equal(await value(), "");
  assert.equal(await focused(), "Command1");
  // The controls are where the window has them (pixels at 96 dpi).
  const box = async (selector) => {
    const form = await page.$eval("#Fm", (f) => f.getBoundingClientRect().toJSON());
    const r = await page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
    return [Math.round(r.x - form.x - 1), Math.round(r.y - form.y - 1), Math.round(r.width), Math.round(r.height)];
  };
  assert.deepEqual(await box("#T1"), [0, 0, 513, 385]);
  assert.deepEqual(await box("#Command1"), [224, 408, 137, 25]);
  assert.deepEqual(await box('[data-control="Opt1"]'), [8, 400, 201, 13]);
  assert.deepEqual(await box('[data-control="Opt2"]'), [8, 424, 201, 13]);
});

// What is shown of the form, the bar and the message.
const shown = (where) =>
  where.evaluate(() => ["Fm", "files", "unavailable"].map((id) => document.getElementById(id).getClientRects().length > 0));

test("opened from file://, which Chromium refuses modules, the page says so in the form's place", async () => {
  const local = await chromium.browser.newPage();
  await local.goto(`file://${root}/index.html`, { waitUntil: "load" });
  await local.waitForFunction(() => !document.getElementById("unavailable").hidden);
  assert.match(await local.$eval("#unavailable", (p) => p.textContent), /веб-сервер.*file:\/\//s);
  assert.deepEqual(await shown(local), [false, false, true]);
  await local.close();
  // Served, the page is ready and says nothing of the kind.
  await open();
  assert.deepEqual(await shown(page), [true, true, false]);
});

test("a pasted text, a click with the mouse, the result; Ctrl+Z brings the text back", async () => {
  await open();
  await pasteIntoT1("  Привет, МИР!  ");
  assert.equal(await value(), "  Привет, МИР!  ");
  await page.click("#Command1");
  await page.waitForFunction(() => document.getElementById("T1").value === "privet, mir!");
  await page.click("#T1");
  await pressWithControl("KeyZ");
  assert.equal(await value(), "  Привет, МИР!  ");

  // Opt1 by a click on its caption, then Ctrl+Return from the text box.
  await page.click('[data-control="Opt1"]');
  assert.equal(await page.$eval("#Opt1", (o) => o.checked), true);
  assert.equal(await page.$eval("#Opt2", (o) => o.checked), false);
  await page.click("#T1");
  await pressWithControl("Enter");
  await page.waitForFunction(() => document.getElementById("T1").value === "privet,_mir!");
  // A second click converts the result again; "_" stays "_". It changed
  // nothing, so Ctrl+Z goes back past it, to the text before the first.
  await page.click("#Command1");
  assert.equal(await value(), "privet,_mir!");
  await page.click("#T1");
  await pressWithControl("KeyZ");
  assert.equal(await value(), "  Привет, МИР!  ");
  // Return alone starts a new line; an empty text stays empty.
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  assert.equal(await value(), "  Привет, МИР!  \n");
  await pressWithControl("KeyA");
  await page.keyboard.press("Delete");
  await page.click("#Command1");
  assert.equal(await value(), "");
  assert.deepEqual(problems, []);
});

test("keyboard alone: the tab order is KIRLAT, the text box, the options", async () => {
  await open();
  const order = [await focused()];
  for (let i = 0; i < 2; ++i) {
    await page.keyboard.press("Tab");
    order.push(await focused());
  }
  // The two options are one group: Tab stops at the selected one, the arrow
  // keys choose.
  assert.deepEqual(order, ["Command1", "T1", "Opt2"]);
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused(), "Opt1");
  assert.equal(await page.$eval("#Opt1", (o) => o.checked), true);
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "T1");
  await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  assert.equal(await focused(), "Command1");
  // Typing in the text box (Tab there moves on, it types no tab).
  await page.keyboard.press("Tab");
  await page.keyboard.type("Ёлка Щи");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => document.getElementById("T1").value === "lka_schi");
});

test("screen readers: roles, names and the selected option", async () => {
  await open();
  const tree = await page.accessibility.snapshot({ interestingOnly: true });
  const nodes = [];
  (function walk(node) {
    nodes.push(node);
    for (const child of node.children ?? []) walk(child);
  })(tree);
  const find = (role, name) => nodes.find((n) => n.role === role && n.name === name);
  assert.ok(find("heading", "Программа KIRLAT (RU TO EN)"));
  assert.ok(find("textbox", "Текст")?.multiline);
  assert.equal(find("radio", "Не транслитировать пробелы")?.checked, true);
  assert.equal(find("radio", "Заменять пробелы знаком подчёркивания")?.checked, false);
  assert.equal(find("button", "KIRLAT")?.description, "Переписать текст латинскими буквами");
});

test("on a phone's narrow screen the controls fit, one under another", async () => {
  await page.setViewport({ width: 360, height: 640 });
  try {
    await open();
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360));
    const top = (selector) => page.$eval(selector, (e) => e.getBoundingClientRect().top);
    assert.ok((await top("#T1")) < (await top("#Command1")));
    await page.click("#T1");
    await page.keyboard.type("Юла");
    await page.click("#Command1");
    assert.equal(await value(), "yula");
  } finally {
    await page.setViewport({ width: 640, height: 560 });
  }
});

// WCAG's contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test("readable in the light and the dark colour scheme", async () => {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await open();
    const colours = await page.evaluate(() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      return {
        page: style("body").backgroundColor,
        caption: style('[data-control="Opt1"]').color,
        heading: style("h1").color,
        text: style("#T1").color,
        textBackground: style("#T1").backgroundColor,
      };
    });
    assert.ok(contrast(colours.caption, colours.page) >= 7, `${scheme}: ${JSON.stringify(colours)}`);
    assert.ok(contrast(colours.heading, colours.page) >= 7, `${scheme}: ${JSON.stringify(colours)}`);
    assert.equal(colours.text, "rgb(64, 0, 0)");
    assert.equal(colours.textBackground, "rgb(255, 255, 255)");
    if (scheme === "light") {
      await page.click("#T1");
      await page.keyboard.type("Съешь же ещё этих мягких французских булок, да выпей чаю.");
      await mkdir(dirname(screenshot), { recursive: true });
      await page.screenshot({ path: screenshot, clip: await page.$eval("main", (m) => {
        const r = m.getBoundingClientRect();
        return { x: r.x - 12, y: r.y - 12, width: r.width + 24, height: r.height + 24 };
      }) });
    }
  }
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
});

test("a large text goes through the worker, and Ctrl+Z still brings it back", async () => {
  await open();
  const line = "  Съешь же ещё этих мягких французских булок, да выпей чаю!  \n";
  const text = line.repeat(40_000); // 2.4 M UTF-16 units
  // Only the spaces at the two ends of the whole text go; this one ends in a
  // line break.
  const converted = "sesh zhe esch etikh myagkikh frantsuzskikh bulok, da vypej chayu!  \n";
  const want = converted + `  ${converted}`.repeat(39_999);
  // The texts stay in the page; the test reads back only whether they match.
  await page.evaluate((t, w) => {
    window.source = t;
    window.want = w;
  }, text, want);
  await pasteIntoT1(text);
  const holds = (name) => page.$eval("#T1", (t1, n) => t1.value === window[n], name);
  await page.click("#Command1");
  await page.waitForFunction(() => document.getElementById("T1").getAttribute("aria-busy") === "false", { timeout: 60_000 });
  assert.equal(await holds("want"), true);
  const loaded = await page.evaluate(() => performance.getEntriesByType("resource").map((r) => new URL(r.name).pathname));
  assert.ok(loaded.includes("/worker.js"), loaded.join(" "));
  await page.click("#T1");
  await pressWithControl("KeyZ");
  assert.equal(await holds("source"), true);
  // Redo, and undo again.
  await pressWithControl("KeyY");
  assert.equal(await holds("want"), true);
  await pressWithControl("KeyZ");
  assert.equal(await holds("source"), true);
  assert.deepEqual(problems, []);
});

// axe-core's WCAG 2.2 A and AA rules on a page; returns the rules broken,
// with the elements that break them.
async function wcagViolations(where) {
  await where.addScriptTag({ path: `${repo}/node_modules/axe-core/axe.min.js` });
  const violations = await where.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] },
    });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
  return violations;
}

test("no WCAG A or AA violation that axe-core finds: light, dark, with a text, and from file://", async () => {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await open();
    assert.deepEqual(await wcagViolations(page), [], scheme);
  }
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
  await pasteIntoT1("Привет, мир");
  await page.click("#copy");
  assert.deepEqual(await wcagViolations(page), [], "with a text and a status");
  const local = await chromium.browser.newPage();
  await local.goto(`file://${root}/index.html`, { waitUntil: "load" });
  assert.deepEqual(await wcagViolations(local), [], "file://");
  await local.close();
});
