#!/usr/bin/env bash
# Runs a command in a desktop session of its own: a private display server and
# a D-Bus session bus, on which the accessibility bus (AT-SPI) starts when a
# program asks for it, as on a desktop.
#
#   desktop-session.sh x11|wayland COMMAND [ARG]...
#
# x11 starts Xvfb and sets DISPLAY and QT_QPA_PLATFORM=xcb; wayland starts
# weston with its headless backend and sets WAYLAND_DISPLAY and
# QT_QPA_PLATFORM=wayland. Both get a private XDG_RUNTIME_DIR.
# Exit status: the command's; 77 (skipped) when a tool is missing.
set -euo pipefail
kind=$1
shift

skip() { echo "desktop-session: SKIP: $*"; exit 77; }
fail() { echo "desktop-session: $*" >&2; exit 1; }

command -v dbus-run-session >/dev/null || skip "no dbus-run-session (Debian package dbus)"
runtime=$(mktemp -d)  # mode 0700, as XDG_RUNTIME_DIR must be
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime

# Waits up to ten seconds for a file to exist and not be empty.
wait_for() {
  for _ in $(seq 100); do
    if [ -s "$1" ] || [ -S "$1" ]; then return 0; fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  cat "$runtime/server.log" >&2 || true
  fail "the $kind display server did not start"
}

case $kind in
x11)
  command -v Xvfb >/dev/null || skip "no Xvfb (Debian package xvfb)"
  # -displayfd: Xvfb picks a free display number and writes it when ready.
  # -noreset: the server would otherwise reset when its last client leaves
  # (the accessibility bus's launcher is one that comes and goes), refusing
  # the program that connects just then.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$runtime/display" \
    >"$runtime/server.log" 2>&1 &
  server=$!
  wait_for "$runtime/display"
  DISPLAY=:$(cat "$runtime/display")
  export DISPLAY QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
  ;;
wayland)
  command -v weston >/dev/null || skip "no weston (Debian package weston)"
  # The module's name: headless-backend.so up to weston 10, headless after.
  backend=headless
  if weston --help 2>&1 | grep -q headless-backend.so; then backend=headless-backend.so; fi
  weston --backend=$backend --socket=wayland-test --idle-time=0 --no-config \
    >"$runtime/server.log" 2>&1 &
  server=$!
  wait_for "$runtime/wayland-test"
  export WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
  unset DISPLAY
  ;;
*) fail "unknown session kind '$kind'" ;;
esac

status=0
dbus-run-session -- "$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$runtime/server.log" ]; then
  echo "desktop-session: the $kind display server said:" >&2
  cat "$runtime/server.log" >&2
fi
exit "$status"
