// T1's history in Chromium: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y walk exactly the
// texts the user had, in order, whatever made them (typing, paste, cut,
// conversion) and wherever the focus is.
//
// The random sequences are seeded: a failure names its seed and its steps;
// KIRLAT_UNDO_SEED=<seed> replays it.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { romanize } from "../../packages/kirlat/index.node.js";
import { converted, open, paste, start, valueOf, withControl } from "./driver.js";

let session;
let page;

before(async () => {
  session = await start();
  page = session.page;
});
after(() => session?.stop());

const lines = (count, from = 0) =>
  Array.from({ length: count }, (_, i) => `Строка ${from + i} Съешь же ещё этих мягких булок`).join("\n");

async function clickKirlat({ underscore = false } = {}) {
  await page.click(underscore ? '[data-control="Opt1"]' : '[data-control="Opt2"]');
  await page.click("#Command1");
  await converted(page);
}

// Presses `keys` and reads T1 after each.
async function walk(keys) {
  const seen = [];
  for (const key of keys) {
    if (key === "undo") await withControl(page, "KeyZ");
    else await withControl(page, "KeyZ", { shift: true });
    seen.push(await valueOf(page));
  }
  return seen;
}

test("converting A, pasting B over it and converting B: Ctrl+Z gives B, then A converted, then A", async () => {
  await open(page, session.server.url);
  await page.focus("#T1");
  await page.keyboard.type("Привет");
  await clickKirlat();
  assert.equal(await valueOf(page), "privet");
  const b = lines(200);
  await page.focus("#T1");
  await withControl(page, "KeyA");
  await paste(page, b);
  await clickKirlat();
  assert.equal(await valueOf(page), romanize(b));
  await page.focus("#T1");
  assert.deepEqual(await walk(["undo", "undo", "undo", "undo", "undo"]), [b, "privet", "Привет", "", ""]);
  assert.deepEqual(await walk(["redo", "redo", "redo", "redo", "redo"]), ["Привет", "privet", b, romanize(b), romanize(b)]);
  assert.deepEqual(session.problems, []);
});

test("Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y from the button, an option, the page and the text box", async () => {
  await open(page, session.server.url);
  await paste(page, "Ёж Уж");
  await page.click("#Command1");
  assert.equal(await valueOf(page), "zh uzh");
  // Right after the click with the mouse, the focus is on the button.
  assert.equal(await page.evaluate(() => document.activeElement.id), "Command1");
  await withControl(page, "KeyZ");
  assert.equal(await valueOf(page), "Ёж Уж");
  await withControl(page, "KeyZ", { shift: true });
  const places = [
    ["the button", () => page.focus("#Command1")],
    ["an option", () => page.focus("#Opt2")],
    ["the page", () => page.mouse.click(5, 5)],
    ["the text box", () => page.focus("#T1")],
  ];
  for (const [where, focus] of places) {
    await focus();
    await withControl(page, "KeyZ");
    assert.equal(await valueOf(page), "Ёж Уж", `Ctrl+Z from ${where}`);
    await withControl(page, "KeyZ", { shift: true });
    assert.equal(await valueOf(page), "zh uzh", `Ctrl+Shift+Z from ${where}`);
    await withControl(page, "KeyZ");
    await withControl(page, "KeyY");
    assert.equal(await valueOf(page), "zh uzh", `Ctrl+Y from ${where}`);
  }
  // An undo or redo that reaches the browser's own editing (execCommand's, as
  // some menus and extensions send) walks the page's history all the same.
  await page.evaluate(() => document.getElementById("T1").focus() || document.execCommand("undo"));
  assert.equal(await valueOf(page), "Ёж Уж");
  await page.evaluate(() => document.execCommand("redo"));
  assert.equal(await valueOf(page), "zh uzh");
  assert.deepEqual(session.problems, []);
});

test("Ctrl+Z on a Russian layout (Ctrl+Я) from the button; an input method's text and a dropped text are a step each", async () => {
  await open(page, session.server.url);
  await paste(page, "Щи");
  const cdp = await page.createCDPSession();
  // What Chromium gets for Ctrl and the key of Z on a Russian layout.
  const ctrlYa = { modifiers: 2, key: "я", code: "KeyZ", windowsVirtualKeyCode: 90 };
  await page.focus("#Command1");
  // Whether the page took the key for itself (Chromium would otherwise undo
  // its own way, which the page also catches, but not every browser does).
  await page.evaluate(() => window.addEventListener("keydown", (e) => (window.taken = e.defaultPrevented)));
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...ctrlYa });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...ctrlYa });
  assert.equal(await valueOf(page), "");
  assert.equal(await page.evaluate(() => window.taken), true);
  await withControl(page, "KeyY");
  assert.equal(await valueOf(page), "Щи");

  // An input method composes "да" in two updates, then commits it.
  await page.focus("#T1");
  await page.keyboard.press("End");
  await cdp.send("Input.imeSetComposition", { text: "д", selectionStart: 1, selectionEnd: 1 });
  await cdp.send("Input.imeSetComposition", { text: "да", selectionStart: 2, selectionEnd: 2 });
  await cdp.send("Input.insertText", { text: "да" });
  assert.equal(await valueOf(page), "Щида");

  // A text dragged in from elsewhere and dropped on the text box.
  const box = await page.$eval("#T1", (e) => e.getBoundingClientRect().toJSON());
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [{ mimeType: "text/plain", data: "!" }], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) await cdp.send("Input.dispatchDragEvent", { type, ...at, data });
  await page.waitForFunction(() => document.getElementById("T1").value.length === 5);
  const dropped = await valueOf(page);
  assert.equal(dropped.replace("!", ""), "Щида");
  await cdp.detach();

  assert.deepEqual(await walk(["undo", "undo", "undo", "redo", "redo"]), ["Щида", "Щи", "", "Щи", "Щида"]);
  assert.deepEqual(await walk(["redo"]), [dropped]);
  assert.deepEqual(session.problems, []);
});

