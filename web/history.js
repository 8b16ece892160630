// T1's undo history. The page owns it alone: every change of the text, the
// browser's editing (typing, paste, drop, cut) as well as the page's own
// (a conversion, an opened file), is recorded here as one step, and Ctrl+Z,
// Ctrl+Shift+Z and Ctrl+Y walk these steps and nothing else. A step keeps only
// what changed: where, the text that went and the text that came.

// The limits. 1000 steps, as Chromium's own editing keeps, is far more than a
// person walks back through (typing in one place is one step); 2^24 UTF-16
// units (32 MB at most) of changed text keep a few conversions of large texts.
// The oldest steps go first. The newest step is kept whatever its size, so
// that Ctrl+Z after converting a huge text still brings it back.
export const kMaxSteps = 1000;
export const kMaxUnits = 1 << 24;

// Editing that continues the previous step's: typing on where the last typed
// character went in, Backspace or Delete on where the last one took a
// character away.
const kRuns = {
  insertText: "typing",
  insertLineBreak: "typing",
  deleteContentBackward: "backward",
  deleteWordBackward: "backward",
  deleteContentForward: "forward",
  deleteWordForward: "forward",
};

export function runOf(inputType) {
  return kRuns[inputType] ?? null;
}

// What turned `before` into `after`, with [start, end) the selection before
// the change: the change lies within it or, for a deletion, next to it, which
// decides between equally short answers ("a|ab" with Backspace took the
// first "a", not the second). Any answer found is exact; the hint only picks
// among the exact ones.
export function diff(before, after, [start, end] = [before.length, before.length], run = null) {
  const most = Math.min(before.length, after.length);
  // Where the selection says, the whole stretch usually matches: one
  // comparison of the engine's checks it at once (1 ms against 9 for 2.3 M
  // units here); otherwise unit by unit.
  const prefix = (limit) => {
    if (after.startsWith(before.slice(0, limit))) return limit;
    let n = 0;
    while (n < limit && before.charCodeAt(n) === after.charCodeAt(n)) ++n;
    return n;
  };
  const suffix = (limit) => {
    if (after.endsWith(before.slice(before.length - limit))) return limit;
    let n = 0;
    const b = before.length - 1;
    const a = after.length - 1;
    while (n < limit && before.charCodeAt(b - n) === after.charCodeAt(a - n)) ++n;
    return n;
  };
  let head;
  let tail;
  if (run === "backward") {
    tail = suffix(Math.min(most, before.length - end));
    head = prefix(Math.min(most - tail, start));
  } else {
    head = prefix(Math.min(most, start));
    tail = suffix(Math.min(most - head, before.length - end));
  }
  return {
    at: head,
    removed: before.slice(head, before.length - tail),
    inserted: after.slice(head, after.length - tail),
  };
}

const units = (step) => step.removed.length + step.inserted.length;

export class TextHistory {
  #undo = [];
  #redo = [];
  #units = 0;
  #droppedForSize = 0;
  #maxSteps;
  #maxUnits;
  // The last step may be continued by the next edit of the same run.
  #open = false;

  constructor({ maxSteps = kMaxSteps, maxUnits = kMaxUnits } = {}) {
    this.#maxSteps = maxSteps;
    this.#maxUnits = maxUnits;
  }

  get undoSteps() {
    return this.#undo.length;
  }
  get redoSteps() {
    return this.#redo.length;
  }
  get units() {
    return this.#units;
  }

  // Records the change from `before` to `after`. `selection` is the selection
  // before it, `after` the one after it; `run` is runOf() of the browser's
  // input type, or null for a change that is a step of its own.
  record(before, after, { selection = [before.length, before.length], selectionAfter = [0, 0], run = null } = {}) {
    // An edit of a selection starts a step of its own, even where it meets
    // the last one.
    const collapsed = selection[0] === selection[1];
    if (before === after) {
      if (run === null || !collapsed) this.#open = false;
      return;
    }
    const change = diff(before, after, selection, run);
    for (const step of this.#redo) this.#units -= units(step);
    this.#redo = [];
    const last = this.#undo.at(-1);
    if (this.#open && collapsed && run !== null && last?.run === run && this.#continues(last, change)) {
      this.#units -= units(last);
      if (run === "typing") last.inserted += change.inserted;
      else if (run === "backward") {
        last.at = change.at;
        last.removed = change.removed + last.removed;
      } else last.removed += change.removed;
      last.selectionAfter = selectionAfter;
      this.#units += units(last);
    } else {
      this.#undo.push({ ...change, run, selectionBefore: selection, selectionAfter });
      this.#units += units(change);
    }
    this.#open = run !== null;
    this.#trim();
  }

  #continues(last, change) {
    switch (last.run) {
      case "typing":
        return change.removed === "" && change.at === last.at + last.inserted.length;
      case "backward":
        return change.inserted === "" && last.inserted === "" && change.at + change.removed.length === last.at;
      default:
        return change.inserted === "" && last.inserted === "" && change.at === last.at;
    }
  }

  #trim() {
    while (this.#undo.length > 1 && (this.#undo.length + this.#redo.length > this.#maxSteps || this.#units > this.#maxUnits)) {
      if (this.#units > this.#maxUnits) this.#droppedForSize += 1;
      this.#units -= units(this.#undo.shift());
    }
  }

  // How many of the oldest steps were let go since the last call because the
  // history held more changed text than it keeps, so that the page can say
  // that undo no longer reaches that far.
  takeDroppedForSize() {
    const dropped = this.#droppedForSize;
    this.#droppedForSize = 0;
    return dropped;
  }

  // Ends the current run, so that the next edit is a step of its own.
  close() {
    this.#open = false;
  }

  // The text and selection one step back from `text`, or null when there is
  // none. `text` must be the text that the history last saw; if it is not,
  // something changed it unrecorded, and the history is dropped rather than
  // give back a text the user never had.
  undo(text) {
    return this.#walk(text, this.#undo, this.#redo, true);
  }

  redo(text) {
    return this.#walk(text, this.#redo, this.#undo, false);
  }

  #walk(text, from, to, back) {
    this.#open = false;
    // Typing over a selection what it held leaves a step that changed
    // nothing; it is no state of the user's.
    while (from.length > 0 && from.at(-1).removed === from.at(-1).inserted) this.#units -= units(from.pop());
    const step = from.at(-1);
    if (step === undefined) return null;
    const [gone, come] = back ? [step.inserted, step.removed] : [step.removed, step.inserted];
    if (text.length < step.at + gone.length || !text.startsWith(gone, step.at)) {
      this.clear();
      return null;
    }
    from.pop();
    to.push(step);
    return {
      text: text.slice(0, step.at) + come + text.slice(step.at + gone.length),
      selection: back ? step.selectionBefore : step.selectionAfter,
    };
  }

  clear() {
    this.#undo = [];
    this.#redo = [];
    this.#units = 0;
    this.#open = false;
  }
}
