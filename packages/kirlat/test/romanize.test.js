import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { Readable } from "node:stream";
import { text as streamText } from "node:stream/consumers";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { romanize, StreamConverter } from "kirlat";
import { createRomanizeStream, RomanizeStream } from "kirlat/stream";

// [text, spaces kept, spaces as "_"]
const examples = [
  ["  Привет, МИР!  ", "privet, mir!", "privet,_mir!"],
  ["Съешь", "sesh", "sesh"],
  ["Ёлка Щи", "lka schi", "lka_schi"],
  ["Жёлтый", "zhltyj", "zhltyj"],
  ["Хорошо Цирк Йод Эхо Юла Яма Мышь", "khorosho tsirk jod ekho yula yama mysh", "khorosho_tsirk_jod_ekho_yula_yama_mysh"],
  ["ABC xyz", "abc xyz", "abc_xyz"],
  ["a  b", "a  b", "a__b"],
  ["\tСтрока\nдва\r\n", "\tstroka\ndva\r\n", "\tstroka\ndva\r\n"],
  ["«цитата» — №5", "tsitata  5", "tsitata__5"],
  ["ь б", " b", "_b"],
  ["Љубав", "ubav", "ubav"],
  ["ђак", "ђak", "ђak"],
  ["中", "?", "?"],
  ["😀", "??", "??"],
  ["\ud800", "?", "?"], // a lone surrogate, as JavaScript strings may hold
  ["a\udc00b", "a?b", "a?b"],
  ["\ufeffа", "?a", "?a"], // a byte-order mark in a string is a character
  ["", "", ""],
  ["     ", "", ""],
  ["‚„…€‹‘’“”•", "‚„…€‹‘’“”•", "‚„…€‹‘’“”•"],
  ["и\u0306од", "jod", "jod"], // composed to "й" first
  ["Съешь же ещё этих мягких булок", "sesh zhe esch etikh myagkikh bulok", "sesh_zhe_esch_etikh_myagkikh_bulok"],
];

test("the worked examples, with both space options", () => {
  for (const [text, keep, underscore] of examples) {
    assert.equal(romanize(text), keep, JSON.stringify(text));
    assert.equal(romanize(text, { underscore: false }), keep, JSON.stringify(text));
    assert.equal(romanize(text, { underscore: true }), underscore, JSON.stringify(text));
  }
});

test("the README's examples", () => {
  assert.equal(romanize("Война и мир. Том 1", { underscore: true }), "vojna_i_mir._tom_1");
  assert.equal(
    romanize("Иван Петров\n Анна-Мария Щукина \n", { lines: true, underscore: true }),
    "ivan_petrov\nanna-mariya_schukina\n",
  );
  assert.equal(romanize("Съешь же ещё этих мягких булок", { underscore: true }), "sesh_zhe_esch_etikh_myagkikh_bulok");
});

test("lines: spaces trimmed at the ends of every line, breaks kept", () => {
  const cases = [
    ["Иван Петров\n Анна-Мария Щукина \n", "ivan petrov\nanna-mariya schukina\n", "ivan_petrov\nanna-mariya_schukina\n"],
    ["  а  \r\n  б  ", "a\r\nb", "a\r\nb"],
    ["\n\n  \n", "\n\n\n", "\n\n\n"],
    ["  один  ", "odin", "odin"],
    ["а б\tв \r\n", "a b\tv\r\n", "a_b\tv\r\n"],
  ];
  for (const [text, keep, underscore] of cases) {
    assert.equal(romanize(text, { lines: true }), keep, JSON.stringify(text));
    assert.equal(romanize(text, { lines: true, underscore: true }), underscore, JSON.stringify(text));
  }
  // Without it, only the ends of the whole text are trimmed.
  assert.equal(romanize(" а \n б ", { lines: false }), "a \n b");
});

// The native helper that prints what the C++ core makes of every code unit
// (tests/web/expected_units.cpp, in the dev build unless named).
function expectedUnits() {
  const here = fileURLToPath(new URL(".", import.meta.url));
  const helper = process.env.KIRLAT_EXPECTED_UNITS ?? `${here}../../../build/dev/tests/web/kirlat_expected_units`;
  assert.ok(existsSync(helper), `no ${helper}: build the dev preset first, or name it in KIRLAT_EXPECTED_UNITS`);
  return JSON.parse(execFileSync(helper, { maxBuffer: 64 << 20, encoding: "utf8" }));
}

