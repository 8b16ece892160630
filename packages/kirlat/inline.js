// KIRLAT with the module inside, as base64 (about a third larger than
// kirlat.wasm), for tools that cannot copy kirlat.wasm along with a bundle:
// `await ready()` once, then every call is synchronous.
import { load } from "./core.js";
import { wasmBase64 } from "./kirlat.wasm.js";

export { romanize, StreamConverter } from "./core.js";

function decode(base64) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(base64);
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export function ready() {
  return load(() => decode(wasmBase64));
}
