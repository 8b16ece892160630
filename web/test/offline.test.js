// The page with no network: after one visit it loads from its service
// worker's cache, also after a reload with the server gone; a new build
// replaces the old one; Chromium finds it installable as an app.
import assert from "node:assert/strict";
import { cp, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { converted, open, root, start, valueOf } from "./driver.js";

let site;
let session;
let page;

// The build is served from a copy, which the test can turn into a newer build.
before(async () => {
  site = await mkdtemp(join(tmpdir(), "kirlat-site-"));
  await cp(root, site, { recursive: true });
  session = await start(site);
  page = session.page;
});
after(async () => {
  await session?.stop();
  await rm(site, { recursive: true, force: true });
});

const controlled = () => page.waitForFunction(() => navigator.serviceWorker.controller !== null);
const cacheNames = () => page.evaluate(() => caches.keys());
const versionOf = async () => (await readFile(join(site, "sw.js"), "utf8")).match(/const version = "([^"]+)"/)[1];

test("first visit: the service worker keeps the build, and Chromium can install the page", async () => {
  await open(page, session.server.url);
  await controlled();
  assert.deepEqual(await cacheNames(), [`kirlat-${await versionOf()}`]);
  const cdp = await page.createCDPSession();
  const { errors } = await cdp.send("Page.getAppManifest");
  assert.deepEqual(errors, []);
  const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
  assert.deepEqual(installabilityErrors, []);
  await cdp.detach();
});

test("a new build takes over on the next load and its cache replaces the old one", async () => {
  await open(page, session.server.url);
  await controlled();
  // What web/build makes of a change: another file, another sw.js.
  const old = await versionOf();
  const css = join(site, "page.css");
  await writeFile(css, `${await readFile(css, "utf8")}\nbody { --build: next; }\n`);
  const sw = join(site, "sw.js");
  await writeFile(sw, (await readFile(sw, "utf8")).replace(old, `${old}-next`));
  await page.reload({ waitUntil: "load" });
  await page.waitForFunction(
    async (want) => JSON.stringify(await caches.keys()) === JSON.stringify([want]) &&
      (await (await fetch("page.css")).text()).includes("--build: next"),
    { polling: 100, timeout: 30_000 },
    `kirlat-${old}-next`,
  );
  // The page loaded again, by itself, and runs the new build.
  await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue("--build") === "next");
  assert.deepEqual(session.problems, []);
});

test("with the server gone and the network off, a reload loads the page, and it converts", async () => {
  await open(page, session.server.url);
  await controlled();
  await session.server.close();
  await page.setOfflineMode(true);
  try {
    for (let i = 0; i < 2; ++i) {
      await page.reload({ waitUntil: "load" });
      await page.waitForFunction(() => document.getElementById("Opt2").checked);
      await page.focus("#T1");
      await page.keyboard.type("Офлайн");
      await page.click("#Command1");
      await converted(page);
      assert.equal(await valueOf(page), "oflajn");
    }
    // The new build's files, not the first one's.
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue("--build")), "next");
  } finally {
    await page.setOfflineMode(false);
  }
  assert.deepEqual(session.problems, []);
});
