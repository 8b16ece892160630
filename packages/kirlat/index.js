// KIRLAT: rewrites Russian text in lower-case Latin letters. This entry is for
// browsers, workers and bundlers: `await ready()` once, then every call is
// synchronous. (Node takes index.node.js, which needs no ready().)
import { checkModule, load } from "./core.js";

export { romanize, StreamConverter } from "./core.js";

// Written so that bundlers see it: they copy kirlat.wasm along with the
// bundle and rewrite the URL.
const wasmUrl = new URL("./kirlat.wasm", import.meta.url);

// Loads the module, once; later calls give the same promise. `source` may
// name another place for kirlat.wasm (a URL or a string), or give the module
// itself (a Response, its bytes, or a WebAssembly.Module).
export function ready(source = wasmUrl) {
  return load(async () => {
    if (source instanceof WebAssembly.Module) return source;
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
      checkModule(source, "what was given to ready()");
      return source;
    }
    const response = source instanceof Response ? source : await fetch(source);
    if (!response.ok) throw new Error(`kirlat: cannot load ${response.url || source}: HTTP ${response.status}`);
    const bytes = await response.arrayBuffer();
    checkModule(new Uint8Array(bytes), response.url || String(source));
    return bytes;
  });
}
