// T1's history on its own, in Node: its bounds and its refusal to give back a
// text that the user never had. (Its walk through real editing is in
// undo.test.js, in Chromium.)
import assert from "node:assert/strict";
import { test } from "node:test";

import { TextHistory, diff, kMaxSteps, kMaxUnits } from "../history.js";

// Undoes everything and returns the texts seen, newest first.
function walkBack(history, text) {
  const seen = [text];
  for (let to = history.undo(text); to !== null; to = history.undo(text)) {
    text = to.text;
    seen.push(text);
  }
  return seen;
}

test("every answer of diff() turns the one text into the other, the hint picks where", () => {
  const cases = [
    // before, after, selection before, run, where the change is, what came
    ["", "a", [0, 0], "typing", 0, "a"],
    ["ab", "aab", [0, 0], "typing", 0, "a"],
    ["ab", "aab", [1, 1], "typing", 1, "a"],
    ["aab", "ab", [1, 1], "backward", 0, ""],
    ["aab", "ab", [2, 2], "backward", 1, ""],
    ["aab", "ab", [0, 0], "forward", 0, ""],
    ["abc", "aXc", [1, 2], "typing", 1, "X"],
    // A space typed over "ab " takes their place (not "ab" alone).
    ["ab c", " c", [0, 3], "typing", 0, " "],
    ["a bc", "a c", [2, 3], "backward", 2, ""],
    ["hello", "", [0, 5], null, 0, ""],
    ["same", "same", [2, 2], null, 2, ""],
  ];
  for (const [before, after, selection, run, at, inserted] of cases) {
    const change = diff(before, after, selection, run);
    const name = JSON.stringify([before, after, selection, run]);
    assert.deepEqual([change.at, change.inserted], [at, inserted], name);
    assert.equal(before.slice(0, change.at) + change.inserted + before.slice(change.at + change.removed.length), after);
  }
});

test(`at most ${kMaxSteps} steps; the oldest go first`, () => {
  const history = new TextHistory();
  let text = "";
  for (let i = 0; i < kMaxSteps + 10; ++i) {
    const next = `${text}${i % 10}`;
    history.record(text, next, { run: null });
    text = next;
  }
  assert.equal(history.undoSteps, kMaxSteps);
  assert.equal(history.takeDroppedForSize(), 0, "steps let go for their number are not for size");
  const seen = walkBack(history, text);
  assert.equal(seen.length, kMaxSteps + 1);
  assert.equal(seen.at(-1), text.slice(0, 10));
});

test("changed text is bounded too, but the newest step is kept whatever its size", () => {
  const history = new TextHistory({ maxUnits: 100 });
  history.record("", "x".repeat(40));
  history.record("x".repeat(40), "y".repeat(40));
  // 40 + 80 units: the first step goes, and the page is told once.
  assert.equal(history.undoSteps, 1);
  assert.equal(history.units, 80);
  assert.equal(history.takeDroppedForSize(), 1);
  assert.equal(history.takeDroppedForSize(), 0);
  history.record("y".repeat(40), "z".repeat(500));
  assert.equal(history.undoSteps, 1);
  assert.equal(history.takeDroppedForSize(), 1);
  assert.deepEqual(walkBack(history, "z".repeat(500)), ["z".repeat(500), "y".repeat(40)]);
  assert.equal(kMaxUnits, 2 ** 24);
});

test("typing in one place is one step; a jump, another kind of edit or an undo ends it", () => {
  const history = new TextHistory();
  const edits = [
    // before, after, selection before, run
    ["", "a", [0, 0], "typing"],
    ["a", "ab", [1, 1], "typing"],
    ["ab", "abc", [2, 2], "typing"],
    ["abc", "Xabc", [0, 0], "typing"], // elsewhere: a step of its own
    ["Xabc", "Xab", [4, 4], "backward"],
    ["Xab", "Xa", [3, 3], "backward"],
    ["Xa", "Xa!", [2, 2], "typing"],
  ];
  for (const [before, after, selection, run] of edits) history.record(before, after, { selection, run });
  assert.deepEqual(walkBack(history, "Xa!"), ["Xa!", "Xa", "Xabc", "abc", ""]);
  // Backspace on a selection right before where the last one took a
  // character away is another step.
  const selected = new TextHistory();
  selected.record("ab", "a", { selection: [2, 2], run: "backward" });
  selected.record("a", "", { selection: [0, 1], run: "backward" });
  assert.deepEqual(walkBack(selected, ""), ["", "a", "ab"]);
  // After an undo, typing on starts a new step.
  const again = new TextHistory();
  again.record("", "a", { selection: [0, 0], run: "typing" });
  again.record("a", "ab", { selection: [1, 1], run: "typing" });
  assert.equal(again.undo("ab").text, "");
  assert.equal(again.redo("").text, "ab");
  again.record("ab", "abc", { selection: [2, 2], run: "typing" });
  assert.deepEqual(walkBack(again, "abc"), ["abc", "ab", ""]);
});

test("typing over a selection what it held is no step to walk through", () => {
  const history = new TextHistory();
  history.record("", "ab", { selection: [0, 0] });
  history.record("ab", "a", { selection: [0, 2], selectionAfter: [1, 1], run: "typing" });
  history.record("a", "ab", { selection: [1, 1], selectionAfter: [2, 2], run: "typing" });
  assert.deepEqual(walkBack(history, "ab"), ["ab", ""]);
  // Typed over a selection of that same letter, a key changes nothing, but
  // the typing after it is not the earlier run's.
  const over = new TextHistory();
  over.record("", "a", { selection: [0, 0], run: "typing" });
  over.record("a", "a", { selection: [0, 1], run: "typing" });
  over.record("a", "ab", { selection: [1, 1], run: "typing" });
  assert.deepEqual(walkBack(over, "ab"), ["ab", "a", ""]);
});

test("a text that changed unseen is not patched: the history is dropped", () => {
  const history = new TextHistory();
  history.record("", "привет");
  history.record("привет", "privet");
  assert.equal(history.undo("changed behind its back"), null);
  assert.equal(history.undoSteps, 0);
  assert.equal(history.undo("privet"), null);
});
