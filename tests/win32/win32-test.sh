#!/usr/bin/env bash
# The Windows window, cross-built with MinGW-w64 and run under Wine on a
# virtual X display (Xvfb), inside a Wine desktop of its own.
#
#   win32-test.sh SOURCE_DIR WORK_DIR
#
# 1. kirlat.exe is built statically: no DLL beside it but Windows' own, under
#    3 MB.
# 2. tst_fm_win32.exe checks the window in its own process, at 96 dpi, then
#    its size and fonts again with Wine set to 144 dpi.
# 3. kirlat.exe end to end, as a user meets it: T1's menu opened with the
#    Menu key, Shift+F10 and a right click, the text pasted into T1 through
#    it; Command1 clicked with the mouse, T1 read back through the clipboard;
#    Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z undo and redo with the focus on the
#    button or an option, Ctrl+Return converts, Esc does nothing; a second
#    start brings the first window forward instead of opening another; Alt+F4
#    ends the program.
# 4. A screenshot of the window: WORK_DIR/window-windows.png.
#
# Exit status 77: skipped (a tool is missing).
set -euo pipefail
source_dir=$(cd "$1" && pwd) work=$2
triple=x86_64-w64-mingw32

fail() { echo "win32-test: $*" >&2; exit 1; }
skip() { echo "win32-test: SKIP: $*"; exit 77; }
log=
quiet() {
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

cxx=$(command -v $triple-g++-posix || command -v $triple-g++ || true)
[ -n "$cxx" ] || skip "no MinGW-w64 compiler (Debian package g++-mingw-w64-x86-64)"
command -v wine >/dev/null || skip "no Wine (Debian packages wine and wine64)"
for tool in Xvfb xdotool xclip import; do
  command -v $tool >/dev/null || skip "no $tool (Debian packages xvfb, xdotool, xclip, imagemagick)"
done
# Wine's own fonts: Tahoma for the captions, Marlett for the frame's buttons.
[ -f /usr/share/wine/fonts/marlett.ttf ] || skip "no Wine fonts (Debian package fonts-wine)"
[ -d /usr/src/googletest ] || skip "no GoogleTest sources (Debian package libgtest-dev)"
mkdir -p "$work"
work=$(cd "$work" && pwd)
log=$work/win32-test.log

# --- The build -----------------------------------------------------------------
toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake
if [ ! -f "$work/gtest/lib/libgtest.a" ]; then
  quiet cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$work/gtest" -DBUILD_GMOCK=OFF
  quiet cmake --build "$work/gtest-build"
  quiet cmake --install "$work/gtest-build"
fi
build=$work/build
quiet cmake -S "$source_dir" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKIRLAT_MINGW_PREFIX="$work/gtest" -DKIRLAT_ICU=OFF -DKIRLAT_TESTS=ON \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
quiet cmake --build "$build" --target kirlat_win32 tst_fm_win32 fm_locate
exe=$build/src/win32/kirlat.exe
dlls=$("$triple-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: *//p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for dll in $dlls; do
  case $dll in
  kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | msvcrt.dll | api-ms-win-*) ;;
  *) fail "kirlat.exe loads $dll, which Windows does not have" ;;
  esac
done
size=$(stat -c %s "$exe")
[ "$size" -lt $((3 << 20)) ] || fail "kirlat.exe has $size bytes, more than 3 MB"
echo "win32-test: kirlat.exe, $size bytes, loads only $dlls"

# --- Wine on a virtual display ---------------------------------------------------
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export -n WINEPATH
exec {display_fd}<> <(:)
Xvfb -displayfd $display_fd -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
read -r -t 30 -u $display_fd display || fail "Xvfb did not start"
export DISPLAY=:$display
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  quiet wineboot --init
  # Wine's own fonts where this Wine looks for them: Tahoma, the message font,
  # and Marlett, which draws the buttons of the windows' frames.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # Every program in a Wine desktop of its own, which draws the windows'
  # frames and handles the focus as Windows does: no window manager needed.
  quiet wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
  quiet wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
  quiet wineserver -w
fi

# --- The window in the test's own process ---------------------------------------
# Wine's screen DPI (a run stopped half-way may have left it at 144).
set_dpi() {
  quiet wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
  quiet wineserver -w
}
set_dpi 96
# Wine's rich edit control takes time that grows with the square of the number
# of lines to replace a text: the large text here is 256 KB (147,000 UTF-16
# units; 50 MB on Windows).
KIRLAT_HUGE_KB=256 wine "$build/tests/win32/tst_fm_win32.exe" >"$work/tst_fm_win32.log" 2>&1 || {
  cat "$work/tst_fm_win32.log" >&2
  fail "tst_fm_win32.exe failed"
}
echo "win32-test: $(grep -a -o '\[  PASSED  \] [0-9]* tests' "$work/tst_fm_win32.log" | tr -d '\r')" \
  "of the window in-process; $(grep -a -o 'hugeText: .*' "$work/tst_fm_win32.log" | tr -d '\r')"

# Once more with Wine set to 144 dpi: the window scales to the monitor's DPI
# when it starts.
set_dpi 144
KIRLAT_DPI=144 wine "$build/tests/win32/tst_fm_win32.exe" \
  --gtest_filter='FmTest.scaledToTheMonitor:FmTest.captionsFit:FmTest.click:FmTest.resizeMovesNothing' \
  >"$work/tst_fm_win32-144.log" 2>&1 || {
  cat "$work/tst_fm_win32-144.log" >&2
  fail "tst_fm_win32.exe failed at 144 dpi"
}
set_dpi 96
echo "win32-test: at 144 dpi, $(grep -a -o '\[  PASSED  \] [0-9]* tests' "$work/tst_fm_win32-144.log" | tr -d '\r')"

