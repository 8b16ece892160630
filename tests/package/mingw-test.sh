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
  # The manifest as the build makes it, with a version of its own.
  sed 's/@KIRLAT_VERSION_QUAD@/1.0.0.0/' "$source_dir/data/windows/kirlat-cli.manifest" \
    >"$work/probe.manifest"
  printf '1 24 "%s"\n' "$work/probe.manifest" >"$work/probe.rc"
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

  # ---- kirlat-cli.exe in cmd, as a Windows user meets it ----------------------
  # cmd takes a code page from chcp, and writes its own text (echo) into pipes
  # in it, only when it has a console: each command runs in a pseudo-terminal
  # (script), and its results go to files.
  if ! command -v script >/dev/null; then
    echo "mingw-test: no script (Debian package bsdutils): kirlat-cli.exe in cmd not tested"
    exit 0
  fi
  help=$(wine "$cli" --help | tr -d '\r')
  [ "$(wine "$cli" '/?' | tr -d '\r')" = "$help" ] || fail "kirlat-cli.exe /? does not print the help"
  bin_win=$(winepath -w "$(dirname "$cli")")
  # in_cmd CODE_PAGE COMMAND: runs COMMAND in cmd with that code page and
  # kirlat-cli.exe on the PATH; its output in cmd.out, its messages in cmd.err,
  # its exit status in $status.
  in_cmd() {
    rm -f cmd.out cmd.err
    status=0
    script -qec "wine cmd /c \"chcp $1 >nul & set PATH=$bin_win;%PATH% & $2 >cmd.out 2>cmd.err\"" \
      /dev/null </dev/null >/dev/null || status=$?
    [ -f cmd.out ] || fail "cmd did not run: $2"
  }
  # expect_cmd CODE_PAGE COMMAND OUTPUT [STATUS [MESSAGE]]: COMMAND prints
  # OUTPUT (line breaks as cmd's: CR LF for echo's lines), exits with STATUS
  # (0) and writes MESSAGE to standard error (nothing).
  cmd_runs=0
  expect_cmd() {
    in_cmd "$1" "$2"
    [ "$(cat cmd.out)" = "$3" ] || fail "in cmd, chcp $1: $2: printed '$(cat cmd.out)', not '$3'"
    [ "$status" = "${4:-0}" ] || fail "in cmd, chcp $1: $2: exit status $status, not ${4:-0}"
    [ "$(tr -d '\r' <cmd.err)" = "${5:-}" ] ||
      fail "in cmd, chcp $1: $2: said '$(cat cmd.err)'"
    cmd_runs=$((cmd_runs + 1))
  }
  # The help's examples ("  COMMAND" over "      prints OUTPUT") and the
  # README's cmd examples ("    > COMMAND" over its output), as printed; echo
  # writes UTF-8 after chcp 65001, and code page 866 in a Russian console.
  examples=()
  while IFS= read -r line; do
    case $line in
      "      prints "*) examples+=("$previous" "${line#      prints }") ;;
    esac
    previous=${line#  }
  done <<<"$help"
  [ "${#examples[@]}" -eq 4 ] || fail "the help has $(( ${#examples[@]} / 2 )) examples that print, not 2"
  command=
  while IFS= read -r line; do
    case $line in
      "    > "*) command=${line#    > } ;;
      "    "*) [ -n "$command" ] && examples+=("$command" "${line#    }") && command= ;;
      *) command= ;;
    esac
  done <"$source_dir/README.md"
  [ "${#examples[@]}" -ge 8 ] || fail "the README has fewer than 2 cmd examples"
  for ((i = 0; i < ${#examples[@]}; i += 2)); do
    for page in 65001 866; do
      in_cmd $page "${examples[i]}"
      [ "$(tr -d '\r' <cmd.out)" = "${examples[i + 1]}" ] && [ "$status" = 0 ] ||
        fail "in cmd, chcp $page: ${examples[i]}: printed '$(cat cmd.out)', status $status"
      cmd_runs=$((cmd_runs + 1))
    done
  done
  # Text from the console's code page: 866 followed where the input is not
  # UTF-8; other code pages named with --from, or a message that says so.
  printf 'Привет, мир\r\n' >utf8.txt
  printf 'Привет, мир\r\n' | iconv -f UTF-8 -t CP866 >cp866.txt
  expect_cmd 866 'echo Привет, мир | kirlat-cli -u' $'privet,_mir\r'
  expect_cmd 866 'type utf8.txt | kirlat-cli -u' $'privet,_mir\r'
  expect_cmd 866 'kirlat-cli -u cp866.txt utf8.txt' $'privet,_mir\r\nprivet,_mir\r'
  expect_cmd 866 'echo Мир | kirlat-cli --from utf-8' $'???\r' 1 \
    "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (3 invalid sequences, each written as \"?\")
kirlat-cli: the console's code page is 866: run \"chcp 65001\" before the command that writes the text, or read it with --from cp866"
  expect_cmd 1251 'echo Мир | kirlat-cli' $'???\r' 1 \
    "kirlat-cli: standard input: invalid UTF-8 at byte offset 0 (3 invalid sequences, each written as \"?\")
kirlat-cli: the console's code page is 1251: run \"chcp 65001\" before the command that writes the text, or read it with --from cp1251"
  expect_cmd 1251 'echo Привет, мир | kirlat-cli -u --from cp1251' $'privet,_mir\r'
  expect_cmd 65001 'echo Привет, мир | kirlat-cli -u' $'privet,_mir\r'
  # (E0 A8 A2, "рив" in code page 866, is a valid UTF-8 sequence.)
  expect_cmd 65001 'kirlat-cli -u cp866.txt' $'????,_???\r' 1 \
    "kirlat-cli: cp866.txt: invalid UTF-8 at byte offset 0 (6 invalid sequences, each written as \"?\")
kirlat-cli: if the text is in another encoding, name it with --from cp1251 or --from cp866; text that cmd writes is UTF-8 after \"chcp 65001\""
  echo "mingw-test: kirlat-cli.exe in cmd as documented, in $cmd_runs runs"

  # Typed at the console: the program says how to end the input, each line
  # comes back as Enter ends it, and Ctrl+Z, Enter ends the input. Each step
  # waits for the output that the one before it brings. The terminal is raw
  # from the start (stty), as Wine's console sets it: typed keys reach the
  # program as they are even if they come before Wine has set it so, and
  # Ctrl+Z is no suspend key.
  await() {
    for _ in $(seq 600); do
      grep -q "$1" console.out 2>/dev/null && return 0
      sleep 0.1
    done
    fail "the console never showed '$1': $(cat -v console.out)"
  }
  # Typed text is Unicode, whatever --from says of other input.
  for from in '' '--from cp866' '--from cp1251'; do
    rm -f console.out
    { await 'Ctrl+Z and Enter to end it' && printf 'Иван Петров\r' && await 'ivan_petrov' &&
        printf 'Анна\r' && await 'anna' && printf '\032\r' && await 'exit status'; } |
      timeout 120 script -qc "stty raw -echo; wine '$cli' -u $from; echo \"exit status \$?\"" \
        /dev/null >console.out || true
    grep -q 'exit status 0' console.out ||
      fail "kirlat-cli.exe -u $from on the console: $(cat -v console.out)"
  done
  echo "mingw-test: kirlat-cli.exe on Wine's console converts each line as it is typed"

  # Fed through a pipe a line at a time, each line comes out before the next
  # goes in. (Wine cannot peek into such a pipe: then the program writes
  # before every read.)
  rm -f console.out
  { printf 'Иван Петров\n' && await 'ivan_petrov' && printf 'Анна\n' && await 'anna'; } |
    timeout 120 wine "$cli" -u >console.out || true
  [ "$(cat console.out)" = $'ivan_petrov\nanna' ] || fail "kirlat-cli.exe fed a line at a time: $(cat -v console.out)"
  echo "mingw-test: kirlat-cli.exe fed through a pipe writes each line before the next comes"
  ;;

*) fail "unknown mode $mode" ;;
esac
