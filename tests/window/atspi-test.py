#!/usr/bin/python3
# The window as a screen reader meets it: starts the program with Qt's AT-SPI
# bridge on, finds it on the accessibility bus, checks the roles and names of
# the window and its controls, then fills the text box, chooses the option and
# presses the button through AT-SPI alone and reads the result back.
# With --keys, a keyboard does the work instead (xdotool): the text is typed,
# the option chosen with the arrow keys, the button pressed with Ctrl+Return and
# the click undone with Ctrl+Z; AT-SPI only reads. (Latin letters: xdotool
# types a letter the keymap lacks by remapping a key, which races with the
# compositor's copy of the keymap.)
# With --mouse (X11), the button is clicked with the mouse, which leaves the
# focus on it, and Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y then undo and redo from
# there.
# Run it in a session with a display and a D-Bus session bus
# (desktop-session.sh x11 or wayland; wayland-seat for --keys, x11 for --mouse).
#
#   atspi-test.py KIRLAT_PROGRAM [--keys|--mouse]
#
# Exit status 77: skipped (python3-pyatspi or xdotool is missing).
import os
import shutil
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("atspi-test: SKIP: no pyatspi (Debian package python3-pyatspi)")
    sys.exit(77)

CAPTION = "Программа KIRLAT (RU TO EN)"
# The controls a screen reader announces: role and name.
CONTROLS = {
    "T1": (pyatspi.ROLE_TEXT, "Текст"),
    "Opt1": (pyatspi.ROLE_RADIO_BUTTON, "Заменять пробелы знаком подчёркивания"),
    "Opt2": (pyatspi.ROLE_RADIO_BUTTON, "Не транслитировать пробелы"),
    "Command1": (pyatspi.ROLE_PUSH_BUTTON, "KIRLAT"),
}
# Text, option, what the text box then holds.
CASES = [
    ("  Привет, МИР!  ", "Opt2", "privet, mir!"),
    ("Съешь же ещё этих мягких булок", "Opt1", "sesh_zhe_esch_etikh_myagkikh_bulok"),
    ("Ёлка и Щи", "Opt2", "lka i schi"),
]


def fail(message):
    sys.exit(f"atspi-test: {message}")


