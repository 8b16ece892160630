#!/usr/bin/env bash
# The window program's command line: --help and --version print and exit at
# once, with no display to open a window on; anything else unknown is an error
# with exit status 1. Each case runs under `timeout`, so that a program that
# opened its window instead would fail rather than hang.
#
#   command-line-test.sh KIRLAT_PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "command-line-test: $*" >&2; exit 1; }

# Without a display: the text-only options must not need one.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
# With one for the cases that reach the window system (offscreen, no window
# shown: they end before).
offscreen=(env QT_QPA_PLATFORM=offscreen)
version=$("$program" --version 2>/dev/null | sed -n 's/^kirlat \([0-9.]*\)$/\1/p')
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed no 'kirlat X.Y.Z'"

# environment | arguments | exit status | pattern of standard output | of standard error
cases=(
  "nodisplay|--help|0|^Usage: .*kirlat \[options\]|^$"
  "nodisplay|-h|0|-v, --version|^$"
  "nodisplay|--version|0|^kirlat $version\$|^$"
  "nodisplay|-v|0|^kirlat $version\$|^$"
  "offscreen|--help-all|0|--platform|^$"
  "nodisplay|-style fusion --version|0|^kirlat $version\$|^$"
  "nodisplay|-platform offscreen --help|0|--help-all|^$"
  "offscreen|--no-such-option|1|^$|Unknown option 'no-such-option'"
  "nodisplay|--no-such-option|1|^$|^kirlat: Unknown option 'no-such-option'.$"
  "nodisplay|-x|1|^$|^kirlat: Unknown option 'x'.$"
  "offscreen|-style fusion -x|1|^$|^kirlat: Unknown option 'x'.$"
  "offscreen|Привет|1|^$|unexpected argument 'Привет'"
)
for case in "${cases[@]}"; do
  IFS='|' read -r where arguments status out err <<<"$case"
  if [ "$where" = nodisplay ]; then environment=("${nodisplay[@]}"); else environment=("${offscreen[@]}"); fi
  read -ra args <<<"$arguments"
  set +e
  "${environment[@]}" XDG_RUNTIME_DIR="$work" timeout 20 "$program" "${args[@]}" \
    >stdout.txt 2>stderr.txt
  actual=$?
  set -e
  [ "$actual" = "$status" ] ||
    fail "kirlat $arguments: exit status $actual, expected $status; stderr: $(cat stderr.txt)"
  grep -Eq -- "$out" stdout.txt || { [ "$out" = '^$' ] && [ ! -s stdout.txt ]; } ||
    fail "kirlat $arguments: standard output does not match '$out':"$'\n'"$(cat stdout.txt)"
  grep -Eq -- "$err" stderr.txt || { [ "$err" = '^$' ] && [ ! -s stderr.txt ]; } ||
    fail "kirlat $arguments: standard error does not match '$err':"$'\n'"$(cat stderr.txt)"
done
echo "command-line-test: ${#cases[@]} cases"
