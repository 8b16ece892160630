#!/usr/bin/env bash
# Runs a command in a desktop session of its own: a private display server and
# a D-Bus session bus, on which the accessibility bus (AT-SPI) starts when a
# program asks for it, as on a desktop.
#
#   desktop-session.sh x11|wayland|wayland-seat COMMAND [ARG]...
#
#   x11           Xvfb; DISPLAY and QT_QPA_PLATFORM=xcb.
#   wayland       weston with its headless backend, which has no input
#                 devices; WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland.
#   wayland-seat  weston on its X11 backend inside Xvfb: a seat with a
#                 keyboard and a pointer, fed from X, so that xdotool on
#                 DISPLAY types and clicks into Wayland programs;
#                 WAYLAND_DISPLAY, DISPLAY and QT_QPA_PLATFORM=wayland.
#
# Each session has a private XDG_RUNTIME_DIR.
# Exit status: the command's; 77 (skipped) when a tool is missing.
set -euo pipefail
kind=$1
shift

skip() { echo "desktop-session: SKIP: $*"; exit 77; }
fail() { echo "desktop-session: $*" >&2; exit 1; }

command -v dbus-run-session >/dev/null || skip "no dbus-run-session (Debian package dbus)"
runtime=$(mktemp -d)  # mode 0700, as XDG_RUNTIME_DIR must be
servers=()
cleanup() {
  # The last started first: weston on X11 would not end without its X server.
  local i
  for ((i = ${#servers[@]} - 1; i >= 0; i--)); do
    kill "${servers[i]}" 2>/dev/null || true
    wait "${servers[i]}" 2>/dev/null || true
  done
  rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime

# Waits up to ten seconds for the last server started to create a file.
wait_for() {
  for _ in $(seq 100); do
    if [ -s "$1" ] || [ -S "$1" ]; then return 0; fi
    kill -0 "${servers[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$runtime"/*.log >&2 || true
  fail "the display server for $kind did not start"
}

start_xvfb() {
  command -v Xvfb >/dev/null || skip "no Xvfb (Debian package xvfb)"
  # -displayfd: Xvfb picks a free display number and writes it when ready.
  # -noreset: the server would otherwise reset when its last client leaves
  # (the accessibility bus's launcher is one that comes and goes), refusing
  # the program that connects just then.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$runtime/display" \
    >"$runtime/xvfb.log" 2>&1 &
  servers+=($!)
  wait_for "$runtime/display"
  DISPLAY=:$(cat "$runtime/display")
  export DISPLAY
}

start_weston() {  # BACKEND [OPTION]...
  command -v weston >/dev/null || skip "no weston (Debian package weston)"
  local backend=$1
  shift
  # Backends are modules named headless-backend.so and so on up to weston 10,
  # and plain names after.
  if weston --help 2>&1 | grep -q headless-backend.so; then backend=$backend-backend.so; fi
  weston --backend="$backend" --socket=wayland-test --idle-time=0 "$@" \
    >"$runtime/weston.log" 2>&1 &
  servers+=($!)
  wait_for "$runtime/wayland-test"
  export WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
}

case $kind in
x11)
  start_xvfb
  export QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
  ;;
wayland)
  unset DISPLAY
  start_weston headless --no-config
  ;;
wayland-seat)
  start_xvfb
  start_weston x11 --no-config --width=1024 --height=768
  ;;
*) fail "unknown session kind '$kind'" ;;
esac

status=0
dbus-run-session -- "$@" || status=$?
if [ "$status" -ne 0 ]; then
  for log in "$runtime"/*.log; do
    [ -s "$log" ] || continue
    echo "desktop-session: $(basename "$log" .log) said:" >&2
    cat "$log" >&2
  done
fi
exit "$status"
