#!/usr/bin/env bash
# The Windows build, cross-compiled with MinGW-w64 and run under Wine.
#
#   mingw-test.sh SOURCE_DIR WORK_DIR manifest
#     builds a probe program with kirlat-cli's manifest and checks under Wine
#     that it runs with UTF-8 as its code page and gets a Cyrillic argument
#     as UTF-8 bytes.
#   mingw-test.sh SOURCE_DIR WORK_DIR cross
#     cross-builds the core library, kirlat-cli and the core's tests, runs the
#     tests and a sample conversion under Wine. Needs a Windows (MinGW) build of
#     ICU, named by the environment variable KIRLAT_MINGW_PREFIX (a prefix with
#     include/unicode/ and lib/libicuuc.dll.a, as MSYS2's mingw-w64-x86_64-icu
#     has); Debian has none, so without it the test is skipped.
#
# Exit status 77: skipped (a tool or ICU for MinGW is missing).
set -euo pipefail
source_dir=$1 work=$2 mode=$3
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
  icu_prefix=
  IFS=';' read -r -a prefixes <<<"${KIRLAT_MINGW_PREFIX:-}"
  for prefix in "${prefixes[@]}"; do
    [ -f "$prefix/include/unicode/uchar.h" ] && icu_prefix=$prefix
  done
  [ -n "$icu_prefix" ] ||
    skip "no ICU for MinGW-w64 (Debian has none): set KIRLAT_MINGW_PREFIX to a prefix holding one"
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

  # ICU's DLLs, for the tests run from the build tree (their discovery too).
  export WINEPATH="$icu_prefix/bin;$WINEPATH"
  build=$work/build
  quiet cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DKIRLAT_MINGW_PREFIX="${KIRLAT_MINGW_PREFIX};$work/gtest" \
    -DKIRLAT_WINDOW=OFF -DKIRLAT_TESTS=ON
  quiet cmake --build "$build" --target romanizer kirlat-cli romanizer_test

  quiet wine "$build/tests/romanizer/romanizer_test.exe"

  # The installed bin folder must hold every DLL it needs: run it without WINEPATH.
  quiet cmake --install "$build" --prefix "$work/install"
  sample=$(printf 'Протокол собрания 12 марта\r\n' |
    env -u WINEPATH wine "$work/install/bin/kirlat-cli.exe" -u) ||
    fail "the installed kirlat-cli.exe failed under Wine"
  [ "$sample" = $'protokol_sobraniya_12_marta\r' ] || fail "kirlat-cli.exe printed '$sample'"
  echo "mingw-test: the core's tests and the installed kirlat-cli pass under Wine"
  ;;

*) fail "unknown mode $mode" ;;
esac