test("every UTF-16 code unit gives what the C++ core gives", () => {
  const expected = expectedUnits();
  for (let unit = 0; unit < 0x10000; ++unit) {
    const alone = String.fromCharCode(unit);
    const within = `и${alone} x`;
    const got = [
      romanize(alone),
      romanize(alone, { underscore: true }),
      romanize(within),
      romanize(within, { underscore: true }),
    ];
    const want = [
      expected.alone_keep[unit],
      expected.alone_underscore[unit],
      expected.within_keep[unit],
      expected.within_underscore[unit],
    ];
    if (got.some((g, i) => g !== want[i])) {
      assert.deepEqual(got, want, `code unit U+${unit.toString(16).padStart(4, "0")}`);
    }
  }
});

// Texts whose bytes include every length of UTF-8 sequence, a combining mark
// that composes with the letter before it, line breaks and spaces at the ends.
const splitTexts = [
  "  Привет, МИР!  ",
  " Ёж\u0308 и\u0306од… 😀 中 €\r\n  вторая строка  \n",
  "ж\r\n \u00a0№ щ\u0301\u0327ы 𝔘 ",
];

function convertInPieces(bytes, cuts, options) {
  const converter = new StreamConverter(options);
  let out = "";
  let from = 0;
  for (const cut of [...cuts, bytes.length]) {
    out += converter.feed(bytes.subarray(from, cut));
    from = cut;
  }
  out += converter.finish();
  converter.free();
  return out;
}

test("StreamConverter: the same output at every split point, and byte by byte", () => {
  const encoder = new TextEncoder();
  for (const text of splitTexts) {
    const bytes = encoder.encode(text);
    for (const options of [{}, { underscore: true }, { lines: true }, { lines: true, underscore: true }]) {
      const whole = romanize(text, options);
      assert.equal(convertInPieces(bytes, [], options), whole);
      for (let cut = 0; cut <= bytes.length; ++cut) {
        assert.equal(convertInPieces(bytes, [cut], options), whole, `${JSON.stringify(text)} cut at ${cut}`);
      }
      const everyByte = Array.from({ length: bytes.length }, (_, i) => i);
      assert.equal(convertInPieces(bytes, everyByte, options), whole);
    }
  }
});

test("a string longer than one piece is cut between, never inside, a surrogate pair", () => {
  // The pieces are 1 MiB / 3 UTF-16 units long; emoji at every offset around
  // the first two edges.
  const edge = Math.floor((1 << 20) / 3);
  for (let shift = -3; shift <= 2; ++shift) {
    const text = "я".repeat(edge + shift) + "😀".repeat(4) + "б".repeat(edge) + "😀".repeat(3) + "в";
    const want = "ya".repeat(edge + shift) + "?".repeat(8) + "b".repeat(edge) + "?".repeat(6) + "v";
    assert.equal(romanize(text), want, `shift ${shift}`);
    assert.equal(romanize(text, { lines: true }), want, `shift ${shift}, lines`);
  }
});

async function throughStream(chunks, options) {
  const stream = createRomanizeStream(options);
  const out = await streamText(Readable.from(chunks, { objectMode: false }).pipe(stream));
  return [out, stream];
}

test("RomanizeStream: every split point gives the same output", async () => {
  for (const text of splitTexts) {
    const bytes = Buffer.from(text, "utf8");
    for (const options of [{}, { underscore: true, lines: true }]) {
      const whole = romanize(text, options);
      for (let cut = 0; cut <= bytes.length; ++cut) {
        const chunks = [bytes.subarray(0, cut), bytes.subarray(cut)].filter((c) => c.length > 0);
        const [out] = await throughStream(chunks, options);
        assert.equal(out, whole, `${JSON.stringify(text)} cut at ${cut}`);
      }
    }
  }
});

test("RomanizeStream: a byte-order mark at the start is skipped, strings are taken as UTF-8", async () => {
  const [out] = await throughStream([Buffer.from("\ufeffЁж\nЛес ")]);
  assert.equal(out, "zh\nles");
  const [kept] = await throughStream([Buffer.from("\ufeffа")], { skipBom: false });
  assert.equal(kept, "?a");
  const stream = new RomanizeStream({ underscore: true });
  stream.end("Мир дому");
  assert.equal(await streamText(stream), "mir_domu");
});

