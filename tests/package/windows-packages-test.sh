#!/usr/bin/env bash
# The Windows packages as a user meets them: builds them with the README's
# command (scripts/windows-packages), checks what the programs load and how
# big they are, lists the zip, then installs the installer silently into a
# fresh Wine prefix on a virtual X display, uses what it installed (kirlat-cli
# on a sample, from the PATH when asked for; the window through its Start-menu
# shortcut, a mouse click and Ctrl+Z), and uninstalls it, checking that
# nothing is left behind: files, shortcut, registry, the user's PATH. Then
# reinstalls and uninstalls while KIRLAT runs. Checks the README and licence
# for Windows (CR LF) and each program's icon and version information.
#
#   windows-packages-test.sh SOURCE_DIR WORK_DIR
#
# Exit status 77: skipped (a tool is missing).
set -euo pipefail
source_dir=$1 work=$2

fail() { echo "windows-packages-test: $*" >&2; exit 1; }
skip() { echo "windows-packages-test: SKIP: $*"; exit 77; }
say() { echo "windows-packages-test: $*"; }

for tool in x86_64-w64-mingw32-objdump makensis wine xvfb-run xdotool xclip unzip; do
  command -v $tool >/dev/null || skip "no $tool (./test installs it)"
done

# Everything runs on a display of its own.
if [ -z "${KIRLAT_ON_XVFB:-}" ]; then
  KIRLAT_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

mkdir -p "$work"
log=$work/log
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }; }

# --- The packages, built as the README says.
quiet "$source_dir/scripts/windows-packages" "$work/build"
zip=$(ls "$work"/build/kirlat-*-win64.zip)
installer=$(ls "$work"/build/kirlat-*-win64.exe)
top=$(basename "$zip" .zip)
programs=(kirlat.exe kirlat-cli.exe kirlat-rename.exe)

# Each program loads only DLLs that come with Windows and is under 3 MB.
stage=$work/zip
rm -rf "$stage"
quiet unzip -q "$zip" -d "$stage"
system_dlls=$source_dir/data/windows/system-dlls.txt
for exe in "${programs[@]}"; do
  path=$stage/$top/bin/$exe
  [ -f "$path" ] || fail "the zip has no bin/$exe"
  dlls=$(x86_64-w64-mingw32-objdump -p "$path" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
  [ -n "$dlls" ] || fail "found no DLL names in $exe"
  for dll in $dlls; do
    case $dll in api-ms-win-*) continue ;; esac
    grep -qx "$dll" "$system_dlls" || fail "$exe loads $dll, which Windows does not have"
  done
  size=$(stat -c %s "$path")
  [ "$size" -lt $((3 * 1024 * 1024)) ] || fail "$exe has $size bytes, 3 MB or more"
  say "$exe: $size bytes, loads only $(paste -sd, <<<"$dlls")"
done

# The zip holds the two programs, the README and the licence, in a folder.
expected=$(printf '%s\n' "$top/" "$top/LICENSE.txt" "$top/README.txt" "$top/bin/" \
  "$top/bin/kirlat-cli.exe" "$top/bin/kirlat-rename.exe" "$top/bin/kirlat.exe")
