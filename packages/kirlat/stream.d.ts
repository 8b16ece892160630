import { Transform, TransformOptions } from "node:stream";
import type { InvalidInput, StreamConverterOptions } from "./index.js";

export type RomanizeStreamOptions = StreamConverterOptions &
  Omit<TransformOptions, "transform" | "flush" | "decodeStrings" | "encoding">;

/** A Transform stream: bytes in (UTF-8 or Windows-1251), UTF-8 out. */
export class RomanizeStream extends Transform {
  constructor(options?: RomanizeStreamOptions | null);
  /** Input that was not valid in its encoding so far, or null. */
  readonly invalidInput: InvalidInput | null;
}

export function createRomanizeStream(options?: RomanizeStreamOptions | null): RomanizeStream;