def wait_for(what, probe, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def descendants(node):
    for child in node:
        if child is not None:
            yield child
            yield from descendants(child)


def find_application(program):
    def probe():
        if program.poll() is not None:
            fail(f"the program ended with status {program.returncode}")
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == program.pid:
                return app
        return None

    app = wait_for("the application", probe)
    if app is None:
        fail("the program did not appear on the accessibility bus")
    return app


def action(node, names):
    actions = node.queryAction()
    found = [actions.getName(i) for i in range(actions.nActions)]
    for i, name in enumerate(found):
        if name in names:
            return lambda: actions.doAction(i)
    fail(f"{node.name!r} has no action among {names}; it has {found}")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def expect_text(t1, expected, what):
    read = lambda: t1.queryText().getText(0, -1)
    if wait_for("the text", lambda: read() == expected, 5) is not True:
        fail(f"{what}: the text box holds {read()!r}, expected {expected!r}")


def work_through_atspi(controls):
    t1 = controls["T1"]
    press = action(controls["Command1"], ("Press", "press", "click"))
    for text, option, expected in CASES:
        t1.queryEditableText().setTextContents(text)
        action(controls[option], ("Toggle", "toggle", "Press", "press", "click"))()
        checked = wait_for(option, lambda: controls[option].getState().contains(
            pyatspi.STATE_CHECKED), 5)
        if not checked:
            fail(f"{option} is not checked after its action")
        press()
        expect_text(t1, expected, f"{text!r} with {option}")
    return f"{len(CASES)} conversions pressed through AT-SPI"


def work_with_keys(window, controls):
    # The compositor gives the new window the keyboard; the button has focus.
    if not wait_for("focus", lambda: window.getState().contains(pyatspi.STATE_ACTIVE), 10):
        fail("the window did not become active")
    t1 = controls["T1"]
    xdotool("key", "Tab")
    xdotool("type", "  Hello, World  ")
    expect_text(t1, "  Hello, World  ", "typed")
    # Tab to the options (the first, Opt1, takes focus), Down and Up choose.
    xdotool("key", "Tab", "Down", "Up")
    if not wait_for("Opt1", lambda: controls["Opt1"].getState().contains(
            pyatspi.STATE_CHECKED), 5):
        fail("the arrow keys did not choose Opt1")
    xdotool("key", "ctrl+Return")
    expect_text(t1, "hello,_world", "Ctrl+Return")
    xdotool("key", "shift+Tab", "ctrl+z")
    expect_text(t1, "  Hello, World  ", "Ctrl+Z in the text box")
    return "typing, the arrow keys, Ctrl+Return and Ctrl+Z on the keyboard"


def work_with_mouse(program, controls):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                            str(program.pid), "--name", "KIRLAT"],
                           check=True, capture_output=True, text=True).stdout.split()
    window = found[0]
    # The window's class is the desktop entry's StartupWMClass.
    by_class = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^kirlat$"],
                              capture_output=True, text=True).stdout.split()
    if window not in by_class:
        fail(f"the window's class is not 'kirlat' (windows of that class: {by_class})")
    xdotool("windowfocus", "--sync", window)

    def click(key):
        x, y, width, height = controls[key].queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        xdotool("mousemove", "--window", window, str(x + width // 2), str(y + height // 2),
                "click", "1")

    t1 = controls["T1"]
    click("T1")
    xdotool("type", "  Hello, World  ")
    expect_text(t1, "  Hello, World  ", "typed")
    click("Command1")
    expect_text(t1, "hello, world", "a click on the button")
    if not wait_for("focus", lambda: controls["Command1"].getState().contains(
            pyatspi.STATE_FOCUSED), 5):
        fail("the button does not have the focus after the click")
    for keys, expected in (("ctrl+z", "  Hello, World  "), ("ctrl+shift+z", "hello, world"),
                           ("ctrl+z", "  Hello, World  "), ("ctrl+y", "hello, world")):
        xdotool("key", "--clearmodifiers", keys)
        expect_text(t1, expected, f"{keys} with the focus on the button")
    return "a click on the button with the mouse, then Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y"


def main(program_path, mode=None):
    if mode in ("--keys", "--mouse") and shutil.which("xdotool") is None:
        print("atspi-test: SKIP: no xdotool (Debian package xdotool)")
        sys.exit(77)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([program_path], env=env)
    try:
        app = find_application(program)
        windows = wait_for("the window", lambda: [w for w in app if w is not None])
        if len(windows) != 1:
            fail(f"the application shows {len(windows)} windows, expected 1")
        window = windows[0]
        if window.getRole() != pyatspi.ROLE_FRAME:
            fail(f"the window's role is '{window.getRoleName()}', expected 'frame'")
        if window.name != CAPTION:
            fail(f"the window is named {window.name!r}, expected {CAPTION!r}")

        # Each control once, by its role and name, directly in the window.
        controls = {}
        for key, (role, name) in CONTROLS.items():
            matches = [c for c in window if c.getRole() == role and c.name == name]
            if len(matches) != 1:
                seen = [(c.getRoleName(), c.name) for c in descendants(window)]
                fail(f"{key}: expected one {pyatspi.Role(role)} named {name!r}; found {seen}")
            controls[key] = matches[0]
        if not controls["Opt2"].getState().contains(pyatspi.STATE_CHECKED):
            fail("Opt2 is not checked when the window opens")

        if mode == "--keys":
            done = work_with_keys(window, controls)
        elif mode == "--mouse":
            done = work_with_mouse(program, controls)
        else:
            done = work_through_atspi(controls)
        print(f"atspi-test: the frame {CAPTION!r}, its {len(CONTROLS)} controls, and {done}")
    finally:
        program.terminate()
        program.wait(10)


if __name__ == "__main__":
    main(*sys.argv[1:])
