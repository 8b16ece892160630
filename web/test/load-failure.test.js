// When the page's core cannot be loaded, the page says so in the form's place
// instead of showing a form whose button does nothing.
import assert from "node:assert/strict";
import { cp, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { root, start } from "./driver.js";

let site;
let session;

// A copy of the build whose kirlat.wasm is what a misconfigured server gives
// for a file it lacks: its HTML page.
before(async () => {
  site = await mkdtemp(join(tmpdir(), "kirlat-broken-"));
  await cp(root, site, { recursive: true });
  await writeFile(join(site, "kirlat", "kirlat.wasm"), "<!doctype html><title>Not here</title>\n");
  session = await start(site);
});
after(async () => {
  await session?.stop();
  await rm(site, { recursive: true, force: true });
});

test("a .wasm that is not one: a message names the cause, and the form is gone", async () => {
  const { page, server } = session;
  await page.goto(server.url, { waitUntil: "load" });
  await page.waitForFunction(() => !document.getElementById("failed").hidden, { timeout: 30_000 });
  const shown = await page.evaluate(() =>
    ["Fm", "files", "failed", "unavailable"].map((id) => document.getElementById(id).getClientRects().length > 0),
  );
  assert.deepEqual(shown, [false, false, true, false]);
  assert.match(await page.$eval("#failed", (d) => d.textContent), /Не удалось загрузить.*not a WebAssembly module/s);
  // The page's own error is the one the message reports, and nothing else.
  assert.equal(session.problems.length, 1);
  assert.match(session.problems[0], /not a WebAssembly module/);
});
