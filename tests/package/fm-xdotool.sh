#!/usr/bin/env bash
# Works the running Windows window (kirlat.exe under Wine, on $DISPLAY) the way
# a user does, with a real mouse and keyboard: puts TEXT into T1 through the
# clipboard (Ctrl+V), clicks Command1, reads T1 back (Ctrl+A, Ctrl+C), presses
# Ctrl+Z and reads T1 again. The controls' places come from the shared layout
# (src/layout/fm_layout.h), at 96 dpi, inside Fm's client area, which is the
# X window that Wine makes for Fm when no window manager runs.
#
#   fm-xdotool.sh SOURCE_DIR TEXT OUT_DIR
#
# Writes OUT_DIR/clicked.txt and OUT_DIR/undone.txt (T1's text, CR LF as
# Windows gives it). Needs xdotool and xclip.
set -euo pipefail
source_dir=$1 text=$2 out=$3
layout=$source_dir/src/layout/fm_layout.h

fail() { echo "fm-xdotool: $*" >&2; exit 1; }

# The centre of a control in client pixels: "X Y", from its twips.
centre() {
  local rect
  rect=$(sed -n "s/.*{\"$1\", *Kind::[a-z_]*, *{\([0-9, ]*\)}.*/\1/p" "$layout" | tr -d ' ')
  [ -n "$rect" ] || fail "no rectangle for $1 in $layout"
  IFS=, read -r left top width height <<<"$rect"
  echo $(((left + width / 2) / 15)) $(((top + height / 2) / 15))
}
caption=$(sed -n 's/.*kCaption = "\(.*\)";/\1/p' "$layout")
[ -n "$caption" ] || fail "no caption in $layout"

# Fm, once Wine has mapped it.
fm=
for _ in $(seq 100); do
  fm=$(xdotool search --onlyvisible --name "^${caption//[()]/.}\$" 2>/dev/null | head -n 1) || true
  [ -n "$fm" ] && break
  sleep 0.2
done
[ -n "$fm" ] || fail "no window '$caption' on the display"

click() {  # CONTROL
  local x y
  read -r x y <<<"$(centre "$1")"
  xdotool mousemove --window "$fm" "$x" "$y" click 1
}
# T1's whole text, through the clipboard: the first read waits for the copy.
read_t1() {  # FILE
  printf 'nothing copied' | xclip -selection clipboard
  click T1
  xdotool key --clearmodifiers ctrl+a ctrl+c
  for _ in $(seq 50); do
    xclip -o -selection clipboard >"$1" 2>/dev/null || true
    [ "$(cat "$1")" != "nothing copied" ] && return
    sleep 0.1
  done
  fail "T1's text did not reach the clipboard"
}

mkdir -p "$out"
printf %s "$text" | xclip -selection clipboard
click T1
xdotool key --clearmodifiers ctrl+a ctrl+v
click Command1
# The conversion runs on the window's thread: Ctrl+A waits for it.
read_t1 "$out/clicked.txt"
click T1
xdotool key --clearmodifiers ctrl+z
read_t1 "$out/undone.txt"
