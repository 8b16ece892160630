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
exit $status