# --- kirlat.exe end to end -------------------------------------------------------
locate() { wine "$build/tests/win32/fm_locate.exe" | tr -d '\r'; }
# The centre of a control, in screen pixels.
centre() { locate | awk -v name="$1" '$1 == name { print int(($2 + $4) / 2), int(($3 + $5) / 2) }'; }
click() { xdotool mousemove $(centre "$1") click 1; }
# T1's whole text, by the keyboard and the clipboard, as a user copies it.
# Windows' clipboard text ends at its first zero; Wine hands X what follows it
# too when the text is shorter than the clipboard's previous one.
t1_text() {
  click T1
  printf 'nothing copied' | xclip -selection clipboard -i
  xdotool key ctrl+a ctrl+c
  local text
  for _ in $(seq 50); do
    # (xclip waits for the owner of the clipboard without a limit.)
    text=$(timeout 5 xclip -selection clipboard -o 2>/dev/null | head -z -n 1 | tr -d "\0"; printf x)
    [ "$text" != "nothing copiedx" ] && break
    sleep 0.1
  done
  printf '%s' "${text%x}"
}
expect_t1() {
  local text
  text=$(t1_text)
  [ "$text" = "$1" ] || fail "$2: T1 holds '$text', expected '$1'"
}

wine "$exe" &
kirlat_pid=$!
for _ in $(seq 100); do
  [ "$(locate | awk '$1 == "count" { print $2 }')" = 1 ] && break
  sleep 0.2
done
[ "$(locate | awk '$1 == "count" { print $2 }')" = 1 ] || fail "kirlat.exe shows no window"

menus() { locate | awk '$1 == "menu" { print $2 }'; }
expect_menus() {  # COUNT WHAT
  local count
  for _ in $(seq 50); do
    count=$(menus)
    [ "$count" = "$1" ] && return
    sleep 0.1
  done
  fail "$2: $count menus open, expected $1"
}

# T1's menu: opened with the Menu key and Shift+F10 and closed with Esc;
# opened with a right click, and the text pasted through it. (In an empty T1
# with text on the clipboard, Paste is the one item enabled; Up three times
# reaches it whether the keyboard stops on greyed items or not.)
text='  Привет, МИР!  '
printf '%s' "$text" | xclip -selection clipboard -i
click T1
for keys in Menu shift+F10; do
  xdotool key $keys
  expect_menus 1 "after $keys in T1"
  xdotool key Escape
  expect_menus 0 "after $keys and Esc"
done
xdotool mousemove $(centre T1) click 3
expect_menus 1 "after a right click on T1"
xdotool key Up Up Up Return
expect_menus 0 "after choosing Paste"
expect_t1 "$text" "pasted through T1's menu"
# The screenshot for the README: the window, active, with the Russian text.
read -r left top right bottom < <(locate | awk '$1 == "Fm" { print $2, $3, $4, $5 }')
xdotool mousemove $((left + 300)) $((top + 10)) click 1
xdotool mousemove $(centre T1) click 1 mousemove $((right + 20)) $((bottom + 20))
sleep 0.5
import -window root -crop $((right - left))x$((bottom - top))+$left+$top +repage \
  "$work/window-windows.png"

# Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z wherever the focus is: right after the
# mouse click on Command1, and on an option button.
click Command1
xdotool key ctrl+z
expect_t1 "$text" "after a click on Command1 and Ctrl+Z"
click Command1
expect_t1 "privet, mir!" "after a click on Command1"
click Opt2
xdotool key ctrl+z
expect_t1 "$text" "after Ctrl+Z on Opt2"
click Opt2
xdotool key ctrl+y
expect_t1 "privet, mir!" "after Ctrl+Y on Opt2"
click Opt2
xdotool key ctrl+z
expect_t1 "$text" "after Ctrl+Z on Opt2, again"
click Opt2
xdotool key ctrl+shift+z
expect_t1 "privet, mir!" "after Ctrl+Shift+Z on Opt2"
click Opt1
click T1
xdotool key ctrl+Return
expect_t1 "privet,_mir!" "after Ctrl+Return with Opt1"
xdotool key Escape
[ "$(locate | awk '$1 == "count" { print $2 }')" = 1 ] || fail "Esc closed the window"
expect_t1 "privet,_mir!" "after Esc"

# A second start brings the first window forward and ends.
timeout 60 wine "$exe" || fail "a second kirlat.exe failed"
[ "$(locate | awk '$1 == "count" { print $2 }')" = 1 ] || fail "a second start opened a second window"

# Alt+F4 closes the window and ends the program.
click T1
xdotool key alt+F4
for _ in $(seq 100); do
  kill -0 "$kirlat_pid" 2>/dev/null || break
  sleep 0.2
done
! kill -0 "$kirlat_pid" 2>/dev/null || fail "kirlat.exe still runs after Alt+F4"
echo "win32-test: kirlat.exe pastes through T1's menu, converts through a real mouse click," \
  "undoes and redoes from the button and an option, converts with Ctrl+Return, ignores Esc," \
  "runs once, closes with Alt+F4"