test("a text set by a script, with no input event, is a step of its own too", async () => {
  await open(page, session.server.url);
  await paste(page, "мой текст");
  await page.$eval("#T1", (t1) => {
    t1.value = "мой текст, дополненный";
  });
  await page.click("#Command1");
  await page.focus("#T1");
  assert.deepEqual(await walk(["undo", "undo", "undo"]), ["мой текст, дополненный", "мой текст", ""]);
});

// A small, fast, seedable generator (mulberry32).
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { below, pick: (items) => items[below(items.length)] };
}

const kWords = ["Привет", "мир", "Ёлка", "щука", "ЪЕЗД", "hello", "42", "  ", "№5", "«да»", "a_b", "Юг"];

// Mostly short texts; some of 200 lines, and a few of 2,000 (past 64 K
// units, which the page pastes itself).
function someText(random) {
  const long = random.below(60);
  if (long === 0) return lines(2000, random.below(1000));
  if (long < 10) return lines(200, random.below(1000));
  const words = Array.from({ length: 1 + random.below(5) }, () => random.pick(kWords));
  return words.join(random.pick([" ", " ", "\n"]));
}

// The model: the texts the user has had, a step per change, with typing and
// deleting in one place continuing one step as long as nothing else comes
// between.
class Model {
  past = [];
  future = [];
  constructor(text) {
    this.text = text;
    this.run = null; // { kind, at }: where the current run would continue
  }
  change(text, run = null) {
    if (text === this.text) {
      if (run === null) this.run = null;
      return;
    }
    const continues = run !== null && this.run?.kind === run.kind && this.run.at === run.from;
    if (!continues) this.past.push(this.text);
    this.future = [];
    this.text = text;
    this.run = run === null ? null : { kind: run.kind, at: run.to };
  }
  // A step that ended where it began (typing over a selection what it held)
  // is no text of the user's to go back to.
  undo() {
    this.run = null;
    while (this.past.at(-1) === this.text) this.past.pop();
    if (this.past.length === 0) return;
    this.future.push(this.text);
    this.text = this.past.pop();
  }
  redo() {
    this.run = null;
    while (this.future.at(-1) === this.text) this.future.pop();
    if (this.future.length === 0) return;
    this.past.push(this.text);
    this.text = this.future.pop();
  }
}

// T1 holds `text`: compared in the page by length and a hash first, so that
// long texts cross from the page only when they differ.
function fnv1a(string) {
  let h = 0x811c9dc5;
  for (let i = 0; i < string.length; ++i) h = Math.imul(h ^ string.charCodeAt(i), 0x01000193);
  return h >>> 0;
}
async function holds(text) {
  const [length, hash] = await page.$eval("#T1", (t1, f) => [t1.value.length, new Function(`return ${f}`)()(t1.value)], fnv1a.toString());
  return (length === text.length && hash === fnv1a(text)) || (await valueOf(page)) === text;
}

const selectionOf = () => page.$eval("#T1", (t1) => [t1.selectionStart, t1.selectionEnd]);

