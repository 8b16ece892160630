#!/usr/bin/env bash
# kirlat-rename.exe under Wine, on a tree of real files: Cyrillic arguments
# (UTF-16 on Windows), Windows' reserved names and trailing dots, a case-only
# rename through a temporary name, collisions, the dry run, the undo log and
# --undo. Run by mingw-test.sh with its Wine prefix.
#
#   wine-test.sh KIRLAT_RENAME_EXE WORK_DIR
set -euo pipefail
exe=$1 work=$2

fail() { echo "wine-test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/tree/Папка/.git"
cd "$work/tree"
for name in 'Война и мир.txt' 'Нуль.txt' 'Лпт1' 'Точка.' 'README.TXT' 'Ёж.txt' 'ж.txt' \
  '😀.txt' 'Папка/Файл' 'Папка/.git/Объект' 'Ъ.txt' 'Яма' 'yama'; do
  printf '%s' "$name" >"$name"
done
# Every entry with its content, as a list to compare.
listing() { find . -mindepth 1 | LC_ALL=C sort | while read -r path; do
  if [ -d "$path" ]; then echo "$path/"; else echo "$path: $(cat "$path")"; fi
done; }
before=$(listing)

status=0
wine "$exe" -n -r --all . >../dry.out 2>../dry.err || status=$?
[ "$status" = 1 ] || fail "the dry run exited $status, not 1"
[ "$(listing)" = "$before" ] || fail "the dry run changed the tree"

status=0
wine "$exe" -r --all --undo-log=../undo.log . >../run.out 2>../run.err || status=$?
[ "$status" = 1 ] || fail "the run exited $status, not 1"
cmp -s ../dry.out ../run.out || fail "the dry run printed other renames than the run"
cmp -s ../dry.err ../run.err || fail "the dry run reported other refusals than the run"
expected=$(printf '%s\n' \
  './Ёж.txt: Ёж.txt' './Лпт1: Лпт1' './Нуль.txt: Нуль.txt' './Точка.: Точка.' './Ъ.txt: Ъ.txt' \
  './Яма: Яма' './ж.txt: ж.txt' './papka/' './papka/.git/' './papka/.git/Объект: Папка/.git/Объект' \
  './papka/fajl: Папка/Файл' './readme.txt: README.TXT' './vojna i mir.txt: Война и мир.txt' \
  './yama: yama' './😀.txt: 😀.txt' | LC_ALL=C sort)
[ "$(listing)" = "$expected" ] ||
  fail "the tree after the run:"$'\n'"$(diff <(echo "$expected") <(listing))"
for reason in 'Лпт1: not renamed to lpt1: the new name is reserved on Windows' \
  'Нуль.txt: not renamed to nul.txt: the new name is reserved on Windows' \
  'Точка.: not renamed to tochka.: the new name would end in a dot or a space' \
  'Ёж.txt: not renamed to zh.txt: another name in the folder converts to the same name: ж.txt' \
  'Ъ.txt: not renamed to .txt: the new name would start with "." and hide the file' \
  'Яма: not renamed to yama: the new name is taken: yama' \
  '😀.txt: not renamed to ??.txt: the name has characters with no Latin form'; do
  grep -qF "kirlat-rename: .\\\\$reason" ../run.err || fail "no refusal '$reason' in:"$'\n'"$(cat ../run.err)"
done
[ "$(tr -d '\r' <../run.out | wc -l)" = 4 ] || fail "not four renames printed:"$'\n'"$(cat ../run.out)"
grep -q 'kirlat-rename-1.tmp' ../undo.log || fail "README.TXT was not renamed through a temporary name"

# A log that holds something already is not used.
status=0
wine "$exe" --undo-log=../undo.log 'Яма' >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "a second run with the same log exited $status, not 1"

status=0
wine "$exe" --undo=../undo.log >../undo.out 2>../undo.err || status=$?
[ "$status" = 0 ] || fail "--undo exited $status: $(cat ../undo.err)"
[ "$(listing)" = "$before" ] || fail "--undo did not bring every name back:"$'\n'"$(diff <(echo "$before") <(listing))"

status=0
wine "$exe" --bogus >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "a wrong option exited $status, not 2"
# "/?" is the help, as for Windows' own commands.
wine "$exe" '/?' 2>/dev/null | tr -d '\r' | grep -q '^Usage: kirlat-rename' || fail "/? printed no help"

echo "wine-test: kirlat-rename.exe renamed the tree as documented under Wine, and --undo brought it back"
