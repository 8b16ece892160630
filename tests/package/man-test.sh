#!/usr/bin/env bash
# Checks the manual page of kirlat-cli: groff renders it without a warning, and
# it documents exactly the options that `kirlat-cli --help` lists, spelt with
# plain ASCII hyphens so that they can be copied from the rendered page.
#
#   man-test.sh MANUAL_PAGE KIRLAT_CLI
set -euo pipefail
page=$1 cli=$2

fail() { echo "man-test: $*" >&2; exit 1; }

export LC_ALL=C.UTF-8 MANWIDTH=200 MANROFFSEQ=''
warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man failed"
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"

text=$(man -E UTF-8 -l "$page" 2>/dev/null | col -b)
help=$("$cli" --help)

options() { grep -oE -- '(^|[ ,(])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,(]//' | sort -u; }
help_options=$(options <<<"$help" | grep -v -- '^-[A-Za-z]..*')
page_options=$(grep -A1000 '^OPTIONS' <<<"$text" | grep -B1000 -m1 '^EXIT STATUS' | options |
  grep -v -- '^-[A-Za-z]..*')
[ -n "$help_options" ] || fail "found no options in --help"
if [ "$help_options" != "$page_options" ]; then
  fail "--help and the manual page list different options:"$'\n'"$(diff <(echo "$help_options") <(echo "$page_options"))"
fi
echo "man-test: $(wc -l <<<"$help_options") options, the same in --help and the manual page"
