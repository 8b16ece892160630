// The package where web developers put it: a tiny app that imports "kirlat",
// installed from the tarball, built by Vite (dev server and build), webpack 5
// and esbuild with their default configuration, and run in Chromium.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { launch } from "../../../web/test/browser.js";

const here = fileURLToPath(new URL("..", import.meta.url));
const repo = fileURLToPath(new URL("../../..", import.meta.url));
const bin = (name) => join(repo, "node_modules/.bin", name);

// What the app shows once it has converted, or the error it got.
const kWant = "sesh_zhe_esch_etikh_myagkikh_bulok|privet, mir!";
const app = (from) => `import { ready, romanize, StreamConverter } from "${from}";

ready().then(
  () => {
    const converter = new StreamConverter({ lines: true });
    const streamed = converter.feed(new TextEncoder().encode("  Привет, Мир!  ")) + converter.finish();
    document.body.dataset.result = romanize("Съешь же ещё этих мягких булок", { underscore: true }) + "|" + streamed;
  },
  (error) => {
    document.body.dataset.result = "error: " + error.message;
  },
);
`;
const html = (script) =>
  `<!doctype html>\n<html><head><meta charset="utf-8"><title>app</title></head>` +
  `<body><script type="module" src="${script}"></script></body></html>\n`;

let dir;
let chromium;

before(async () => {
  dir = await mkdtemp(join(tmpdir(), "kirlat-bundlers-"));
  execFileSync("npm", ["pack", "--silent", "--pack-destination", dir], { cwd: here, stdio: ["ignore", "pipe", "pipe"] });
  chromium = await launch();
});

after(async () => {
  await chromium?.close();
  await rm(dir, { recursive: true, force: true });
});

// A project with the tarball installed and `files` written.
async function project(name, files) {
  const root = join(dir, name);
  await mkdir(root, { recursive: true });
  await writeFile(join(root, "package.json"), JSON.stringify({ name, private: true, type: "module" }));
  const [tarball] = (await readdir(dir)).filter((file) => file.endsWith(".tgz"));
  execFileSync("npm", ["install", "--no-audit", "--no-fund", "--offline", join(dir, tarball)], {
    cwd: root,
    stdio: ["ignore", "pipe", "pipe"],
  });
  for (const [file, text] of Object.entries(files)) {
    await mkdir(join(root, file, ".."), { recursive: true });
    await writeFile(join(root, file), text);
  }
  return root;
}

function run(command, args, cwd) {
  return execFileSync(command, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// Opens `url` in Chromium and waits for the app's result.
async function resultAt(url) {
  const page = await chromium.browser.newPage();
  try {
    await page.goto(url);
    const body = await page.waitForSelector("body[data-result]", { timeout: 20_000 });
    return await body.evaluate((element) => element.dataset.result);
  } finally {
    await page.close();
  }
}

// Serves the files of `root`, a bundle's output, while Chromium opens it (and
// drops Chromium's open connections at the end, which would keep it waiting).
async function servedResult(root) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const file = join(root, path === sep ? "index.html" : path);
    try {
      if (!file.startsWith(root + sep)) throw new Error("outside the root");
      const body = await readFile(file);
      response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    return await resultAt(`http://127.0.0.1:${server.address().port}/`);
  } finally {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
}

test("Vite: a build with the default configuration", async () => {
  const root = await project("vite-build", { "index.html": html("./main.js"), "main.js": app("kirlat") });
  run(bin("vite"), ["build", "--logLevel", "error"], root);
  assert.equal(await servedResult(join(root, "dist")), kWant);
});

test("Vite: the dev server with the default configuration", async () => {
  const root = await project("vite-dev", { "index.html": html("./main.js"), "main.js": app("kirlat") });
  const server = spawn(bin("vite"), ["--port", "0", "--strictPort", "false", "--host", "127.0.0.1"], {
    cwd: root,
    stdio: ["ignore", "pipe", "pipe"],
  });
  try {
    const url = await new Promise((resolve, reject) => {
      let seen = "";
      server.stdout.on("data", (chunk) => {
        seen += chunk;
        // eslint-disable-next-line no-control-regex
        const found = seen.replace(/\x1b\[[0-9;]*m/g, "").match(/http:\/\/127\.0\.0\.1:\d+\//);
        if (found) resolve(found[0]);
      });
      server.on("exit", (code) => reject(new Error(`vite exited (${code}): ${seen}`)));
      setTimeout(() => reject(new Error(`vite did not start: ${seen}`)), 30_000);
    });
    assert.equal(await resultAt(url), kWant);
  } finally {
    server.kill();
  }
});

test("webpack 5: a build with the default configuration", async () => {
  const root = await project("webpack", { "src/index.js": app("kirlat"), "dist/index.html": html("./main.js") });
  run(bin("webpack"), ["--no-stats"], root);
  const emitted = await readdir(join(root, "dist"));
  assert.ok(
    emitted.some((file) => file.endsWith(".wasm")),
    `webpack copied no .wasm: ${emitted.join(" ")}`,
  );
  assert.equal(await servedResult(join(root, "dist")), kWant);
});

test("esbuild --bundle --format=esm, with the module inlined", async () => {
  // esbuild does not copy files that new URL(..., import.meta.url) names; the
  // README's line for it is to import from kirlat/inline.
  const root = await project("esbuild", { "main.js": app("kirlat/inline"), "dist/index.html": html("./main.js") });
  run(bin("esbuild"), ["main.js", "--bundle", "--format=esm", "--outdir=dist", "--log-level=error"], root);
  assert.equal(await servedResult(join(root, "dist")), kWant);
});

test("esbuild with the default entry: a clear error where the .wasm is missing or is a page", async () => {
  const root = await project("esbuild-plain", { "main.js": app("kirlat"), "dist/index.html": html("./main.js") });
  run(bin("esbuild"), ["main.js", "--bundle", "--format=esm", "--outdir=dist", "--log-level=error"], root);
  assert.match(await servedResult(join(root, "dist")), /^error: kirlat: cannot load .*kirlat\.wasm: HTTP 404/);
  // A server that answers every path with its page, as dev servers do.
  await writeFile(join(root, "dist/kirlat.wasm"), html("./main.js"));
  assert.match(
    await servedResult(join(root, "dist")),
    /^error: kirlat: .*kirlat\.wasm is not a WebAssembly module \(it starts with "<!doctype html>/,
  );
});
