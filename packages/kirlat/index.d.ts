/**
 * Loads the WebAssembly module, once; the other calls need it loaded. In
 * browsers and bundles, await it before the first conversion. In Node the
 * module is loaded on import, and this resolves at once. `source` may name
 * another place for kirlat.wasm, or give the module itself.
 */
export function ready(source?: string | URL | Response | BufferSource | WebAssembly.Module): Promise<void>;

export interface RomanizeOptions {
  /** Spaces become "_" (otherwise they stay spaces). */
  underscore?: boolean;
  /** Each line is a text of its own: spaces are trimmed at both ends of every line. */
  lines?: boolean;
}

/**
 * The conversion of a whole text: lowercased, spaces trimmed at its two ends,
 * the Russian letters in Latin, characters of Windows-1251 below code 150
 * passed through, the rest dropped or (outside Windows-1251) "?".
 */
export function romanize(text: string, options?: RomanizeOptions | null): string;

export interface StreamConverterOptions extends RomanizeOptions {
  /** The input's encoding: "utf-8" (the default) or "windows-1251" ("cp1251"). */
  encoding?: "utf-8" | "utf8" | "windows-1251" | "cp1251";
  /** Skip a UTF-8 byte-order mark at the very start (default true). */
  skipBom?: boolean;
}

export interface InvalidInput {
  /** Invalid sequences (or bytes, in Windows-1251); each became "?". */
  count: number;
  /** Byte offset of the first one in the stream. */
  firstOffset: number;
}

/**
 * Streaming conversion in bounded memory: the output is the same however the
 * input is cut into pieces. Call free() when done (or leave it to the garbage
 * collector).
 */
export class StreamConverter {
  constructor(options?: StreamConverterOptions | null);
  /** Converts the next bytes (or string); returns the text that is ready. */
  feed(chunk: Uint8Array | string): string;
  /** Converts the next part of a string. */
  feedString(text: string): string;
  /**
   * Converts the next bytes; hands each piece of output (UTF-8) to `take`, as a
   * view that is valid only until the converter is called again.
   */
  feedBytes(chunk: Uint8Array, take: (output: Uint8Array) => void): void;
  /** Ends the input; returns the rest of the text. */
  finish(): string;
  /** Ends the input; the rest of the output as a view valid until the next call. */
  finishBytes(): Uint8Array;
  /** Invalid input since the last call, or null. */
  takeInvalid(): InvalidInput | null;
  /** Gives the converter's memory back. */
  free(): void;
}
