// The KIRLAT core, built with Emscripten as a standalone kirlat.wasm, behind
// the package's API: romanize() for a whole text and StreamConverter for a
// stream. The module needs only two imports, so no Emscripten runtime comes
// along. This file knows nothing of where the module comes from: each entry
// (index.js for bundlers and browsers, index.node.js for Node, inline.js with
// the module inside) hands it over, and the calls work once it is there.

let core = null;
let loading = null;

const imports = {
  // Memory grows under the views; they are taken anew after every call.
  env: { emscripten_notify_memory_growth() {} },
  // The core aborts only when memory runs out; the call then traps.
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`kirlat: the core stopped (exit ${code})`);
    },
  },
};

// The first bytes of every WebAssembly module: "\0asm".
const kMagic = [0x00, 0x61, 0x73, 0x6d];

// Throws a clear error when `bytes` are not a WebAssembly module, as when a
// dev server answers the module's URL with its HTML page.
export function checkModule(bytes, where) {
  const head = new Uint8Array(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, Math.min(bytes.byteLength, 16));
  if (kMagic.every((byte, i) => head[i] === byte)) return;
  const start = new TextDecoder().decode(head).replace(/\s+/g, " ").trim();
  throw new Error(
    `kirlat: ${where} is not a WebAssembly module (it starts with ${JSON.stringify(start)}). ` +
      "The server or the bundler did not serve the package's kirlat.wasm there: see the package's README " +
      '("Bundlers"), or import from "kirlat/inline", which carries the module inside.',
  );
}

function start(instance) {
  core = instance.exports;
  core._initialize();
}

// Starts the module from a compiled WebAssembly.Module, synchronously.
export function startModule(module) {
  if (core === null) start(new WebAssembly.Instance(module, imports));
}

// ready(): loads the module once, from whatever `bytes()` gives (a promise of
// an ArrayBuffer, a typed array or a WebAssembly.Module); later calls give the
// same promise.
export function load(bytes) {
  if (core !== null) return Promise.resolve();
  loading ??= (async () => {
    const source = await bytes();
    if (source instanceof WebAssembly.Module) {
      startModule(source);
      return;
    }
    const { instance } = await WebAssembly.instantiate(source, imports);
    if (core === null) start(instance);
  })();
  // A failed load may be tried again (a network error, say).
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

function wasm() {
  if (core === null) {
    throw new Error(
      "kirlat: the WebAssembly module is not loaded yet: `await ready()` once before the first conversion",
    );
  }
  return core;
}

function bytes() {
  return new Uint8Array(core.memory.buffer);
}

function inputBuffer(size) {
  const pointer = wasm().kirlat_input(Math.max(size, 1));
  if (pointer === 0) throw new RangeError("kirlat: out of memory");
  return pointer;
}

function outputBytes(size) {
  const start = core.kirlat_output();
  return bytes().subarray(start, start + size);
}

// How strings cross into the module's memory and back, as UTF-8, with no
// loop over their characters here: the platform's encoder and decoder, or
// faster ones that an entry hands over (Node's Buffer, in index.node.js).
const textEncoder = new TextEncoder();
const textDecoder = new TextDecoder("utf-8");
let codec = {
  // Writes `text` at `pointer`, where there is room for three bytes a UTF-16
  // unit (so all of it fits); returns the bytes written.
  write(text, pointer) {
    return textEncoder.encodeInto(text, bytes().subarray(pointer, pointer + 3 * text.length)).written;
  },
  // The text of `size` bytes at `pointer`, which are whole characters.
  read(pointer, size) {
    return textDecoder.decode(bytes().subarray(pointer, pointer + size));
  },
};

export function useCodec(faster) {
  codec = faster;
}

export function memory() {
  return wasm().memory;
}

function output(size) {
  return codec.read(core.kirlat_output(), size);
}

// The length of the start of `view` that ends with a whole UTF-8 character
// (the core writes valid UTF-8; a piece of output might end inside one).
function wholeLength(view) {
  const n = view.length;
  for (let back = 1; back <= Math.min(3, n); ++back) {
    const b = view[n - back];
    if ((b & 0xc0) === 0x80) continue; // a continuation byte
    const length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    return length > back ? n - back : n;
  }
  return n;
}

// Input goes to the core in pieces of at most this many bytes, so that memory
// stays bounded whatever the length of a text.
const kPiece = 1 << 20;
// UTF-16 units that surely fit into one piece as UTF-8 (three bytes a unit at
// most; a surrogate pair is two units and four bytes): a whole number, so
// that a piece ends between two units.
const kPieceUnits = Math.floor(kPiece / 3);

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
  return [codec.write(piece, pointer), piece.length];
}

