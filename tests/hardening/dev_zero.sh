#!/usr/bin/env bash
# kirlat-cli on /dev/zero: a NUL byte is a character below 150, so it comes out
# as itself. With a byte limit on the input, the output is that many NULs; with
# the limit on the output side instead (the reader stops after N bytes), the
# endless input must end with the reader: killed by SIGPIPE, or, where SIGPIPE
# is ignored, exit 1 without a message. A hang fails by the test's timeout.
#
#   dev_zero.sh KIRLAT_CLI
set -uo pipefail
cli=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

limit=$((64 << 20))
for args in "" "--lines" "-u --report" "-f cp1251"; do
  # shellcheck disable=SC2086  # the options are separate words
  if ! head -c "$limit" /dev/zero | "$cli" $args 2>/dev/null | cmp -s - <(head -c "$limit" /dev/zero); then
    fail "head -c $limit /dev/zero | kirlat-cli $args: not $limit NUL bytes, or not exit 0"
  fi
done

for args in "" "--lines" "--report" "-f cp1251"; do
  for trap in "" "trap '' PIPE;"; do
    err=$(mktemp)
    # shellcheck disable=SC2086
    out=$(bash -c "$trap"' exec "$0" "$@" /dev/zero 2>"'"$err"'"' "$cli" $args | head -c 1048576 | wc -c)
    status=${PIPESTATUS[0]}
    want=141
    [ -n "$trap" ] && want=1
    [ "$out" -eq 1048576 ] || fail "kirlat-cli $args /dev/zero | head: $out bytes, not 1048576"
    [ "$status" -eq "$want" ] || fail "kirlat-cli $args /dev/zero | head ($trap): status $status, not $want"
    [ -s "$err" ] && fail "kirlat-cli $args /dev/zero | head ($trap): said $(head -c 200 "$err")"
    rm -f "$err"
  done
done

[ "$failures" -eq 0 ] && echo "all /dev/zero cases passed"
exit $((failures > 0))
