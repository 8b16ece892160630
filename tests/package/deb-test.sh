#!/usr/bin/env bash
# Packages the current build with `cpack -G DEB`, unpacks the package into a
# throwaway root with `dpkg-deb -x`, checks its control fields and files, and
# runs the unpacked kirlat-cli on samples. The copyright file is checked with
# python3-debian's parser (Debian's python3, not one earlier on PATH).
#
#   deb-test.sh BUILD_DIR WORK_DIR VERSION WINDOW(ON|OFF) LIBDIR ICU(ON|OFF)
set -euo pipefail
build=$1 work=$2 version=$3 window=$4 libdir=$5 icu=$6

fail() { echo "deb-test: $*" >&2; exit 1; }
quiet() {
  local log="$work/last.log"
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

rm -rf "$work"
mkdir -p "$work"
quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work"
debs=("$work"/kirlat_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one kirlat_*.deb in $work"
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kirlat ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
required=(libc6 'libstdc\+\+6')
# A build with built-in Unicode tables (-DKIRLAT_ICU=OFF) must not need ICU.
if [ "$icu" = ON ]; then
  required+=('libicu[0-9]+')
elif grep -Eq "(^|, )libicu" <<<"$depends"; then
  fail "a build without ICU depends on it: $depends"
fi
[ "$window" = ON ] && required+=(libqt6widgets6 libqt6gui6 libqt6core6)
for dep in "${required[@]}"; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
files=(bin/kirlat-cli include/kirlat/kirlat.h
  "$libdir/cmake/kirlat/kirlatConfig.cmake" "$libdir/cmake/kirlat/kirlatTargets.cmake"
  share/man/man1/kirlat-cli.1.gz bin/kirlat-rename share/man/man1/kirlat-rename.1.gz)
if [ "$window" = ON ]; then
  files+=(bin/kirlat
    share/applications/io.github.kirlat.Kirlat.desktop
    share/metainfo/io.github.kirlat.Kirlat.metainfo.xml
    share/icons/hicolor/scalable/apps/io.github.kirlat.Kirlat.svg
    share/icons/hicolor/48x48/apps/io.github.kirlat.Kirlat.png
    share/icons/hicolor/256x256/apps/io.github.kirlat.Kirlat.png)
fi
for file in "${files[@]}"; do
  [ -f "$usr/$file" ] || fail "not in the package: /usr/$file"
done
ls "$usr/$libdir"/libkirlat.* >/dev/null 2>&1 || fail "no libkirlat in /usr/$libdir"
if [ "$window" = ON ]; then
  for size in 48 256; do
    file "$usr/share/icons/hicolor/${size}x$size/apps/io.github.kirlat.Kirlat.png" |
      grep -q "PNG image data, $size x $size," || fail "the ${size}x$size icon is not a $size px PNG"
  done
fi
gzip -t "$usr/share/man/man1/kirlat-cli.1.gz" || fail "the manual page is not valid gzip"
# The licence, and Debian's machine-readable copyright file made from it.
doc=$usr/share/doc/kirlat
[ -f "$doc/LICENSE" ] || fail "not in the package: /usr/share/doc/kirlat/LICENSE"
[ -f "$doc/copyright" ] || fail "not in the package: /usr/share/doc/kirlat/copyright"
quiet /usr/bin/python3 "$(dirname "$0")/check-copyright.py" "$doc/copyright" "$doc/LICENSE"
# The metainfo with the desktop entry it launches, as software centres read them.
if [ "$window" = ON ]; then
  quiet appstreamcli validate-tree --no-net --strict "$root"
fi

# Installed programs must not look for libraries in the build tree.
for program in "$usr"/bin/*; do
  if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$program keeps a run path into the build tree"
  fi
done

# The unpacked filter, on samples of each everyday use. The library may be
# shared: it is then loaded from the unpacked root.
export LD_LIBRARY_PATH=$usr/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cli=$usr/bin/kirlat-cli
expect() {
  local name=$1 expected=$2 actual
  shift 2
  actual=$("$@") || fail "$name: kirlat-cli exited with $?"
  [ "$actual" = "$expected" ] || fail "$name: got '$actual', expected '$expected'"
}
expect "title" "protokol_sobraniya_12_marta" \
  sh -c 'printf "Протокол собрания 12 марта\n" | "$1" -u' sh "$cli"
printf '  Иван Петров \n Анна Смирнова\r\n' >"$work/names.txt"
expect "names" "$(printf 'ivan_petrov\nanna_smirnova\r')" "$cli" --lines -u "$work/names.txt"
# Two Russian words, "mir tesen" in Latin letters, as Windows-1251 bytes.
printf '\314\350\360 \362\345\361\345\355' >"$work/legacy.txt"
expect "windows-1251" "mir tesen" "$cli" -f cp1251 "$work/legacy.txt"
# The unpacked renamer on a file of its own.
mkdir -p "$work/rename" && : >"$work/rename/Отчёт за май.pdf"
expect "rename" "$work/rename/Отчёт за май.pdf	$work/rename/otcht_za_maj.pdf" \
  "$usr/bin/kirlat-rename" -u "$work/rename/Отчёт за май.pdf"
[ -f "$work/rename/otcht_za_maj.pdf" ] || fail "kirlat-rename did not rename the file"
rm -rf "$work/rename"
echo "deb-test: $(basename "$deb") has its fields and files, and its kirlat-cli and kirlat-rename work"
