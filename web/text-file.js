// The text of a text file's bytes: UTF-8 or UTF-16 by a byte-order mark,
// otherwise UTF-8, or Windows-1251 (the code page of Russian text files
// written on Windows) when the bytes are not UTF-8.
export function decodeText(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes.subarray(2));
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes); // drops a UTF-8 mark
  } catch {
    return new TextDecoder("windows-1251").decode(bytes);
  }
}