// The longest string V8 makes (Node and Chromium, 64-bit), in UTF-16 units;
// other engines allow more.
const kMaxString = 2 ** 29 - 24;

// The UTF-8 length of a string, without keeping its bytes (Node counts it
// natively).
function utf8Length(text) {
  if (typeof globalThis.Buffer?.byteLength === "function") return globalThis.Buffer.byteLength(text, "utf8");
  let total = 0;
  for (let from = 0; from < text.length; ) {
    const [written, read] = encodePiece(text, from);
    total += written;
    from += read;
  }
  return total;
}

// Throws at once when the result of converting `text` might not fit into one
// string. Every UTF-16 unit gives at most three units of output and ASCII
// gives at most one (the tests check each of the 65,536), so the result has
// at most length + 2 * (non-ASCII units), and the non-ASCII units are at most
// the UTF-8 length less the UTF-16 length.
function checkResultFits(text, what) {
  if (3 * text.length <= kMaxString) return;
  const bound = 2 * utf8Length(text) - text.length;
  if (bound <= kMaxString) return;
  throw new RangeError(
    `kirlat: ${what} of ${text.length} characters may give more than the ${kMaxString} characters ` +
      "one string can hold; convert it in pieces with a StreamConverter (feedString() and finish(), " +
      "or feed() with bytes), or with createRomanizeStream() from kirlat/stream",
  );
}

// Throws a TypeError with message() unless `condition` holds (the message is
// made only then: it may quote the value).
function check(condition, message) {
  if (!condition) throw new TypeError(`kirlat: ${message()}`);
}

// The options object of `what`, checked: an object (or nothing) whose keys are
// all in `defaults`, each value of the default's type.
function options(given, defaults, what) {
  if (given === undefined || given === null) return defaults;
  check(typeof given === "object" && !Array.isArray(given), () => `${what} takes an options object, not ${describe(given)}`);
  const result = { ...defaults };
  for (const [name, value] of Object.entries(given)) {
    check(
      Object.hasOwn(defaults, name),
      () => `${what} has no option ${JSON.stringify(name)} (there are: ${Object.keys(defaults).join(", ")})`,
    );
    if (value === undefined) continue;
    check(
      typeof value === typeof defaults[name],
      () => `option ${JSON.stringify(name)} of ${what} takes ${
        typeof defaults[name] === "boolean" ? "true or false" : `a ${typeof defaults[name]}`
      }, not ${describe(value)}`,
    );
    result[name] = value;
  }
  return result;
}

