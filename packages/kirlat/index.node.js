// KIRLAT for Node: the module is read and started when this file is imported,
// so every call is synchronous from the start; ready() is there for code that
// also runs in browsers.
import { Buffer } from "node:buffer";
import { readFileSync } from "node:fs";
import { checkModule, load, memory, startModule, useCodec } from "./core.js";

export { romanize, StreamConverter } from "./core.js";

const wasmUrl = new URL("./kirlat.wasm", import.meta.url);
const bytes = readFileSync(wasmUrl);
checkModule(bytes, wasmUrl.href);
startModule(new WebAssembly.Module(bytes));

// Node's Buffer writes and reads UTF-8 two to three times as fast as
// TextEncoder.encodeInto() and TextDecoder do.
let heap = null;
function heapBuffer() {
  const { buffer } = memory();
  // Memory that grew has a new buffer.
  if (heap === null || heap.buffer !== buffer) heap = Buffer.from(buffer);
  return heap;
}
useCodec({
  write: (text, pointer) => heapBuffer().write(text, pointer, 3 * text.length, "utf8"),
  read: (pointer, size) => heapBuffer().toString("utf8", pointer, pointer + size),
});

export function ready() {
  return load(() => bytes);
}
