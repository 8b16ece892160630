// The built page (web/build) served from 127.0.0.1 in Debian's Chromium, and
// the user's hands on it: real keyboard and mouse events, the clipboard.
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { launch } from "./browser.js";
import { serve } from "./server.js";

export const repo = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const root = resolve(process.env.KIRLAT_WEB ?? `${repo}/build/web`);

// Chromium with one page of the served build; `problems` collects the page's
// errors, which a test expects to stay empty.
export async function start(serveRoot = root) {
  const server = await serve(serveRoot);
  const chromium = await launch();
  const page = await chromium.browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  await chromium.browser.defaultBrowserContext().overridePermissions(server.url.slice(0, -1), [
    "clipboard-read",
    "clipboard-write",
    "clipboard-sanitized-write",
  ]);
  await page.setViewport({ width: 640, height: 560 });
  return {
    server,
    chromium,
    page,
    problems,
    async stop() {
      await chromium.close();
      await server.close();
    },
  };
}

// A fresh page, as the user opens it.
export async function open(page, url) {
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("Opt2").checked);
}

export const valueOf = (page) => page.$eval("#T1", (t1) => t1.value);

export async function withControl(page, key, { shift = false } = {}) {
  await page.keyboard.down("Control");
  if (shift) await page.keyboard.down("Shift");
  await page.keyboard.press(key);
  if (shift) await page.keyboard.up("Shift");
  await page.keyboard.up("Control");
}

// Ctrl+V of `text` where T1's selection is (T1 keeps it when focused).
export async function paste(page, text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.focus("#T1");
  await withControl(page, "KeyV");
}

// Waits until a conversion has put its text in T1.
export async function converted(page) {
  await page.waitForFunction(() => document.getElementById("T1").getAttribute("aria-busy") !== "true", {
    timeout: 60_000,
  });
}