test("RomanizeStream: Windows-1251 input", async () => {
  // "Привет, Мир!" in Windows-1251, and 0x98, which the code page leaves empty.
  const cp1251 = Buffer.from([0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xcc, 0xe8, 0xf0, 0x21, 0x98, 0x85]);
  const [out, stream] = await throughStream([cp1251], { encoding: "windows-1251" });
  assert.equal(out, "privet, mir!?…");
  assert.deepEqual(stream.invalidInput, { count: 1, firstOffset: 12 });
});

test("invalid input: broken UTF-8 becomes ? and is counted; wrong arguments throw", async () => {
  const bytes = Buffer.from([0x61, 0xff, 0xd0, 0x62, 0xe2, 0x82]); // a, bad byte, cut letter, b, cut "…" at the end
  const [out, stream] = await throughStream([bytes.subarray(0, 3), bytes.subarray(3)]);
  assert.equal(out, "a??b?");
  assert.deepEqual(stream.invalidInput, { count: 3, firstOffset: 1 });
  const [clean, cleanStream] = await throughStream([Buffer.from("ок")]);
  assert.equal(clean, "ok");
  assert.equal(cleanStream.invalidInput, null);

  for (const bad of [undefined, null, 42, ["а"], new Uint8Array([0xd0, 0xb0])]) {
    assert.throws(() => romanize(bad), TypeError);
  }
  assert.throws(() => new StreamConverter({ encoding: "koi8-r" }), RangeError);
  const converter = new StreamConverter();
  assert.throws(() => converter.feed(42), TypeError);
  converter.free();
  assert.throws(() => converter.feed(new Uint8Array(1)), /freed/);
  assert.throws(() => createRomanizeStream().write({ not: "bytes" }), TypeError);
});

test("a large text: romanize() and the stream agree", async () => {
  const line = "  Съешь же ещё этих мягких французских булок, да выпей же чаю!  \n";
  const text = line.repeat(100_000); // about 11 MB of UTF-8
  const want = "sesh zhe esch etikh myagkikh frantsuzskikh bulok, da vypej zhe chayu!\n";
  assert.equal(romanize(text, { lines: true }), want.repeat(100_000));
  const chunks = [];
  for (let i = 0; i < 10; ++i) chunks.push(Buffer.from(line.repeat(10_000)));
  const [out] = await throughStream(chunks, { lines: true });
  assert.equal(out, want.repeat(100_000));
});

test("options are checked: a TypeError names the bad option or value", async () => {
  // [call, message]
  const cases = [
    [() => romanize("а", { underscore: "false" }), /option "underscore" of romanize\(\) takes true or false, not "false"/],
    [() => romanize("а", { underscore: 1 }), /option "underscore" .* not number 1/],
    [() => romanize("а", { lines: "yes" }), /option "lines" of romanize\(\) takes true or false, not "yes"/],
    [() => romanize("а", { underscores: true }), /romanize\(\) has no option "underscores" \(there are: underscore, lines\)/],
    [() => romanize("а", { encoding: "utf-8" }), /romanize\(\) has no option "encoding"/],
    [() => romanize("а", 5), /romanize\(\) takes an options object, not number 5/],
    [() => romanize("а", "underscore"), /takes an options object, not "underscore"/],
    [() => romanize("а", [true]), /takes an options object, not an array/],
    [() => romanize(null), /romanize\(\) takes a string, not null/],
    [() => romanize(undefined), /romanize\(\) takes a string, not undefined$/],
    [() => new StreamConverter({ skipBom: "no" }), /option "skipBom" of StreamConverter takes true or false, not "no"/],
    [() => new StreamConverter({ encoding: 1251 }), /option "encoding" of StreamConverter takes a string, not number 1251/],
    [() => new StreamConverter({ linez: true }), /StreamConverter has no option "linez"/],
    [() => createRomanizeStream({ underscore: "true" }), /option "underscore" of StreamConverter takes true or false/],
  ];
  for (const [call, message] of cases) assert.throws(call, { name: "TypeError", message }, String(call));
  assert.throws(() => new StreamConverter({ encoding: "koi8-r" }), { name: "RangeError", message: /unknown encoding "koi8-r"/ });

  // No options, null and options left undefined all mean the defaults.
  for (const settings of [undefined, null, {}, { underscore: undefined, lines: undefined }]) {
    assert.equal(romanize(" Мир дому ", settings), "mir domu");
  }
  const converter = new StreamConverter(null);
  assert.equal(converter.feed("Ёж") + converter.finish(), "zh");
  for (const stream of [createRomanizeStream(null), new RomanizeStream(null)]) {
    stream.end(Buffer.from(" Ёж да "));
    assert.equal(await streamText(stream), "zh da");
  }
  const cp1251 = new StreamConverter({ encoding: "CP1251" });
  assert.equal(cp1251.feed(new Uint8Array([0xd1, 0xee, 0xed])) + cp1251.finish(), "son");
});

