// A Node Transform stream around the core's StreamConverter: bytes in (UTF-8
// or Windows-1251), UTF-8 out, memory bounded, and the same output however
// the input is cut into chunks.
import { Buffer } from "node:buffer";
import { Transform } from "node:stream";
import { StreamConverter } from "./index.node.js";

export class RomanizeStream extends Transform {
  #converter;
  #invalid = null;

  // null, like undefined, means the defaults, as for romanize().
  constructor(given) {
    const { underscore = false, lines = false, encoding = "utf-8", skipBom = true, ...options } = given ?? {};
    super({ ...options, decodeStrings: true });
    this.#converter = new StreamConverter({ underscore, lines, encoding, skipBom });
  }

  // Input that was not valid in its encoding (each sequence became "?"):
  // { count, firstOffset }, or null.
  get invalidInput() {
    return this.#invalid;
  }

  #noteInvalid() {
    const invalid = this.#converter.takeInvalid();
    if (invalid === null) return;
    if (this.#invalid === null) this.#invalid = invalid;
    else this.#invalid = { ...this.#invalid, count: this.#invalid.count + invalid.count };
  }

  _transform(chunk, _encoding, done) {
    try {
      // The views into the core's memory are copied before its next call.
      this.#converter.feedBytes(chunk, (piece) => {
        if (piece.length > 0) this.push(Buffer.from(piece));
      });
      this.#noteInvalid();
      done();
    } catch (error) {
      done(error);
    }
  }

  _flush(done) {
    try {
      const rest = this.#converter.finishBytes();
      if (rest.length > 0) this.push(Buffer.from(rest));
      this.#noteInvalid();
      this.#converter.free();
      done();
    } catch (error) {
      done(error);
    }
  }

  _destroy(error, done) {
    this.#converter.free();
    done(error);
  }
}

export function createRomanizeStream(options) {
  return new RomanizeStream(options);
}
