// The window's behaviour: Opt2 selected at load; KIRLAT (or Ctrl+Return)
// replaces the text with its conversion; Ctrl+Z and Ctrl+Shift+Z (Ctrl+Y) walk
// the text's history. The controls themselves are in index.html, generated
// from the window's description.
import { TextHistory, runOf } from "./history.js";
import { romanize } from "./kirlat/index.js";

const T1 = document.getElementById("T1");
const Opt1 = document.getElementById("Opt1");
const Opt2 = document.getElementById("Opt2");
const Command1 = document.getElementById("Command1");

// Texts from this many UTF-16 units on (about 4 MB of Russian text) are
// converted in a worker, so that the page keeps answering. Below, the
// conversion takes less than handing the text to a worker and back (1 MB:
// about 20-50 ms here, against 150-250 ms through a worker).
const kWorkerFrom = 1 << 21;

let worker = null;
let busy = false;

function convertInWorker(text, underscore) {
  worker ??= new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => ("error" in data ? reject(new Error(data.error)) : resolve(data.result));
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      reject(new Error(event.message));
    };
    worker.postMessage({ text, underscore });
  });
}

async function convert(text, underscore) {
  if (text.length < kWorkerFrom) return romanize(text, { underscore });
  try {
    return await convertInWorker(text, underscore);
  } catch {
    return romanize(text, { underscore });  // no worker: here, then
  }
}

// T1's history: the page records every change, its own and the browser's
// editing, and answers every undo and redo itself, so that the two never mix.
const textHistory = new TextHistory();
// The text as the history last saw it, and the selection before the edit
// under way.
let known = T1.value;
let selectionBefore = [0, 0];
let composing = false;

T1.addEventListener("beforeinput", (event) => {
  if (event.inputType === "historyUndo" || event.inputType === "historyRedo") {
    // The context menu's Undo and Redo.
    event.preventDefault();
    walkHistory(event.inputType === "historyRedo");
    return;
  }
  if (!composing) selectionBefore = [T1.selectionStart, T1.selectionEnd];
});
T1.addEventListener("input", (event) => {
  if (event.isComposing || composing) return;
  if (event.inputType === "historyUndo" || event.inputType === "historyRedo") {
    // An undo of the browser's that came without a beforeinput to cancel
    // (execCommand's): its text is put back, and the page's own step taken.
    T1.value = known;
    walkHistory(event.inputType === "historyRedo");
    return;
  }
  recordEdit(runOf(event.inputType));
});
T1.addEventListener("compositionstart", () => {
  selectionBefore = [T1.selectionStart, T1.selectionEnd];
  composing = true;
});
// What an input method wrote is one step, recorded when it is done.
T1.addEventListener("compositionend", () => {
  composing = false;
  recordEdit(null);
});

function recordEdit(run) {
  const text = T1.value;
  textHistory.record(known, text, {
    selection: selectionBefore,
    selectionAfter: [T1.selectionStart, T1.selectionEnd],
    run,
  });
  known = text;
}

// Replaces the whole text as one step of the history.
function setT1Text(text) {
  textHistory.record(known, text, { selection: [T1.selectionStart, T1.selectionEnd] });
  T1.value = text;
  known = text;
  // The caret and the view go to the start, as for a text that was just set.
  // Moving the caret there before the text is laid out keeps Chromium from
  // laying out all of a long text to show its end (0.8 s for 1 MB).
  T1.setSelectionRange(0, 0);
}

function walkHistory(redo) {
  if (busy || composing) return;
  const to = redo ? textHistory.redo(T1.value) : textHistory.undo(T1.value);
  if (to === null) return;
  T1.value = to.text;
  known = to.text;
  T1.setSelectionRange(...to.selection);
}

// The letter of a shortcut: the key's own on a Latin layout, that of the key's
// place on the keyboard on another (Ctrl+Z is Ctrl+Я on a Russian one).
function commandLetter(event) {
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
  return /^Key[A-Z]$/.test(event.code) ? event.code.slice(3).toLowerCase() : "";
}

// Ctrl+Z (Cmd+Z) undoes, Ctrl+Shift+Z and Ctrl+Y redo, wherever the focus is
// on the page, as Ctrl+Return presses the button from anywhere.
document.addEventListener("keydown", (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
  const letter = commandLetter(event);
  if (letter === "z") {
    event.preventDefault();
    walkHistory(event.shiftKey);
  } else if (letter === "y" && !event.shiftKey) {
    event.preventDefault();
    walkHistory(true);
  }
});

function setBusy(on) {
  busy = on;
  T1.readOnly = on;
  T1.setAttribute("aria-busy", String(on));
  Command1.setAttribute("aria-disabled", String(on));
}

async function command1Click() {
  if (busy) return;
  const text = T1.value;
  const underscore = Opt1.checked;
  setBusy(true);
  try {
    const result = await convert(text, underscore);
    T1.readOnly = false;
    setT1Text(result);
  } finally {
    setBusy(false);
  }
}

// The window's Load handler.
function formLoad() {
  Opt2.checked = true;
  Command1.focus();
}

Command1.addEventListener("click", command1Click);
// Ctrl+Return anywhere presses the button; Return alone is a new line in T1.
document.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) {
    event.preventDefault();
    Command1.click();
  }
});
document.getElementById("Fm").addEventListener("submit", (event) => event.preventDefault());
formLoad();
