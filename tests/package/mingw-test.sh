#!/usr/bin/env bash
# The Windows build, cross-compiled with MinGW-w64 and run under Wine.
#
#   mingw-test.sh SOURCE_DIR WORK_DIR manifest
#     builds a probe program with kirlat-cli's manifest and checks under Wine
#     that it runs with UTF-8 as its code page and gets a Cyrillic argument
#     as UTF-8 bytes.
#   mingw-test.sh SOURCE_DIR WORK_DIR cross NATIVE_KIRLAT_CLI
#     cross-builds the core library, kirlat-cli, kirlat.exe, kirlat-rename and
#     the core's and the renamer's tests with the built-in Unicode tables
#     (-DKIRLAT_ICU=OFF: Debian has no ICU for MinGW, and Wine has no icu.dll),
#     linked statically, runs the tests under Wine, installs, renames a tree
#     with the installed kirlat-rename.exe (tests/rename/wine-test.sh), and
#     runs the installed kirlat-cli.exe on samples, comparing its output and
#     exit status with the native kirlat-cli's.
#
# Exit status 77: skipped (a tool is missing).
set -euo pipefail
source_dir=$1 work=$2 mode=$3 native_cli=${4:-}
triple=x86_64-w64-mingw32

fail() { echo "mingw-test: $*" >&2; exit 1; }
skip() { echo "mingw-test: SKIP: $*"; exit 77; }
quiet() {
  local log="$work/$mode.log"
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

cxx=$(command -v $triple-g++-posix || command -v $triple-g++ || true)
[ -n "$cxx" ] || skip "no MinGW-w64 compiler (Debian package g++-mingw-w64-x86-64)"
command -v wine >/dev/null || skip "no Wine (Debian packages wine and wine64)"
mkdir -p "$work"

# Wine, quiet, in a prefix of its own, finding the compiler's DLLs.
dll_dirs=$(dirname "$("$cxx" -print-file-name=libstdc++-6.dll)")
dll_dirs+=";$(dirname "$("$cxx" -print-file-name=libwinpthread-1.dll)")"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="$dll_dirs${WINEPATH:+;$WINEPATH}"
[ -d "$WINEPREFIX" ] || quiet wineboot --init

case $mode in
manifest)
  cat >"$work/probe.cpp" <<'CPP'
// Prints the process code page and the bytes of each argument in hex.
#include <windows.h>
#include <cstdio>
int main(int argc, char** argv) {
  std::printf("%u", GetACP());
  for (int i = 1; i < argc; ++i) {
    std::printf(" ");
    for (const char* p = argv[i]; *p != 0; ++p) std::printf("%02x", static_cast<unsigned char>(*p));
  }
  std::printf("\n");
}
CPP
  printf '1 24 "%s"\n' "$source_dir/data/windows/kirlat-cli.manifest" >"$work/probe.rc"
  quiet "$triple-windres" "$work/probe.rc" -O coff -o "$work/probe.res.o"
  quiet "$cxx" -O1 "$work/probe.cpp" "$work/probe.res.o" -o "$work/probe.exe"
  arg="Мир"
  expected="65001 $(printf %s "$arg" | od -An -tx1 | tr -d ' \n')"
  actual=$(wine "$work/probe.exe" "$arg" | tr -d '\r') || fail "the probe failed under Wine"
  [ "$actual" = "$expected" ] || fail "with the manifest: got '$actual', expected '$expected'"
  echo "mingw-test: with kirlat-cli's manifest, the code page is UTF-8 and arguments arrive as UTF-8"
  ;;

