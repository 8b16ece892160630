// The window's behaviour: Opt2 selected at load; KIRLAT (or Ctrl+Return)
// replaces the text with its conversion; Ctrl+Z and Ctrl+Shift+Z (Ctrl+Y) walk
// the text's history. The controls themselves are in index.html, generated
// from the window's description.
import { TextHistory, runOf } from "./history.js";
import { ready, romanize } from "./kirlat/index.js";
import { decodeText } from "./text-file.js";

// The core is loaded before the page takes its first text. If it cannot be
// (a server that answers with the wrong file, a network that failed), the
// form would look usable and do nothing: a message takes its place.
try {
  await ready();
} catch (error) {
  for (const id of ["Fm", "files"]) document.getElementById(id).hidden = true;
  document.getElementById("failed-why").textContent = error.message;
  document.getElementById("failed").hidden = false;
  throw error;
}

const T1 = document.getElementById("T1");
const Opt1 = document.getElementById("Opt1");
const Opt2 = document.getElementById("Opt2");
const Command1 = document.getElementById("Command1");
const status = document.getElementById("status");
const openButton = document.getElementById("open");

// Texts from this many UTF-16 units on (about 4 MB of Russian text) are
// converted in a worker, so that the page keeps answering. Below, the
// conversion takes less than handing the text to a worker and back (1 MB:
// about 20-50 ms here, against 150-250 ms through a worker).
const kWorkerFrom = 1 << 21;
// Texts from this many UTF-16 units on take the text box long enough to lay
// out (2.4 M units: about 2 s) that the page shows it is busy first.
const kLarge = 1 << 16;

let worker = null;
let busy = false;

// Asks the worker for a conversion ({ text, underscore }) or a file's text
// ({ file }).
function askWorker(request) {
  worker ??= new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => ("error" in data ? reject(new Error(data.error)) : resolve(data.result));
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      reject(new Error(event.message));
    };
    worker.postMessage(request);
  });
}

async function convert(text, underscore) {
  if (text.length < kWorkerFrom) return romanize(text, { underscore });
  try {
    return await askWorker({ text, underscore });
  } catch {
    return romanize(text, { underscore }); // no worker: here, then
  }
}

// A file's text; a large file is read in the worker.
async function readFile(file) {
  if (file.size >= kWorkerFrom) {
    try {
      return await askWorker({ file });
    } catch {
      // no worker: here, then
    }
  }
  return decodeText(await file.arrayBuffer());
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
  sayIfUndoShortened();
}

// Undo keeps a bounded amount of changed text; when a new step pushes out
// older ones for it (after a very large text), the user is told, rather than
// finding out at Ctrl+Z.
function sayIfUndoShortened() {
  if (textHistory.takeDroppedForSize() > 0) {
    status.textContent =
      "Отмена больше не вернёт самые ранние правки: вместе они больше, чем она хранит (16 млн знаков).";
  }
}

// A change that came with no input event (a script's, an extension's) is a
// step too, before the page's own.
function catchUp() {
  if (T1.value === known) return;
  selectionBefore = [T1.selectionStart, T1.selectionEnd];
  recordEdit(null);
}

// Replaces the whole text as one step of the history.
function setT1Text(text) {
  text = text.replace(/\r\n?/g, "\n"); // as the text box would have it
  catchUp();
  textHistory.record(known, text, { selection: [T1.selectionStart, T1.selectionEnd] });
  T1.value = text;
  known = text;
  sayIfUndoShortened();
  // The caret and the view go to the start, as for a text that was just set.
  // Moving the caret there before the text is laid out keeps Chromium from
  // laying out all of a long text to show its end (0.8 s for 1 MB).
  T1.setSelectionRange(0, 0);
}

function walkHistory(redo) {
  if (busy || composing) return;
  catchUp();
  const to = redo ? textHistory.redo(T1.value) : textHistory.undo(T1.value);
  if (to === null) return;
  whileBusy(to.text.length >= kLarge, "Подождите…", () => {
    T1.value = to.text;
    known = to.text;
    T1.setSelectionRange(...to.selection);
  });
}

// A large paste is the page's own, so that it can say it is busy first.
T1.addEventListener("paste", (event) => {
  const text = event.clipboardData?.getData("text/plain") ?? "";
  if (text.length < kLarge || busy) return;
  event.preventDefault();
  catchUp();
  const selection = [T1.selectionStart, T1.selectionEnd];
  whileBusy(true, "Вставляю текст…", () => {
    T1.setRangeText(text.replace(/\r\n?/g, "\n"), ...selection, "end");
    selectionBefore = selection;
    recordEdit(null);
  });
});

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