function describe(value) {
  if (typeof value === "string") return JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}...` : value);
  if (value === null || Array.isArray(value)) return value === null ? "null" : "an array";
  if (value === undefined) return "undefined";
  return typeof value === "object" ? "an object" : `${typeof value} ${String(value)}`;
}

// romanize_utf8() of a whole string (encodePiece's conversion to UTF-8).
function romanizeUtf8(text, underscore) {
  if (text.length <= kPieceUnits) {
    const [written] = encodePiece(text, 0);
    return output(core.kirlat_romanize_utf8(written, underscore ? 1 : 0));
  }
  // A long text goes through the stream converter, which gives the same
  // result piece by piece.
  return throughConverter(text, { underscore, skipBom: false });
}

function throughConverter(text, settings) {
  const converter = new StreamConverter(settings);
  try {
    return converter.feedString(text) + converter.finish();
  } finally {
    converter.free();
  }
}

const kRomanize = { underscore: false, lines: false };

// The conversion of a whole text: lowercased, spaces trimmed at its two ends
// (at the ends of every line with `lines`), Russian letters in Latin, spaces
// kept or, with `underscore`, turned into "_".
export function romanize(text, settings) {
  check(typeof text === "string", () => `romanize() takes a string, not ${describe(text)}`);
  const { underscore, lines } = options(settings, kRomanize, "romanize()");
  wasm();
  checkResultFits(text, "romanize()");
  // A byte-order mark in a string is a character like any other.
  return lines ? throughConverter(text, { underscore, lines, skipBom: false }) : romanizeUtf8(text, underscore);
}

const encodings = { "utf-8": 0, utf8: 0, "windows-1251": 1, cp1251: 1 };

// A converter that is dropped without free() gives its memory back when the
// garbage collector takes it.
const unfreed = new FinalizationRegistry((handle) => core.kirlat_stream_delete(handle));

const kConverter = { underscore: false, lines: false, encoding: "utf-8", skipBom: true };

// The core's StreamConverter: bytes or strings in, converted text out, in
// bounded memory and with the same result however the input is cut into pieces.
export class StreamConverter {
  #handle;
  #finished = false;
  // The bytes of a character that a piece of output ended inside (none in
  // practice).
  #rest = new Uint8Array(0);

  constructor(settings) {
    const { underscore, lines, encoding, skipBom } = options(settings, kConverter, "StreamConverter");
    const code = encodings[encoding.toLowerCase()];
    if (code === undefined) {
      throw new RangeError(
        `kirlat: unknown encoding ${JSON.stringify(encoding)} (there are: ${Object.keys(encodings).join(", ")})`,
      );
    }
    this.#handle = wasm().kirlat_stream_new(underscore ? 1 : 0, lines ? 1 : 0, code, skipBom ? 1 : 0);
    unfreed.register(this, this.#handle, this);
  }

  #live() {
    if (this.#handle === 0) throw new Error("kirlat: the converter was freed");
    return this.#handle;
  }

  #open(call) {
    const handle = this.#live();
    if (this.#finished) {
      throw new Error(`kirlat: ${call} after finish(): the stream has ended; make a new StreamConverter`);
    }
    return handle;
  }

  // Converts the next bytes (a Uint8Array) and hands each piece of output, as
  // a view of the core's memory that is good until the next call, to `take`.
  feedBytes(chunk, take) {
    check(chunk instanceof Uint8Array, () => `feedBytes() takes a Uint8Array, not ${describe(chunk)}`);
    check(typeof take === "function", () => "feedBytes() takes a function for the output");
    const handle = this.#open("feedBytes()");
    for (let at = 0; at < chunk.length; at += kPiece) {
      const piece = chunk.subarray(at, at + kPiece);
      const pointer = inputBuffer(piece.length);
      bytes().set(piece, pointer);
      take(outputBytes(core.kirlat_stream_feed(handle, piece.length)));
    }
  }

  // Converts the next bytes (a Uint8Array) or string; returns the text that
  // is ready. Output may be held back until a later call (a character may
  // still combine with what follows it).
  feed(chunk) {
    if (typeof chunk === "string") return this.#feedString(chunk, "feed()");
    check(chunk instanceof Uint8Array, () => `feed() takes a Uint8Array or a string, not ${describe(chunk)}`);
    this.#open("feed()");
    const parts = [];
    this.feedBytes(chunk, (piece) => parts.push(this.#text(piece)));
    return parts.join("");
  }

  // Converts the next part of a string (as UTF-8).
  feedString(string) {
    return this.#feedString(string, "feedString()");
  }

  #feedString(string, call) {
    check(typeof string === "string", () => `${call} takes a string, not ${describe(string)}`);
    const handle = this.#open(call);
    checkResultFits(string, call);
    const parts = [];
    for (let from = 0; from < string.length; ) {
      const [written, read] = encodePiece(string, from);
      const size = core.kirlat_stream_feed(handle, written);
      parts.push(this.#text(outputBytes(size)));
      from += read;
    }
    return parts.join("");
  }

  // Ends the input: the bytes of the rest of the output, good until the next
  // call.
  finishBytes() {
    const handle = this.#open("finish()");
    this.#finished = true;
    return outputBytes(core.kirlat_stream_finish(handle));
  }

  // Ends the input; returns the rest of the text.
  finish() {
    const text = this.#text(this.finishBytes());
    // What is left is not a character: U+FFFD, as a decoder would give.
    return this.#rest.length === 0 ? text : text + "\ufffd";
  }

  // The text of a piece of output (a view of the module's memory), with the
  // bytes of a character it ends inside kept for the next piece.
  #text(view) {
    let piece = view;
    if (this.#rest.length !== 0) {
      piece = new Uint8Array(this.#rest.length + view.length);
      piece.set(this.#rest);
      piece.set(view, this.#rest.length);
    }
    const whole = wholeLength(piece);
    this.#rest = piece.slice(whole);
    if (piece !== view) return textDecoder.decode(piece.subarray(0, whole));
    return codec.read(view.byteOffset, whole);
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
