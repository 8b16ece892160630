// Loads kirlat.wasm, the C++ core built with Emscripten as a standalone
// module, and wraps its C ABI: romanizeUtf8() for a whole text and
// StreamConverter for a stream. The module needs only two imports, so no Emscripten runtime
// comes along: the same few lines serve Node, pages and workers.

const wasmUrl = new URL("./kirlat.wasm", import.meta.url);

async function wasmBytes() {
  // Node's fetch() takes no file: URLs.
  if (wasmUrl.protocol === "file:" && typeof process === "object" && process.versions?.node) {
    const { readFile } = await import("node:fs/promises");
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`kirlat: cannot load ${wasmUrl}: ${response.status}`);
  return response.arrayBuffer();
}

const { instance } = await WebAssembly.instantiate(await wasmBytes(), {
  // Memory grows under the views; they are taken anew after every call.
  env: { emscripten_notify_memory_growth() {} },
  // The core aborts only when memory runs out; the call then traps.
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`kirlat: the core stopped (exit ${code})`);
    },
  },
});
const core = instance.exports;
core._initialize();

const decoder = new TextDecoder("utf-8");

function bytes() {
  return new Uint8Array(core.memory.buffer);
}

function inputBuffer(size) {
  const pointer = core.kirlat_input(Math.max(size, 1));
  if (pointer === 0) throw new RangeError("kirlat: out of memory");
  return pointer;
}

function outputBytes(size) {
  const start = core.kirlat_output();
  return bytes().subarray(start, start + size);
}

function output(size) {
  return decoder.decode(outputBytes(size));
}

// Input goes to the core in pieces of at most this many bytes, so that memory
// stays bounded whatever the length of a text.
const kPiece = 1 << 20;
// UTF-16 units that surely fit into one piece as UTF-8 (three bytes a unit at
// most; a surrogate pair is two units and four bytes).
const kPieceUnits = kPiece / 3;

const textEncoder = new TextEncoder();

// Writes text[from, from + kPieceUnits) to the input buffer in UTF-8, but not
// the first half of a surrogate pair at the end, whose second half is in the
// next piece; returns [bytes written, UTF-16 units read]. A lone surrogate
// becomes U+FFFD, which the core turns into "?" as it does the lone surrogate
// itself.
function encodePiece(text, from) {
  let end = Math.min(text.length, from + kPieceUnits);
  if (end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) end -= 1;
  const pointer = inputBuffer(kPiece);
  const piece = from === 0 && end === text.length ? text : text.slice(from, end);
  const { read, written } = textEncoder.encodeInto(piece, bytes().subarray(pointer, pointer + kPiece));
  return [written, read];
}

// romanize_utf8() of a whole string (encodePiece's conversion to UTF-8).
export function romanizeUtf8(text, underscore) {
  if (text.length <= kPieceUnits) {
    const [written] = encodePiece(text, 0);
    return output(core.kirlat_romanize_utf8(written, underscore ? 1 : 0));
  }
  // A long text goes through the stream converter, which gives the same
  // result piece by piece.
  const converter = new StreamConverter({ underscore, skipBom: false });
  try {
    return converter.feedString(text) + converter.finish();
  } finally {
    converter.free();
  }
}

const encodings = { "utf-8": 0, utf8: 0, "windows-1251": 1, cp1251: 1 };

// A converter that is dropped without free() gives its memory back when the
// garbage collector takes it.
const unfreed = new FinalizationRegistry((handle) => core.kirlat_stream_delete(handle));

// The core's StreamConverter: bytes or strings in, converted text out, in
// bounded memory and with the same result however the input is cut into pieces.
export class StreamConverter {
  #handle;
  // Output is whole characters in practice; a decoder that streams makes
  // sure of it.
  #decoder = new TextDecoder("utf-8");

  constructor({ underscore = false, lines = false, encoding = "utf-8", skipBom = true } = {}) {
    const code = encodings[String(encoding).toLowerCase()];
    if (code === undefined) throw new RangeError(`kirlat: unknown encoding: ${encoding}`);
    this.#handle = core.kirlat_stream_new(underscore ? 1 : 0, lines ? 1 : 0, code, skipBom ? 1 : 0);
    unfreed.register(this, this.#handle, this);
  }

  #live() {
    if (this.#handle === 0) throw new Error("kirlat: the converter was freed");
    return this.#handle;
  }

  // Converts the next bytes (a Uint8Array) and hands each piece of output, as
  // a view of the core's memory that is good until the next call, to `take`.
  feedBytes(chunk, take) {
    if (!(chunk instanceof Uint8Array)) throw new TypeError("kirlat: feed() takes a Uint8Array");
    const handle = this.#live();
    for (let at = 0; at < chunk.length; at += kPiece) {
      const piece = chunk.subarray(at, at + kPiece);
      const pointer = inputBuffer(piece.length);
      bytes().set(piece, pointer);
      take(outputBytes(core.kirlat_stream_feed(handle, piece.length)));
    }
  }

  // Converts the next bytes (a Uint8Array); returns the text that is ready.
  // Output may be held back until a later call (a character may still
  // combine with what follows it).
  feed(chunk) {
    if (typeof chunk === "string") return this.feedString(chunk);
    const parts = [];
    this.feedBytes(chunk, (piece) => parts.push(this.#decoder.decode(piece, { stream: true })));
    return parts.join("");
  }

  // Converts the next part of a string (as UTF-8).
  feedString(string) {
    if (typeof string !== "string") throw new TypeError("kirlat: feedString() takes a string");
    const handle = this.#live();
    const parts = [];
    for (let from = 0; from < string.length; ) {
      const [written, read] = encodePiece(string, from);
      const size = core.kirlat_stream_feed(handle, written);
      parts.push(this.#decoder.decode(outputBytes(size), { stream: true }));
      from += read;
    }
    return parts.join("");
  }

  // Ends the input: the bytes of the rest of the output, good until the next
  // call.
  finishBytes() {
    return outputBytes(core.kirlat_stream_finish(this.#live()));
  }

  // Ends the input; returns the rest of the text.
  finish() {
    return this.#decoder.decode(this.finishBytes());
  }

  // Invalid input since the last call: { count, firstOffset } (the byte
  // offset of the first one in the stream), or null when there was none.
  takeInvalid() {
    const count = core.kirlat_stream_invalid(this.#live());
    return count === 0 ? null : { count, firstOffset: core.kirlat_invalid_offset() };
  }

  // Gives the converter's memory back; it cannot be used afterwards.
  free() {
    if (this.#handle === 0) return;
    core.kirlat_stream_delete(this.#handle);
    unfreed.unregister(this);
    this.#handle = 0;
  }
}