// The next frame has been painted, or the page is not shown.
function painted() {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (!done) setTimeout(resolve, 0);
      done = true;
    };
    requestAnimationFrame(go);
    setTimeout(go, 200);
  });
}

function setBusy(on, what = "") {
  busy = on;
  T1.readOnly = on;
  T1.setAttribute("aria-busy", String(on));
  document.body.classList.toggle("busy", on);
  if (on) focusedBefore = document.activeElement;
  Command1.disabled = on;
  openButton.disabled = on;
  // A disabled button loses the focus; it comes back with the button, unless
  // the user has put it somewhere else meanwhile.
  const lost = document.activeElement === null || document.activeElement === document.body;
  if (!on && focusedBefore === Command1 && lost) Command1.focus();
  status.textContent = what;
}
let focusedBefore = null;

// Runs `work` with the button disabled and the busy state showing, until the
// new text is in the box. For a large text the busy state is painted first,
// and stays until the text has been laid out.
async function whileBusy(large, what, work) {
  if (busy) return;
  setBusy(true, what);
  try {
    if (large) await painted();
    await work();
    if (large) await painted();
  } catch (error) {
    setBusy(false);
    status.textContent = `Не получилось: ${error.message}`;
    return;
  }
  setBusy(false);
}

function command1Click() {
  const text = T1.value;
  const underscore = Opt1.checked;
  return whileBusy(text.length >= kLarge, "Преобразую текст…", async () => {
    setT1Text(await convert(text, underscore));
  });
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
    if (!busy) command1Click();
  }
});
document.getElementById("Fm").addEventListener("submit", (event) => event.preventDefault());

// The bar under the window: files in and out, and the result to the clipboard.
const fileInput = document.getElementById("file");
// The name that Save gives, from the file last opened.
let fileName = "kirlat";

function openFile(file) {
  return whileBusy(true, `Открываю ${file.name}…`, async () => {
    setT1Text(await readFile(file));
    fileName = file.name.replace(/\.[^.]*$/, "") || "kirlat";
  });
}

openButton.addEventListener("click", () => fileInput.click());
fileInput.addEventListener("change", () => {
  const [file] = fileInput.files;
  fileInput.value = "";
  if (file) openFile(file);
});
// A file dropped on the text box (or anywhere on the page) is opened; a text
// dropped on the text box is the box's own edit. Without this a dropped file
// would replace the page.
const hasFiles = (event) => event.dataTransfer?.types.includes("Files");
document.addEventListener("dragover", (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = busy ? "none" : "copy";
});
document.addEventListener("drop", (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  const [file] = event.dataTransfer.files;
  if (file && !busy) openFile(file);
});

document.getElementById("save").addEventListener("click", () => {
  const name = `${romanize(fileName, { underscore: true }) || "kirlat"}.txt`;
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([T1.value], { type: "text/plain;charset=utf-8" }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  status.textContent = `Сохранено: ${name}`;
});

document.getElementById("copy").addEventListener("click", async () => {
  try {
    await navigator.clipboard.writeText(T1.value);
    status.textContent = "Текст скопирован.";
  } catch (error) {
    status.textContent = `Не скопировалось: ${error.message}`;
  }
});

formLoad();

// Offline: the service worker keeps the build's files (sw.js). A new build
// that is waiting takes over at once while nothing has been done on this page
// yet, and the page then loads again from it.
const untouched = () => T1.value === "" && textHistory.undoSteps === 0 && textHistory.redoSteps === 0;
if ("serviceWorker" in navigator) {
  const hadController = navigator.serviceWorker.controller !== null;
  navigator.serviceWorker.addEventListener("controllerchange", () => {
    if (hadController && untouched()) location.reload();
  });
  navigator.serviceWorker.register("sw.js").then((registration) => {
    const offer = () => {
      if (registration.waiting && registration.active && untouched()) registration.waiting.postMessage("take over");
    };
    offer();
    registration.addEventListener("updatefound", () => {
      const installing = registration.installing;
      installing?.addEventListener("statechange", () => installing.state === "installed" && offer());
    });
  }, () => {}); // no service worker (a private window may refuse it): online only
}
