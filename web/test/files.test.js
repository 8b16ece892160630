// The bar under the window: a text file opened (the button, or dropped on the
// text box), converted and saved as .txt, the result copied; a large file is
// read in the worker. And the busy state of a long conversion or paste.
import assert from "node:assert/strict";
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { converted, open, paste, start, valueOf, withControl } from "./driver.js";

let session;
let page;
let dir;

before(async () => {
  session = await start();
  page = session.page;
  dir = await mkdtemp(join(tmpdir(), "kirlat-files-"));
});
after(async () => {
  await session?.stop();
  await rm(dir, { recursive: true, force: true });
});

async function chooseFile(path) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click("#open")]);
  await chooser.accept([path]);
}

// Windows-1251 bytes of a text of Russian letters, spaces and ASCII.
function cp1251(text) {
  return Buffer.from([...text].map((c) => {
    const code = c.codePointAt(0);
    if (code < 0x80) return code;
    if (c === "ё") return 0xb8;
    if (c === "Ё") return 0xa8;
    return code - 0x410 + 0xc0;
  }));
}

const text = "Съешь же ещё этих мягких булок,\nда выпей чаю. Ёж!";

test("a text file in each encoding opens in the text box, with line breaks as the box has them", async () => {
  await open(page, session.server.url);
  const crlf = text.replace(/\n/g, "\r\n");
  const files = [
    ["utf8.txt", Buffer.from(text)],
    ["utf8-mark.txt", Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(crlf)])],
    ["utf16le.txt", Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(crlf, "utf16le")])],
    ["utf16be.txt", Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from(crlf, "utf16le").swap16()])],
    ["cp1251.txt", cp1251(crlf)],
  ];
  for (const [name, bytes] of files) {
    await writeFile(join(dir, name), bytes);
    await page.focus("#T1");
    await withControl(page, "KeyA");
    await page.keyboard.press("Delete");
    await chooseFile(join(dir, name));
    await page.waitForFunction(() => document.getElementById("T1").value !== "");
    await converted(page);
    assert.equal(await valueOf(page), text, name);
  }
  assert.deepEqual(session.problems, []);
});

test("open, convert, save as .txt, copy; Ctrl+Z goes back through them", async () => {
  await open(page, session.server.url);
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir, eventsEnabled: true });
  const path = join(dir, "Заметки о булках.txt");
  await writeFile(path, text);
  await page.focus("#T1");
  await page.keyboard.type("было");
  await chooseFile(path);
  await page.waitForFunction((t) => document.getElementById("T1").value === t, {}, text);
  await page.click('[data-control="Opt1"]');
  await page.click("#Command1");
  await converted(page);
  const result = "sesh_zhe_esch_etikh_myagkikh_bulok,\nda_vypej_chayu._zh!";
  assert.equal(await valueOf(page), result);

  const done = new Promise((resolve) => cdp.on("Browser.downloadProgress", (e) => e.state === "completed" && resolve()));
  await page.click("#save");
  await done;
  // Saved under the opened file's name, in Latin letters.
  assert.equal(await readFile(join(dir, "zametki_o_bulkakh.txt"), "utf8"), result);
  assert.match(await page.$eval("#status", (s) => s.textContent), /zametki_o_bulkakh\.txt/);

  await page.evaluate(() => navigator.clipboard.writeText("something else"));
  await page.click("#copy");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), result);

  await withControl(page, "KeyZ");
  assert.equal(await valueOf(page), text);
  await withControl(page, "KeyZ");
  assert.equal(await valueOf(page), "было");
  await cdp.detach();
  assert.deepEqual(session.problems, []);
});

// Drops the file at `path` on the middle of `selector` with the browser's own
// drag and drop.
async function dropFile(selector, path) {
  const cdp = await page.createCDPSession();
  const box = await page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: [path], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) await cdp.send("Input.dispatchDragEvent", { type, ...at, data });
  await cdp.detach();
}

test("a file dropped on the text box opens; a large one is read in the worker", async () => {
  await open(page, session.server.url);
  const small = join(dir, "small.txt");
  await writeFile(small, "Брошенный файл");
  await dropFile("#T1", small);
  await page.waitForFunction(() => document.getElementById("T1").value === "Брошенный файл");
  assert.equal(page.url(), session.server.url); // the page is still there

  const line = "Съешь же ещё этих мягких французских булок, да выпей чаю!\n";
  const large = join(dir, "large.txt");
  await writeFile(large, cp1251(line.repeat(40_000))); // 2.4 MB
  await dropFile("#T1", large);
  await page.waitForFunction((n) => document.getElementById("T1").value.length === n, { timeout: 60_000 }, line.length * 40_000);
  await converted(page);
  assert.equal(await page.$eval("#T1", (t1, l) => t1.value === l.repeat(40_000), line), true);
  // Nothing was converted: the worker was there to read the file.
  const loaded = await page.evaluate(() => performance.getEntriesByType("resource").map((r) => new URL(r.name).pathname));
  assert.ok(loaded.includes("/worker.js"), loaded.join(" "));
  await withControl(page, "KeyZ");
  assert.equal(await valueOf(page), "Брошенный файл");
  assert.deepEqual(session.problems, []);
});

// Records, at every frame the page paints, whether the button is disabled,
// what the status says and how long the text is.
function watchFrames() {
  return page.evaluate(() => {
    window.frames_ = [];
    const look = () => {
      const t1 = document.getElementById("T1");
      window.frames_.push({
        disabled: document.getElementById("Command1").disabled,
        status: document.getElementById("status").textContent,
        length: t1.value.length,
      });
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
}

test("a long paste and a long conversion: the button is disabled and the page says it is busy until the text is in", async () => {
  await open(page, session.server.url);
  const source = "  Съешь же ещё этих мягких французских булок, да выпей чаю!  \n".repeat(40_000);
  await watchFrames();
  await paste(page, source);
  await converted(page);
  await page.click("#Command1");
  await page.waitForFunction(() => document.getElementById("T1").value.startsWith("sesh"), { timeout: 60_000 });
  await converted(page);
  const frames = await page.evaluate(() => window.frames_);
  const want = (await valueOf(page)).length;
  // From the first frame that says what is being done to the first that
  // shows the new text, the button is disabled; there is such a frame before
  // the text is in.
  const busyUntil = (what, length) => {
    const from = frames.findIndex((f) => f.status.startsWith(what));
    const to = frames.findIndex((f, i) => i > from && f.length === length);
    assert.ok(from >= 0 && to > from, `${what}: ${from} to ${to}`);
    assert.ok(frames.slice(from, to + 1).every((f) => f.disabled), what);
  };
  busyUntil("Вставляю", source.length);
  busyUntil("Преобразую", want);
  assert.equal(await page.$eval("#Command1", (b) => b.disabled), false);
  assert.equal(await page.$eval("#status", (s) => s.textContent), "");
  assert.deepEqual(session.problems, []);
});
