// KIRLAT: rewrites Russian text in lower-case Latin letters.
import { romanizeUtf8, StreamConverter } from "./core.js";

export { StreamConverter };

// The conversion of a whole text: lowercased, spaces trimmed at its two ends
// (at the ends of every line with `lines`), Russian letters in Latin, spaces
// kept or, with `underscore`, turned into "_".
export function romanize(text, { underscore = false, lines = false } = {}) {
  if (typeof text !== "string") throw new TypeError("kirlat: romanize() takes a string");
  if (!lines) return romanizeUtf8(text, underscore);
  // A byte-order mark in a string is a character like any other.
  const converter = new StreamConverter({ underscore, lines, skipBom: false });
  try {
    return converter.feedString(text) + converter.finish();
  } finally {
    converter.free();
  }
}
