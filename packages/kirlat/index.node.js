// KIRLAT for Node: the module is read and started when this file is imported,
// so every call is synchronous from the start; ready() is there for code that
// also runs in browsers.
import { readFileSync } from "node:fs";
import { checkModule, load, startModule } from "./core.js";

export { romanize, StreamConverter } from "./core.js";

const wasmUrl = new URL("./kirlat.wasm", import.meta.url);
const bytes = readFileSync(wasmUrl);
checkModule(bytes, wasmUrl.href);
startModule(new WebAssembly.Module(bytes));

export function ready() {
  return load(() => bytes);
}