actual=$(cd "$stage" && find "$top" -type d -printf '%p/\n' -o -printf '%p\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the zip holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
# README.txt and LICENSE.txt for Windows: every line ends in CR LF; the
# licence is LICENSE, the README the one for Windows users, not the
# repository's Markdown (no pictures, no Linux commands).
for text in README.txt LICENSE.txt; do
  ! tr -d '\r' <"$stage/$top/$text" | cmp -s - "$stage/$top/$text" || fail "$text has no CR LF"
  ! grep -q $'[^\r]$' "$stage/$top/$text" || fail "$text has a line without CR LF"
done
tr -d '\r' <"$stage/$top/LICENSE.txt" | cmp -s - "$source_dir/LICENSE" || fail "LICENSE.txt is not the licence"
tr -d '\r' <"$stage/$top/README.txt" | cmp -s - "$source_dir/data/windows/README.txt" ||
  fail "README.txt is not data/windows/README.txt"

# Each program's icon and version information, as Explorer shows them: the
# project's version, LICENSE's copyright line.
version=${top#kirlat-}
version=${version%-win64}
copyright=$(grep -m1 '^Copyright (c) ' "$source_dir/LICENSE")
for exe in "${programs[@]}"; do
  resources=$(x86_64-w64-mingw32-windres -i "$stage/$top/bin/$exe" -O rc 2>>"$log") ||
    fail "windres cannot read the resources of $exe"
  grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "$exe has no icon"
  for value in "ProductVersion\", \"$version" "FileVersion\", \"$version" \
    "LegalCopyright\", \"$copyright" "ProductName\", \"KIRLAT" "OriginalFilename\", \"$exe"; do
    grep -qF "VALUE \"$value\"" <<<"$resources" || fail "$exe: no version value \"$value\""
  done
  grep -q "FILEVERSION ${version//./, *}, *0" <<<"$resources" || fail "$exe: FILEVERSION is not $version"
done
say "README.txt and LICENSE.txt with CR LF; icon and version $version in ${programs[*]}"

# --- A fresh Wine prefix: no menu entries on this machine's desktop.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
quiet wineboot --init
wineserver -w
trap 'wineserver -k 2>/dev/null || true' EXIT

win() { wine "$@" 2>>"$log" | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>>"$log"; }
local_app_data=$(win cmd /c 'echo %LOCALAPPDATA%')
app_data=$(win cmd /c 'echo %APPDATA%')
instdir_win="$local_app_data\\Programs\\KIRLAT"
instdir=$(unix_path "$instdir_win")
bindir_win="$instdir_win\\bin"
shortcut=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\KIRLAT.lnk")
uninst_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KIRLAT'

# The user's Path value as "TYPE VALUE", or "none".
user_path() {
  local out
  out=$(win reg query 'HKCU\Environment' /v Path) || { echo none; return; }
  sed -n 's/^ *Path *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p' <<<"$out"
}
set_user_path() {  # VALUE, or nothing to delete it
  if [ $# -eq 0 ]; then
    win reg delete 'HKCU\Environment' /v Path /f >/dev/null || true
  else
    win reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null
  fi
  [ "$(user_path)" = "$([ $# -eq 0 ] && echo none || echo "REG_EXPAND_SZ $1")" ] ||
    fail "could not set the Path value for the test"
}
# Everything under HKCU but Wine's own settings, and every file of the prefix
# but the user's %TEMP%: what an uninstall must give back unchanged. (An NSIS
# uninstaller runs from a copy of itself in %TEMP% and leaves that folder,
# empty, behind.)
snapshot() {
  win reg export HKCU "$work/hkcu.reg" /y >/dev/null
  iconv -f UTF-16LE -t UTF-8 "$work/hkcu.reg" | tr -d '\r' |
    awk '/^\[/ { skip = ($0 ~ /\\Software\\Wine(\\|\])/) } !skip'
  (cd "$WINEPREFIX/drive_c" && find . -path "./users/*/Temp" -prune -o -print | LC_ALL=C sort)
}

# Every process of the prefix has ended (the installer's, the uninstaller's
# copy of itself, and whatever they started) and the server has written the
# registry to the prefix: what a check after a silent run waits for.
settled() {
  timeout 60 wineserver -w || fail "Wine's processes still run 60 s after $1"
}
# The uninstall entry's values, or a failure that says why there are none.
uninstall_entry() {
  local key
  key=$(wine reg query "$uninst_key" 2>"$work/reg.err" | tr -d '\r') || {
    cat "$work/reg.err" >&2
    fail "no uninstall entry $uninst_key"
  }
  printf '%s\n' "$key"
}
install() {  # OPTIONS...
  wine "$installer" /S "$@" >>"$log" 2>&1 || fail "the installer${*:+ with $*} failed"
  settled "the installer"
  for file in "${programs[@]/#/bin/}" Uninstall.exe README.txt LICENSE.txt; do
    [ -f "$instdir/$file" ] || fail "the installer did not install $file"
  done
  [ -f "$shortcut" ] || fail "no Start-menu shortcut KIRLAT.lnk"
  local key
  key=$(uninstall_entry)
  grep -q 'UninstallString.*Uninstall.exe' <<<"$key" || fail "the uninstall entry has no UninstallString"
  for value in "DisplayName *REG_SZ *KIRLAT" "DisplayVersion *REG_SZ *$version" \
    "Publisher *REG_SZ *The KIRLAT developers" "DisplayIcon *REG_SZ *.*.bin.kirlat[.]exe$" \
    "EstimatedSize *REG_DWORD *0x[1-9a-f]" "Readme *REG_SZ *.*.README[.]txt$"; do
    grep -q "^ *$value" <<<"$key" || fail "the uninstall entry has no value $value:"$'\n'"$key"
  done
  ! grep -qi 'example\|URL' <<<"$key" || fail "the uninstall entry has an address:"$'\n'"$key"
}
uninstall() {  # [FILES THAT MUST STAY, relative to the install folder]
  # The uninstaller copies itself to %TEMP% and runs from there: wait for it.
  wine "$instdir/Uninstall.exe" /S >>"$log" 2>&1 || fail "the uninstaller failed"
  settled "the uninstaller"
  local left=
  [ ! -e "$instdir" ] || left=$(find "$instdir" | LC_ALL=C sort)
  local expected=
  [ $# -eq 0 ] || expected=$(printf '%s\n' "$instdir" "${@/#/$instdir/}" | LC_ALL=C sort)
  [ "$left" = "$expected" ] || fail "the uninstaller left:"$'\n'"$left"
  [ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu shortcut"
  ! win reg query "$uninst_key" >/dev/null || fail "the uninstaller left $uninst_key"
}
sample='  Привет, МИР!  ' converted='privet, mir!'
cli_converts() {  # COMMAND...: kirlat-cli, by its path or through the PATH
  local out
  out=$(printf %s "$sample" | wine "$@" 2>>"$log") || fail "$* failed"
  [ "$out" = "$converted" ] || fail "$* turned '$sample' into '$out'"
}

# --- Without the PATH option: everything installed and removed again; the
# user's Path, an expandable value, is never touched.
original='C:\tools;%USERPROFILE%\bin'
set_user_path "$original"
before=$(snapshot)
install
cli_converts "$instdir/bin/kirlat-cli.exe"
[ "$(user_path)" = "REG_EXPAND_SZ $original" ] || fail "the installer changed the Path: $(user_path)"
! wine cmd /c kirlat-cli --version >>"$log" 2>&1 || fail "kirlat-cli is on the PATH though not asked for"
say "installed silently: files, shortcut, uninstall entry; kirlat-cli.exe converts the sample"

# The installed window, started from its Start-menu shortcut, worked with the
# mouse and keyboard, and closed with Alt+F4.
wine start /unix "$shortcut" >>"$log" 2>&1 || fail "the Start-menu shortcut does not start"
bash "$source_dir/tests/package/fm-xdotool.sh" "$source_dir" "$sample" "$work/window"
clicked=$(tr -d '\r' <"$work/window/clicked.txt")
undone=$(tr -d '\r' <"$work/window/undone.txt")
[ "$clicked" = "$converted" ] || fail "after the click, T1 holds '$clicked'"
[ "$undone" = "$sample" ] || fail "after Ctrl+Z, T1 holds '$undone'"
xdotool key --clearmodifiers alt+F4
timeout 30 wineserver -w || fail "kirlat.exe still runs 30 s after Alt+F4"
say "the installed kirlat.exe: '$sample' became '$clicked' with a click, Ctrl+Z brought it back"
uninstall
[ "$(snapshot)" = "$before" ] || {
  diff <(echo "$before") <(snapshot) >&2 || true
  fail "the uninstall left the prefix different from before the install"
}
say "uninstalled silently: nothing left behind"

# --- With /ADDTOPATH: the bin folder appended to the user's Path (once, even
# when installed twice), kirlat-cli found from a command prompt, and exactly
# that entry removed again. A Path too long for the installer to read whole
# stays as it is.
long="C:\\$(printf 'x%.0s' {1..1100})"
while IFS='|' read -r name before_path after_install after_uninstall; do
  before_path=${before_path//@BIN@/$bindir_win}
  after_install=${after_install//@BIN@/$bindir_win}
  after_uninstall=${after_uninstall//@BIN@/$bindir_win}
  before_path=${before_path//@BIN_UPPER_CASE@/${bindir_win^^}}
  after_install=${after_install//@BIN_UPPER_CASE@/${bindir_win^^}}
  if [ "$before_path" = none ]; then set_user_path; else set_user_path "$before_path"; fi
  install /ADDTOPATH
  install /ADDTOPATH
  [ "$(user_path)" = "$after_install" ] ||
    fail "$name: after the install the Path is '$(user_path)', expected '$after_install'"
  if [ "$before_path" != "$long" ]; then
    cli_converts cmd /c kirlat-cli
    wine cmd /c kirlat-rename --version >>"$log" 2>&1 || fail "$name: kirlat-rename is not on the PATH"
  fi
  uninstall
  [ "$(user_path)" = "$after_uninstall" ] ||
    fail "$name: after the uninstall the Path is '$(user_path)', expected '$after_uninstall'"
  say "PATH option, $name: as expected after the install and the uninstall"
done <<EOF
no Path value before|none|REG_EXPAND_SZ @BIN@|none
a Path with entries|$original|REG_EXPAND_SZ $original;@BIN@|REG_EXPAND_SZ $original
a Path ending in ';'|$original;|REG_EXPAND_SZ $original;@BIN@;|REG_EXPAND_SZ $original;
bin already on the Path, in capitals|$original;@BIN_UPPER_CASE@;C:\\x|REG_EXPAND_SZ $original;@BIN_UPPER_CASE@;C:\\x|REG_EXPAND_SZ $original;C:\\x
a Path too long to change|$long|REG_EXPAND_SZ $long|REG_EXPAND_SZ $long
EOF

# The user's own file in the install folder: it stays, with the folder.
install
mkdir -p "$instdir/notes"
echo mine >"$instdir/notes/todo.txt"
uninstall notes notes/todo.txt
say "a file of the user's in the install folder stays after the uninstall"

# --- A running KIRLAT. While the window runs, or kirlat-cli runs from the
# PATH, a silent reinstall or uninstall ends with exit code 2 and leaves the
# install whole; the installer's and the uninstaller's pages ask to close it and
# go on once it is closed.
# A reinstall keeps the PATH choice.
caption=$(sed -n 's/.*kCaption = "\(.*\)";/\1/p' "$source_dir/src/layout/fm_layout.h")
# The install as the checks see it: every file with its checksum, the
# shortcut, the uninstall entry, the user's Path.
install_state() {
  (cd "$instdir" && find . -type f -exec md5sum {} + | LC_ALL=C sort)
  ls "$shortcut"
  uninstall_entry | grep -v 'EstimatedSize'
  user_path
}
window_pid=
start_window() {
  wine "$instdir/bin/kirlat.exe" >>"$log" 2>&1 &
  window_pid=$!
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^${caption//[()]/.}\$" >/dev/null 2>&1 && return
    sleep 0.2
  done
  fail "the installed kirlat.exe shows no window after 60 s"
}
close_window() {
  local fm
  fm=$(xdotool search --onlyvisible --name "^${caption//[()]/.}\$" | head -n 1)
  xdotool mousemove --window "$fm" 100 100 click 1 key --clearmodifiers alt+F4
  timeout 30 tail --pid="$window_pid" -f /dev/null || fail "kirlat.exe still runs 30 s after Alt+F4"
  window_pid=
}
expect_status() {  # STATUS WHAT COMMAND...
  local expected=$1 what=$2 status=0
  shift 2
  "$@" >>"$log" 2>&1 || status=$?
  [ "$status" = "$expected" ] || fail "$what: exit code $status, expected $expected"
}
# Whether a process of this Wine prefix has a command line that matches the
# extended regular expression PATTERN.
prefix_runs() {
  local pid
  for pid in $(pgrep -f "$1"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
# The uninstaller's copy of itself in %TEMP% (...\~nsuN.tmp\Un.exe), until it ends.
wait_for_uninstaller_copy() {
  for _ in $(seq 300); do
    prefix_runs '~nsu[^\\]*[.]tmp\\Un[.]exe' || return 0
    sleep 0.2
  done
  fail "the uninstaller's copy still runs after 60 s"
}

set_user_path "$original"
install /ADDTOPATH
whole=$(install_state)
grep -qF "$bindir_win" <<<"$whole" || fail "the install with /ADDTOPATH did not change the Path"
start_window
expect_status 2 "a silent reinstall while the window runs" wine "$installer" /S
expect_status 2 "a silent uninstall in place while the window runs" \
  wine "$instdir/Uninstall.exe" /S "_?=$instdir_win"
[ "$(install_state)" = "$whole" ] || {
  diff <(echo "$whole") <(install_state) >&2 || true
  fail "a silent run while the window runs changed the install"
}
# The usual way, the uninstaller's exit code is that of its start (0); its
# copy stops all the same.
wine "$instdir/Uninstall.exe" /S >>"$log" 2>&1 || fail "the uninstaller did not start"
wait_for_uninstaller_copy
[ "$(install_state)" = "$whole" ] || fail "a silent uninstall while the window runs changed the install"
close_window
say "while the window runs, a silent reinstall and uninstall end with exit code 2 and change nothing"

# kirlat-cli at work from the PATH, reading a pipe that stays open. The
# pipe's writer is a process of its own: a Wine program started here (and the
# wineserver it may start) must not inherit it, or the pipe never ends.
mkfifo "$work/cli-input"
sleep 600 >"$work/cli-input" &
writer_pid=$!
wine cmd /c kirlat-cli <"$work/cli-input" >>"$log" 2>&1 &
cli_pid=$!
for _ in $(seq 100); do
  prefix_runs '^kirlat-cli$' && break
  sleep 0.2
done
prefix_runs '^kirlat-cli$' || fail "kirlat-cli did not start from the PATH"
expect_status 2 "a silent reinstall while kirlat-cli runs" wine "$installer" /S
[ "$(install_state)" = "$whole" ] || fail "a silent reinstall while kirlat-cli runs changed the install"
kill "$writer_pid"
wait "$cli_pid" || true
rm -f "$work/cli-input"
say "while kirlat-cli runs from the PATH, a silent reinstall ends with exit code 2 and changes nothing"

# A silent reinstall without /ADDTOPATH keeps the PATH choice.
install
[ "$(install_state)" = "$whole" ] || {
  diff <(echo "$whole") <(install_state) >&2 || true
  fail "a silent reinstall over an install with the PATH option changed it"
}
say "a silent reinstall keeps the PATH option"

# The wizard, worked with the keyboard, while the window runs: Next on the
# licence (shown for information) and the components, Install; the question
# to close KIRLAT comes; the window is closed; Retry; the install goes on, and
# the Finish page comes once the last section has written the PATH choice
# (taken out of the entry here once the wizard has read it); "Run KIRLAT"
# unticked, Finish.
wizard_title="KIRLAT $version Setup"
wizard_windows() { xdotool search --onlyvisible --name "^$wizard_title *\$" 2>/dev/null | wc -l; }
wizard_keys() {  # KEYS...: typed into the wizard's window, or its question's (the smaller)
  local w area smallest= target=
  for w in $(xdotool search --onlyvisible --name "^$wizard_title *\$"); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    area=$((WIDTH * HEIGHT))
    if [ -z "$smallest" ] || [ "$area" -lt "$smallest" ]; then
      smallest=$area target=$w
    fi
  done
  [ -n "$target" ] || fail "no window of the wizard to type $* into"
  xdotool mousemove --window "$target" 5 5 key --clearmodifiers "$@"
  sleep 1
}
wait_for_wizard_windows() {  # COUNT WHAT
  for _ in $(seq 300); do
    [ "$(wizard_windows)" = "$1" ] && return
    sleep 0.2
  done
  fail "$2: $(wizard_windows) windows of the wizard, expected $1"
}
start_window
wine "$installer" >>"$log" 2>&1 &
wizard_pid=$!
wait_for_wizard_windows 1 "the wizard"
win reg delete "$uninst_key" /v AddToPath /f >/dev/null
wizard_keys Return   # the licence: Next
wizard_keys Return   # the components: Next
wizard_keys Return   # the folder: Install
wait_for_wizard_windows 2 "the question to close KIRLAT"
close_window
wizard_keys Return   # Retry
for _ in $(seq 300); do
  win reg query "$uninst_key" /v AddToPath >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 2
wizard_keys alt+r Return   # untick "Run KIRLAT", Finish
timeout 60 tail --pid="$wizard_pid" -f /dev/null || fail "the wizard still runs"
wait "$wizard_pid" || fail "the wizard ended with exit code $?"
! prefix_runs 'bin\\kirlat[.]exe' || fail "the wizard started KIRLAT though Run KIRLAT was unticked"
[ "$(install_state)" = "$whole" ] || {
  diff <(echo "$whole") <(install_state) >&2 || true
  fail "the reinstall through the wizard did not leave the install as before"
}
say "the wizard asks to close the running window and installs once it is closed, keeping the PATH option"

# The uninstaller's pages, the same way: Uninstall on the confirmation page;
# the question comes; the window is closed; Retry; once the entry is gone,
# Close. Nothing is left but the user's file from before.
start_window
wine "$instdir/Uninstall.exe" >>"$log" 2>&1 || fail "the uninstaller did not start"
wizard_title="KIRLAT $version Uninstall"
wait_for_wizard_windows 1 "the uninstaller"
wizard_keys Return   # Uninstall
wait_for_wizard_windows 2 "the uninstaller's question to close KIRLAT"
close_window
wizard_keys Return   # Retry
for _ in $(seq 300); do
  win reg query "$uninst_key" >/dev/null 2>&1 || break
  sleep 0.2
done
sleep 2
wizard_keys Return   # Close
wait_for_uninstaller_copy
[ "$(find "$instdir" | LC_ALL=C sort)" = "$(printf '%s\n' "$instdir" "$instdir/notes" "$instdir/notes/todo.txt")" ] ||
  fail "the uninstaller's pages left:"$'\n'"$(find "$instdir")"
! win reg query "$uninst_key" >/dev/null 2>&1 || fail "the uninstaller's pages left $uninst_key"
[ "$(user_path)" = "REG_EXPAND_SZ $original" ] || fail "after the uninstaller's pages the Path is $(user_path)"
say "the uninstaller's pages ask to close the running window and uninstall once it is closed"
