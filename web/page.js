// The window's behaviour: Opt2 selected at load; KIRLAT (or Ctrl+Return)
// replaces the text with its conversion, and Ctrl+Z brings the earlier text
// back. The controls themselves are in index.html, generated from the
// window's description.
import { ready, romanize } from "./kirlat/index.js";

// The core is loaded before the page takes its first text.
await ready();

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

// Chromium's editing inserts a text line by line, in time that grows with the
// square of the lines (100 lines of 60 characters: about 0.1 s; 400: 1 s). So
// only a short result goes through the browser's own editing; a longer one is
// set at once, and the page keeps the one step for Ctrl+Z itself.
const kEditLines = 24;
const kEditUnits = 1 << 16;

// The text before and after the last replacement that went past the
// browser's editing, while the text box still holds one of them.
let ownStep = null;

function lineBreaks(text, atMost) {
  let count = 0;
  for (let at = text.indexOf("\n"); at !== -1 && count <= atMost; at = text.indexOf("\n", at + 1)) ++count;
  return count;
}

// The caret and the view go to the start, as for a text that was just set.
// Moving the caret there before the text is laid out keeps Chromium from laying
// out all of a long text to show its end (0.8 s for 1 MB); scrollTop would do
// the same.
function showFromStart() {
  T1.setSelectionRange(0, 0);
}

// Replaces the whole text, so that Ctrl+Z brings the earlier text back.
function setT1Text(text) {
  const before = T1.value;
  ownStep = null;
  const short = text.length <= kEditUnits && lineBreaks(text, kEditLines) <= kEditLines;
  let edited = false;
  if (short) {
    // One edit of the browser's, which keeps the earlier text in its undo
    // history (assigning `value` does not).
    const focused = document.activeElement;
    T1.focus();
    T1.select();
    edited = text === "" ? before === "" || document.execCommand("delete") : document.execCommand("insertText", false, text);
    if (focused instanceof HTMLElement && focused !== T1) focused.focus();
  }
  if (!edited || T1.value !== text) {
    T1.value = text;
    ownStep = { before, after: text };
  }
  showFromStart();
}

// Undo and redo of the page's own step: Ctrl+Z (Cmd+Z), Ctrl+Y or
// Ctrl+Shift+Z, and the context menu's commands.
function ownUndo(event, redo) {
  if (ownStep === null) return;
  const [from, to] = redo ? [ownStep.after, ownStep.before] : [ownStep.before, ownStep.after];
  if (T1.value !== to) return;
  event.preventDefault();
  T1.value = from;
  showFromStart();
}

T1.addEventListener("keydown", (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
  const key = event.key.toLowerCase();
  if (key === "z") ownUndo(event, event.shiftKey);
  else if (key === "y" && !event.shiftKey) ownUndo(event, true);
});
T1.addEventListener("beforeinput", (event) => {
  if (event.inputType === "historyUndo") ownUndo(event, false);
  else if (event.inputType === "historyRedo") ownUndo(event, true);
});
// Once the user has changed the text, the step is history.
T1.addEventListener("input", () => {
  if (ownStep !== null && T1.value !== ownStep.after && T1.value !== ownStep.before) ownStep = null;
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
