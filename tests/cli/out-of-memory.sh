#!/bin/sh
# kirlat-cli under a small address-space limit (ulimit -v) must fail with
# "out of memory" and status 1: no crash, no other message.
#
#   out-of-memory.sh PROGRAM
set -u
program=$1

# Finds the smallest limit, in KiB, under which the program starts and prints
# its version. Converting needs its buffers on top of that, so under that
# limit a conversion must run out of memory.
starts() { (ulimit -v "$1" 2>/dev/null && "$program" --version >/dev/null 2>&1); }
low=0
high=4194304
if ! starts "$high"; then
  echo "SKIP: $program does not start under ulimit -v $high"
  exit 77
fi
while [ $((high - low)) -gt 16 ]; do
  middle=$(((low + high) / 2))
  if starts "$middle"; then high=$middle; else low=$middle; fi
done
# Some slack, as the layout of the address space varies between runs.
limit=$((high + 128))

status=0
# Around the smallest limit under which it starts: it starts, or the system's
# loader says it cannot, or it says "out of memory"; it never aborts.
kib=$((high > 2048 ? high - 2048 : 16))
while [ "$kib" -le $((high + 2048)) ]; do
  err=$(printf '  Привет, мир!  ' | (ulimit -v "$kib" && "$program" -u 2>&1 >/dev/null))
  code=$?
  case "$code:$err" in
    0:|127:*|"1:kirlat-cli: out of memory") ;;
    *) echo "under ulimit -v $kib: status $code, message: $err"; status=1 ;;
  esac
  kib=$((kib + 16))
done
for run in 1 2 3 4 5; do
  err=$(printf '  Привет, мир!  ' | (ulimit -v "$limit" && "$program" -u 2>&1 >/dev/null))
  code=$?
  if [ "$code" -ne 1 ] || [ "$err" != "kirlat-cli: out of memory" ]; then
    echo "run $run under ulimit -v $limit: status $code, message: $err"
    status=1
  fi
done
# And the limit is not so tight that the program cannot convert at all.
out=$(printf '  Привет, мир!  ' | (ulimit -v $((limit + 65536)) && "$program" -u))
if [ "$out" != "privet,_mir!" ]; then
  echo "under ulimit -v $((limit + 65536)): got '$out'"
  status=1
fi

# A report names its characters with ICU, loaded when first needed: short of
# memory for it, the report says that the names are missing rather than
# leaving them out unsaid. (Only where the program names characters at all.)
if "$program" --report -t 'Ё' 2>&1 >/dev/null | grep -q 'CYRILLIC CAPITAL LETTER IO'; then
  kib=$limit
  while [ "$kib" -le 131072 ]; do
    err=$( (ulimit -v "$kib" && "$program" --report -t 'Ё') 2>&1 >/dev/null)
    case "$err" in
      *"out of memory"*|*"CYRILLIC CAPITAL LETTER IO"*|*"no character names in the report"*) ;;
      *) echo "--report under ulimit -v $kib: names missing without a word: $err"; status=1 ;;
    esac
    kib=$((kib + 2048))
  done
fi
exit $status