cross)
  toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake

  # GoogleTest for Windows, from the sources Debian's libgtest-dev ships.
  if [ ! -f "$work/gtest/lib/libgtest.a" ]; then
    [ -d /usr/src/googletest ] || skip "no GoogleTest sources (Debian package libgtest-dev)"
    quiet cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$work/gtest"
    quiet cmake --build "$work/gtest-build"
    quiet cmake --install "$work/gtest-build"
  fi

  # Statically linked, the programs need no DLL but Windows' own. The tests
  # are listed when ctest runs, not by running them under Wine at build time.
  build=$work/build
  quiet cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DKIRLAT_MINGW_PREFIX="$work/gtest" -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DKIRLAT_ICU=OFF -DKIRLAT_WINDOW=OFF -DKIRLAT_TESTS=ON \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
  quiet cmake --build "$build" --target romanizer kirlat-cli kirlat_win32 romanizer_test \
    kirlat-rename rename_plan_test
  for exe in "$build/src/cli/kirlat-cli.exe" "$build/src/win32/kirlat.exe" \
    "$build/src/rename/kirlat-rename.exe" "$build/tests/romanizer/romanizer_test.exe"; do
    if "$triple-objdump" -p "$exe" | grep -i "DLL Name: *\(libstdc\|libgcc\|libwinpthread\|icu\)"; then
      fail "$exe loads DLLs of the compiler or ICU"
    fi
  done

  export -n WINEPATH
  quiet wine "$build/tests/romanizer/romanizer_test.exe"
  echo "mingw-test: $(grep -a -o '\[  PASSED  \] [0-9]* tests' "$work/$mode.log" | tr -d '\r')" \
    "of the core under Wine"

  # The renamer's plan and walk, then the installed kirlat-rename.exe on real files.
  quiet wine "$build/tests/rename/rename_plan_test.exe"
  quiet cmake --install "$build" --prefix "$work/install"
  [ -f "$work/install/bin/kirlat-rename.exe" ] || fail "kirlat-rename.exe is not installed"
  bash "$source_dir/tests/rename/wine-test.sh" "$work/install/bin/kirlat-rename.exe" "$work/rename"

  # The installed kirlat-cli.exe against the native one, on the same input.
  cli=$work/install/bin/kirlat-cli.exe
  [ -f "$cli" ] || fail "kirlat-cli.exe is not installed"
  samples=$work/samples
  rm -rf "$samples"
  mkdir -p "$samples"
  cd "$samples"
  # Decomposed letters (the built-in NFC composes them), letters with nothing
  # in the table, CR LF and spaces at the ends of lines.
  printf '%s\r\n' '  Съешь же ещё этих мягких французских булок, да выпей чаю  ' \
    'ПРОТОКОЛ № 12 — «Ёлки»' 'и' "$(printf 'Чаи\xcc\x86 и е\xcc\x88ж')" \
    'Ελληνικά 中文 ß' '' '   ' >text.txt
  printf 'Щука\nЭхо\tЮг  \nЯ\n' >lines.txt
  printf 'Съешь ещё ПРОТОКОЛ № 12 — «Ёлки»\r\n' | iconv -f UTF-8 -t CP1251 >cp1251.txt
  runs=0
  compare() {  # ARGS... < INPUT: same output and status from both programs
    local input=$1
    shift
    local status=0 native_status=0
    wine "$cli" "$@" <"$input" >win.out 2>win.err || status=$?
    "$native_cli" "$@" <"$input" >native.out 2>native.err || native_status=$?
    [ "$status" = "$native_status" ] ||
      fail "kirlat-cli.exe${*:+ $*} exited $status, the native kirlat-cli $native_status"
    cmp -s win.out native.out || {
      diff <(od -c native.out) <(od -c win.out) >&2 || true
      fail "kirlat-cli.exe${*:+ $*} < $input printed other bytes than the native kirlat-cli"
    }
    runs=$((runs + 1))
  }
  compare text.txt
  compare text.txt -u
  compare text.txt --lines
  compare text.txt --whole -u
  compare lines.txt --lines -u
  compare cp1251.txt -f cp1251
  compare /dev/null text.txt lines.txt
  compare /dev/null --lines -u text.txt
  compare /dev/null missing.txt
  # TEXT arguments: Cyrillic on the command line, which Windows hands over as
  # UTF-16, and a TEXT with windows-1251 input, a usage error.
  compare /dev/null --text 'Привет'
  compare /dev/null -u -t ' Война и мир ' -t '' --text=Ёж
  compare /dev/null -t Да -f cp1251
  text=$(wine "$cli" --text 'Привет' -t 'Война и мир') ||
    fail "kirlat-cli.exe --text failed under Wine"
  [ "$text" = $'privet\nvojna i mir' ] || fail "kirlat-cli.exe --text 'Привет' printed '$text'"
  sample=$(printf 'Протокол собрания 12 марта\r\n' | wine "$cli" -u) ||
    fail "the installed kirlat-cli.exe failed under Wine"
  [ "$sample" = $'protokol_sobraniya_12_marta\r' ] || fail "kirlat-cli.exe printed '$sample'"
  echo "mingw-test: the installed kirlat-cli.exe gives the native output in $runs runs"
  ;;

*) fail "unknown mode $mode" ;;
esac