// One random step of the user's: does it in Chromium and to the model, and
// returns its description.
async function step(random, model, clipboard) {
  const text = model.text;
  switch (random.pick(["type", "type", "backspace", "delete", "select", "select", "paste", "cut", "convert", "undo", "undo", "redo"])) {
    case "type": {
      await page.focus("#T1");
      const [s, e] = await selectionOf();
      const typed = random.pick([...kWords, "\n"]);
      await page.keyboard.type(typed);
      // A key at a time: the first takes the selection's place, and starts
      // a step if there was one; the others go on from there.
      let now = text;
      for (let i = 0; i < typed.length; ++i) {
        const at = s + i;
        if (i === 0 && s !== e) {
          now = now.slice(0, s) + typed[0] + now.slice(e);
          model.change(now);
          if (model.text === now && now !== text) model.run = { kind: "typing", at: s + 1 };
        } else {
          now = now.slice(0, at) + typed[i] + now.slice(at);
          model.change(now, { kind: "typing", from: at, to: at + 1 });
        }
      }
      return `type ${JSON.stringify(typed)} at ${s}-${e}`;
    }
    case "backspace": {
      await page.focus("#T1");
      const [s, e] = await selectionOf();
      const times = 1 + random.below(3);
      let [now, at] = [text, s];
      for (let i = 0; i < times; ++i) {
        await page.keyboard.press("Backspace");
        if (i === 0 && s !== e) {
          now = now.slice(0, s) + now.slice(e);
          model.change(now);
          model.run = { kind: "backward", at: s };
        } else if (at > 0) {
          now = now.slice(0, at - 1) + now.slice(at);
          model.change(now, { kind: "backward", from: at, to: at - 1 });
          --at;
        }
      }
      return `backspace ${times} at ${s}-${e}`;
    }
    case "delete": {
      await page.focus("#T1");
      const [s, e] = await selectionOf();
      const times = 1 + random.below(3);
      let now = text;
      for (let i = 0; i < times; ++i) {
        await page.keyboard.press("Delete");
        if (i === 0 && s !== e) {
          now = now.slice(0, s) + now.slice(e);
          model.change(now);
          model.run = { kind: "forward", at: s };
        } else if (s < now.length) {
          now = now.slice(0, s) + now.slice(s + 1);
          model.change(now, { kind: "forward", from: s, to: s });
        }
      }
      return `delete ${times} at ${s}-${e}`;
    }
    case "select": {
      await page.focus("#T1");
      const how = random.pick(["all", "range", "end"]);
      if (how === "all") await withControl(page, "KeyA");
      else if (how === "end") await withControl(page, "End");
      else {
        const [a, b] = [random.below(text.length + 1), random.below(text.length + 1)].sort((x, y) => x - y);
        await page.$eval("#T1", (t1, x, y) => t1.setSelectionRange(x, y), a, b);
      }
      return `select ${how}`;
    }
    case "paste": {
      const pasted = someText(random);
      const [s, e] = await selectionOf();
      await paste(page, pasted);
      await converted(page);
      model.change(text.slice(0, s) + pasted + text.slice(e));
      return `paste ${pasted.length} units at ${s}-${e}`;
    }
    case "cut": {
      await page.focus("#T1");
      const [s, e] = await selectionOf();
      if (s === e) return "cut nothing";
      await withControl(page, "KeyX");
      clipboard.text = text.slice(s, e);
      model.change(text.slice(0, s) + text.slice(e));
      return `cut ${s}-${e}`;
    }
    case "convert": {
      const underscore = random.below(2) === 1;
      await clickKirlat({ underscore });
      model.change(romanize(text, { underscore }));
      return `convert${underscore ? " with _" : ""}`;
    }
    default: {
      const redo = random.below(3) === 0;
      const how = random.pick(["T1", "Command1", "Opt1"]);
      await page.focus(`#${how}`);
      const [key, shift] = redo ? random.pick([["KeyY", false], ["KeyZ", true]]) : ["KeyZ", false];
      await withControl(page, key, { shift });
      await converted(page); // a long text comes back once it is laid out
      if (redo) model.redo();
      else model.undo();
      return `${redo ? "redo" : "undo"} (${key}${shift ? "+Shift" : ""}) from ${how}`;
    }
  }
}

test("random sequences of typing, pasting, selecting, cutting, converting, undo and redo against a model", async () => {
  const seeds = process.env.KIRLAT_UNDO_SEED
    ? [Number(process.env.KIRLAT_UNDO_SEED)]
    : Array.from({ length: 4 }, () => Math.floor(Math.random() * 2 ** 32));
  for (const seed of seeds) {
    const random = generator(seed);
    await open(page, session.server.url);
    const model = new Model("");
    const done = [];
    for (let i = 0; i < 120; ++i) {
      done.push(await step(random, model, {}));
      if (!(await holds(model.text))) {
        const now = await valueOf(page);
        assert.fail(`seed ${seed}, after step ${i}: T1 holds ${JSON.stringify(now.slice(0, 200))}, ` +
          `the model ${JSON.stringify(model.text.slice(0, 200))}\nsteps:\n${done.join("\n")}`);
      }
    }
    // And back to the start, then forward to the newest text, one step at a
    // time.
    for (let n = model.past.length; n > 0; --n) {
      await withControl(page, "KeyZ");
      await converted(page);
      model.undo();
      assert.ok(await holds(model.text), `seed ${seed}: undo back to the start\n${done.join("\n")}`);
    }
    while (model.future.length > 0) {
      await withControl(page, "KeyY");
      await converted(page);
      model.redo();
      assert.ok(await holds(model.text), `seed ${seed}: redo to the end\n${done.join("\n")}`);
    }
  }
  assert.deepEqual(session.problems, []);
});
