#!/usr/bin/env bash
# The Windows packages as a user meets them: builds them with the README's
# command (scripts/windows-packages), checks what the programs load and how
# big they are, lists the zip, then installs the installer silently into a
# fresh Wine prefix on a virtual X display, uses what it installed (kirlat-cli
# on a sample, from the PATH when asked for; the window through its Start-menu
# shortcut, a mouse click and Ctrl+Z), and uninstalls it, checking that
# nothing is left behind: files, shortcut, registry, the user's PATH.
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
cmp -s "$stage/$top/LICENSE.txt" "$source_dir/LICENSE" || fail "LICENSE.txt is not the licence"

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

install() {  # OPTIONS...
  wine "$installer" /S "$@" >>"$log" 2>&1 || fail "the installer${*:+ with $*} failed"
  for file in "${programs[@]/#/bin/}" Uninstall.exe README.txt LICENSE.txt; do
    [ -f "$instdir/$file" ] || fail "the installer did not install $file"
  done
  [ -f "$shortcut" ] || fail "no Start-menu shortcut KIRLAT.lnk"
  local key
  key=$(win reg query "$uninst_key") || fail "no uninstall entry $uninst_key"
  grep -q 'UninstallString.*Uninstall.exe' <<<"$key" || fail "the uninstall entry has no UninstallString"
  grep -q 'DisplayName *REG_SZ *KIRLAT$' <<<"$key" || fail "the uninstall entry has no DisplayName"
}
uninstall() {  # [FILES THAT MUST STAY, relative to the install folder]
  # The uninstaller copies itself to %TEMP% and runs from there: wait for it.
  wine "$instdir/Uninstall.exe" /S >>"$log" 2>&1 || fail "the uninstaller failed"
  wineserver -w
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