test("a StreamConverter that has finished takes no more input", () => {
  const calls = {
    "feed()": (c) => c.feed(new Uint8Array([0x61])),
    "feed() of a string": (c) => c.feed("а"),
    "feedString()": (c) => c.feedString("а"),
    "feedBytes()": (c) => c.feedBytes(new Uint8Array([0x61]), () => {}),
    "finish()": (c) => c.finish(),
    "finishBytes()": (c) => c.finishBytes(),
  };
  for (const [name, call] of Object.entries(calls)) {
    const converter = new StreamConverter();
    assert.equal(converter.feed("Ёж") + converter.finish(), "zh");
    assert.throws(() => call(converter), /after finish\(\): the stream has ended; make a new StreamConverter/, name);
    assert.equal(converter.takeInvalid(), null);
    converter.free();
  }
});

test("every code unit gives at most three units, ASCII at most one (the bound of a result's length)", () => {
  for (let unit = 0; unit < 0x10000; ++unit) {
    const length = romanize(String.fromCharCode(unit)).length;
    if (length > (unit < 0x80 ? 1 : 3)) assert.fail(`U+${unit.toString(16)} gives ${length} units`);
  }
  for (let point = 0x10000; point < 0x110000; point += 0x3f) {
    const length = romanize(String.fromCodePoint(point)).length;
    if (length > 6) assert.fail(`U+${point.toString(16)} gives ${length} units`);
  }
});

test("a result too long for one string: a RangeError at once that points to the stream", () => {
  // 180 million of a letter that gives three: more than V8's 2^29 - 24.
  const text = "щ".repeat(180_000_000);
  assert.throws(() => romanize(text), {
    name: "RangeError",
    message: /romanize\(\) of 180000000 characters may give more than .* StreamConverter/,
  });
  // Refused before any of it was converted: the converter has seen nothing.
  const converter = new StreamConverter();
  assert.throws(() => converter.feedString(text), { name: "RangeError", message: /feedString\(\)/ });
  assert.equal(converter.feedString(" Ёж ") + converter.finish(), "zh");
});

test("the entries for browsers and with the module inside: ready() first, and a clear error for a page", () => {
  const node = (source) =>
    execFileSync("node", ["--input-type=module", "-e", source], { cwd: new URL("..", import.meta.url), encoding: "utf8" });
  assert.equal(
    node(`import { ready, romanize } from "./inline.js";
let before;
try { romanize("а"); } catch (error) { before = error.message; }
await ready();
process.stdout.write(before + "|" + romanize("Щука"));`),
    "kirlat: the WebAssembly module is not loaded yet: `await ready()` once before the first conversion|schuka",
  );
  assert.equal(
    node(`import { ready } from "./index.js";
await ready(new TextEncoder().encode("<!DOCTYPE html>\\n<html>")).catch((error) => process.stdout.write(error.message));`),
    'kirlat: what was given to ready() is not a WebAssembly module (it starts with "<!DOCTYPE html>"). ' +
      "The server or the bundler did not serve the package's kirlat.wasm there: see the package's README " +
      '("Bundlers"), or import from "kirlat/inline", which carries the module inside.',
  );
  assert.equal(
    node(`import { readFileSync } from "node:fs";
import { ready, romanize } from "./index.js";
await ready(readFileSync("kirlat.wasm"));
process.stdout.write(romanize("Ёлка", { underscore: true }));`),
    "lka",
  );
});
