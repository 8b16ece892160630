// The package as a user gets it: packed with npm pack, installed from the
// tarball into a project of its own, imported by name.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL("..", import.meta.url));
const repo = fileURLToPath(new URL("../../..", import.meta.url));

test("npm pack, install the tarball elsewhere, import it, type-check a use of it", async () => {
  const dir = await mkdtemp(join(tmpdir(), "kirlat-pack-"));
  try {
    const npm = (args, cwd) => execFileSync("npm", args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    npm(["pack", "--silent", "--pack-destination", dir], here);
    const [tarball] = (await readdir(dir)).filter((name) => name.endsWith(".tgz"));
    assert.ok(tarball, "npm pack made no tarball");
    const listing = execFileSync("tar", ["-tzf", join(dir, tarball)], { encoding: "utf8" }).trim().split("\n").sort();
    assert.deepEqual(listing, [
      "package/LICENSE",
      "package/README.md",
      "package/core.js",
      "package/index.cjs",
      "package/index.d.ts",
      "package/index.js",
      "package/index.node.js",
      "package/inline.js",
      "package/kirlat.wasm",
      "package/kirlat.wasm.js",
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

    // CommonJS: require() works where Node loads ES modules with it, and
    // otherwise says to use import(); the files the exports name resolve.
    await writeFile(
      join(app, "main.cjs"),
      `const { romanize } = require("kirlat");
const wasm = require.resolve("kirlat/kirlat.wasm");
const { version } = require("kirlat/package.json");
process.stdout.write([romanize("Щука"), require("node:fs").readFileSync(wasm).subarray(0, 4).toString("hex"), version].join("|"));
`,
    );
    const { version } = JSON.parse(await readFile(join(here, "package.json"), "utf8"));
    assert.equal(execFileSync("node", ["main.cjs"], { cwd: app, encoding: "utf8" }), `schuka|0061736d|${version}`);
    const old = spawnSync("node", ["--no-experimental-require-module", "main.cjs"], { cwd: app, encoding: "utf8" });
    assert.notEqual(old.status, 0);
    assert.match(old.stderr, /kirlat is an ES module, and this Node cannot require\(\) it: .*await import\("kirlat"\)/);

    // The declarations, as TypeScript sees them from a user's project: right
    // uses compile, wrong ones do not.
    await writeFile(
      join(app, "tsconfig.json"),
      JSON.stringify({
        compilerOptions: {
          strict: true,
          noEmit: true,
          module: "nodenext",
          moduleResolution: "nodenext",
          target: "es2022",
          types: ["node"],
          typeRoots: [join(repo, "node_modules/@types")],
        },
        files: ["main.ts"],
      }),
    );
    const typecheck = async (source) => {
      await writeFile(join(app, "main.ts"), source);
      return spawnSync(join(repo, "node_modules/.bin/tsc"), ["-p", app], { encoding: "utf8" });
    };
    const good = await typecheck(`import { ready, romanize, StreamConverter, type InvalidInput } from "kirlat";
import * as inline from "kirlat/inline";
await ready();
await inline.ready();
const c: string = inline.romanize("Щи");
import { createRomanizeStream, RomanizeStream } from "kirlat/stream";
const a: string = romanize("Мир", { underscore: true, lines: false });
const converter = new StreamConverter({ encoding: "windows-1251", skipBom: false });
const b: string = converter.feed(new Uint8Array([0xec])) + converter.feedString("ир") + converter.finish();
const invalid: InvalidInput | null = converter.takeInvalid();
converter.free();
const stream: RomanizeStream = createRomanizeStream({ lines: true, highWaterMark: 1 << 16 });
const seen: InvalidInput | null = stream.invalidInput;
const d: string = romanize("Мир", null) + new StreamConverter(null).finish();
const defaults: RomanizeStream = createRomanizeStream(null);
export { a, b, c, d, defaults, invalid, seen };
`);
    assert.equal(good.status, 0, good.stdout + good.stderr);
    for (const wrong of [
      `import { romanize } from "kirlat"; romanize(42);`,
      `import { romanize } from "kirlat"; const n: number = romanize("а");`,
      `import { romanize } from "kirlat"; romanize("а", { underscores: true });`,
      `import { StreamConverter } from "kirlat"; new StreamConverter({ encoding: "koi8-r" });`,
      `import { ready } from "kirlat"; ready(null);`,
    ]) {
      assert.notEqual((await typecheck(wrong)).status, 0, wrong);
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
