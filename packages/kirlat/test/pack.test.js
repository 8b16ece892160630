// The package as a user gets it: packed with npm pack, installed from the
// tarball into a project of its own, imported by name.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL("..", import.meta.url));

test("npm pack, install the tarball elsewhere, import it", async () => {
  const dir = await mkdtemp(join(tmpdir(), "kirlat-pack-"));
  try {
    const npm = (args, cwd) => execFileSync("npm", args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    npm(["pack", "--silent", "--pack-destination", dir], here);
    const [tarball] = (await readdir(dir)).filter((name) => name.endsWith(".tgz"));
    assert.ok(tarball, "npm pack made no tarball");
    const listing = execFileSync("tar", ["-tzf", join(dir, tarball)], { encoding: "utf8" }).trim().split("\n").sort();
    assert.deepEqual(listing, [
      "package/README.md",
      "package/core.js",
      "package/index.d.ts",
      "package/index.js",
      "package/kirlat.wasm",
      "package/package.json",
      "package/stream.d.ts",
      "package/stream.js",
    ]);

    const app = join(dir, "app");
    await mkdir(app);
    await writeFile(join(app, "package.json"), JSON.stringify({ name: "app", private: true, type: "module" }));
    npm(["install", "--no-audit", "--no-fund", "--offline", join(dir, tarball)], app);
    await writeFile(
      join(app, "main.js"),
      `import { romanize } from "kirlat";
import { createRomanizeStream } from "kirlat/stream";
const stream = createRomanizeStream({ underscore: true, lines: true });
let out = romanize("  Привет, МИР!  ") + "|";
stream.on("data", (chunk) => { out += chunk; });
stream.on("end", () => process.stdout.write(out));
stream.end(" Анна-Мария Щукина \\n");
`,
    );
    assert.equal(execFileSync("node", ["main.js"], { cwd: app, encoding: "utf8" }), "privet, mir!|anna-mariya_schukina\n");
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
