#!/usr/bin/env bash
# Packages the current build with `cpack -G DEB` into its two Debian packages,
# `kirlat` (the programs) and `libkirlat-dev` (the library), and checks them as
# Debian's tools and their users meet them: the control fields and files of
# each, no file in both, the changelog against CHANGELOG.md, lintian, the
# metainfo and desktop entry with appstreamcli, and apt's view of their
# dependencies. Then it unpacks both into a throwaway root and uses them: the
# unpacked kirlat-cli and kirlat-rename on samples, and three programs outside
# the project built against the unpacked library (CMake's find_package, a
# Makefile with pkg-config, and a shared object that links the static library).
#
#   deb-test.sh SOURCE_DIR BUILD_DIR WORK_DIR VERSION WINDOW(ON|OFF) LIBDIR ICU(ON|OFF) \
#               CXX_COMPILER CXX_FLAGS EXE_LINKER_FLAGS
#
# The consumers are compiled with the build's own compiler and flags, so that
# they also link against a library built with sanitizers; lintian looks only at
# packages of a build without them, which is what is shipped.
set -euo pipefail
source=$1 build=$2 work=$3 version=$4 window=$5 libdir=$6 icu=$7
cxx=$8 cxx_flags=$9 linker_flags=${10}
tests=$source/tests/package

fail() { echo "deb-test: $*" >&2; exit 1; }
quiet() {
  local log="$work/last.log"
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

rm -rf "$work"
mkdir -p "$work"
quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work"
arch=$(dpkg --print-architecture)
programs=$work/kirlat_${version}_$arch.deb
dev=$work/libkirlat-dev_${version}_$arch.deb
for deb in "$programs" "$dev"; do
  [ -f "$deb" ] || fail "not made: $(basename "$deb"); made: $(cd "$work" && echo *.deb)"
done
[ "$(find "$work" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] ||
  fail "expected two packages, made: $(cd "$work" && echo *.deb)"

# --- Control fields.
field() { dpkg-deb --field "$1" "$2"; }
for deb in "$programs" "$dev"; do
  name=$(basename "$deb")
  [ "$(field "$deb" Version)" = "$version" ] || fail "$name: Version is '$(field "$deb" Version)'"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$name: Architecture is '$(field "$deb" Architecture)'"
  [ -n "$(field "$deb" Maintainer)" ] || fail "$name: no Maintainer"
done
[ "$(field "$programs" Package)" = kirlat ] || fail "Package is '$(field "$programs" Package)'"
[ "$(field "$dev" Package)" = libkirlat-dev ] || fail "Package is '$(field "$dev" Package)'"
[ "$(field "$programs" Section)" = utils ] || fail "kirlat: Section is '$(field "$programs" Section)'"
[ "$(field "$dev" Section)" = libdevel ] || fail "libkirlat-dev: Section is '$(field "$dev" Section)'"
# Each package has a synopsis of its own.
[ "$(field "$programs" Description | head -n 1)" != "$(field "$dev" Description | head -n 1)" ] ||
  fail "both packages have the synopsis '$(field "$dev" Description | head -n 1)'"

depends=$(field "$programs" Depends)
required=(libc6 'libstdc\+\+6')
# A build with built-in Unicode tables (-DKIRLAT_ICU=OFF) must not need ICU.
if [ "$icu" = ON ]; then
  required+=('libicu[0-9]+')
elif grep -Eq "(^|, )libicu" <<<"$depends"; then
  fail "a build without ICU depends on it: $depends"
fi
[ "$window" = ON ] && required+=(libqt6widgets6 libqt6gui6 libqt6core6)
for dep in "${required[@]}"; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "kirlat: Depends lacks $dep: $depends"
done
if [ "$window" = ON ]; then
  for recommended in qt6-qpa-plugins qt6-translations-l10n; do
    grep -Eq "(^|, )$recommended( |,|$)" <<<"$(field "$programs" Recommends)" ||
      fail "kirlat: Recommends lacks $recommended"
  done
fi
# The static library's users link ICU, which its CMake package finds with
# find_dependency(ICU) and its pkg-config file names: ICU's development files.
dev_depends=$(field "$dev" Depends 2>/dev/null || true)
if [ "$icu" = ON ]; then
  grep -Eq "(^|, )libicu-dev( |,|$)" <<<"$dev_depends" || fail "libkirlat-dev: Depends lacks libicu-dev: '$dev_depends'"
elif grep -q libicu <<<"$dev_depends"; then
  fail "libkirlat-dev: a build without ICU depends on it: $dev_depends"
fi

# --- Files: each package holds its own, and no file is in both.
root=$work/root
dpkg-deb -x "$programs" "$root"
dpkg-deb -x "$dev" "$root"
usr=$root/usr
files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort; }
files "$programs" >"$work/programs.files"
files "$dev" >"$work/dev.files"
both=$(comm -12 "$work/programs.files" "$work/dev.files")
[ -z "$both" ] || fail "files in both packages:"$'\n'"$both"
# The multiarch folder, where Debian has one.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
[ -z "$multiarch" ] || [ "$libdir" = "lib/$multiarch" ] ||
  fail "the library goes in usr/$libdir, not in the multiarch folder usr/lib/$multiarch"

has() {  # PACKAGE_FILE_LIST FILE...
  local list=$1
  shift
  for file in "$@"; do
    grep -qx "usr/$file" "$list" || fail "not in $(basename "$list" .files): /usr/$file"
  done
}
programs_files=(bin/kirlat-cli share/man/man1/kirlat-cli.1.gz
  bin/kirlat-rename share/man/man1/kirlat-rename.1.gz
  share/doc/kirlat/copyright share/doc/kirlat/changelog.gz)
if [ "$window" = ON ]; then
  programs_files+=(bin/kirlat share/man/man1/kirlat.1.gz
    share/applications/io.github.kirlat.Kirlat.desktop
    share/metainfo/io.github.kirlat.Kirlat.metainfo.xml
    share/icons/hicolor/scalable/apps/io.github.kirlat.Kirlat.svg
    share/icons/hicolor/48x48/apps/io.github.kirlat.Kirlat.png
    share/icons/hicolor/256x256/apps/io.github.kirlat.Kirlat.png)
fi
has "$work/programs.files" "${programs_files[@]}"
has "$work/dev.files" include/kirlat/kirlat.h include/kirlat/version.h \
  "$libdir/libkirlat.a" "$libdir/pkgconfig/kirlat.pc" \
  "$libdir/cmake/kirlat/kirlatConfig.cmake" "$libdir/cmake/kirlat/kirlatConfigVersion.cmake" \
  "$libdir/cmake/kirlat/kirlatTargets.cmake" \
  share/doc/libkirlat-dev/copyright share/doc/libkirlat-dev/changelog.gz
if grep -E '^usr/(include|lib)/' "$work/programs.files" | grep -v '^usr/lib/debug'; then
  fail "the programs' package holds the library's files"
fi
if [ "$window" = ON ]; then
  for size in 48 256; do
    file "$usr/share/icons/hicolor/${size}x$size/apps/io.github.kirlat.Kirlat.png" |
      grep -q "PNG image data, $size x $size," || fail "the ${size}x$size icon is not a $size px PNG"
  done
fi
for page in "$usr"/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$page is not valid gzip"
done

# --- The documentation of each package: the licence in Debian's
# machine-readable copyright file, made from LICENSE, and the history in
# Debian's changelog format, one entry per version of CHANGELOG.md from this
# one down (the Unreleased section standing for this version until it has one).
expected_versions=$(sed -n 's/^## \([0-9][0-9.]*\) - [0-9-]*$/\1/p' "$source/CHANGELOG.md" |
  sed -n "/^$version\$/,\$p")
if [ -z "$expected_versions" ]; then
  grep -q '^## Unreleased' "$source/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
  expected_versions=$(printf '%s\n' "$version"
    sed -n 's/^## \([0-9][0-9.]*\) - [0-9-]*$/\1/p' "$source/CHANGELOG.md")
fi
for doc in "$usr/share/doc/kirlat" "$usr/share/doc/libkirlat-dev"; do
  quiet /usr/bin/python3 "$tests/check-copyright.py" "$doc/copyright" "$source/LICENSE"
  zcat "$doc/changelog.gz" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = kirlat ] ||
    fail "$doc/changelog.gz: not a Debian changelog of kirlat"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "$doc/changelog.gz: its latest version is not $version"
  # Each entry's version (-S with --all would give only the newest).
  versions=$(dpkg-parsechangelog -l "$work/changelog" --format rfc822 --all | sed -n 's/^Version: //p')
  [ "$versions" = "$expected_versions" ] ||
    fail "$doc/changelog.gz has the versions"$'\n'"$versions"$'\n'"CHANGELOG.md has"$'\n'"$expected_versions"
done

# --- lintian: no error and no warning. A kept tag is overridden in the
# package, each override after a comment that gives the reason.
if [[ $cxx_flags != *-fsanitize=* ]]; then
  quiet lintian --fail-on error,warning "$programs" "$dev"
fi
for overrides in "$usr"/share/lintian/overrides/*; do
  [ -e "$overrides" ] || continue
  awk -v file="$overrides" '
    /^#/ { reason = 1; next }
    /^[[:space:]]*$/ { next }
    !reason { print file ": override without a reason: " $0; bad = 1 }
    END { exit bad }' "$overrides" >&2 || fail "an override without a reason"
done

# --- The metainfo with the desktop entry it launches, as software centres
# read them; one release per version, as in the changelog.
if [ "$window" = ON ]; then
  quiet appstreamcli validate-tree --no-net --strict "$root"
  metainfo=$usr/share/metainfo/io.github.kirlat.Kirlat.metainfo.xml
  releases=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")
  [ "$releases" = "$expected_versions" ] ||
    fail "the metainfo has the releases"$'\n'"$releases"$'\n'"CHANGELOG.md has"$'\n'"$expected_versions"
  # The desktop's search finds the program by English and Russian words,
  # whatever the desktop's language.
  desktop=$usr/share/applications/io.github.kirlat.Kirlat.desktop
  for key in 'Keywords' 'Keywords\[ru\]'; do
    keywords=$(sed -n "s/^$key=//p" "$desktop")
    for word in translit transliteration latin транслит транслитерация латиница; do
      grep -q "\(^\|;\)$word;" <<<"$keywords" || fail "${key//\\/}= lacks $word: $keywords"
      grep -q "<keyword>$word</keyword>" "$metainfo" || fail "the metainfo lacks the keyword $word"
      grep -q "<keyword xml:lang=\"ru\">$word</keyword>" "$metainfo" ||
        fail "the metainfo lacks the Russian keyword $word"
    done
  done
  grep -qx 'StartupWMClass=kirlat' "$desktop" || fail "no StartupWMClass=kirlat in $desktop"
fi

# --- apt would install them: their dependencies resolve on this system.
if command -v apt-get >/dev/null; then
  quiet apt-get install --simulate --no-install-recommends "$programs" "$dev"
fi

# Installed programs must not look for libraries in the build tree.
for program in "$usr"/bin/*; do
  if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$program keeps a run path into the build tree"
  fi
done

# --- The unpacked filter, on samples of each everyday use. The library may
# be shared: it is then loaded from the unpacked root.
export LD_LIBRARY_PATH=$usr/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cli=$usr/bin/kirlat-cli
expect() {
  local name=$1 expected=$2 actual
  shift 2
  actual=$("$@") || fail "$name: exited with $?"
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

# --- Programs outside the project, built against the unpacked library.
# CMake: find_package(kirlat) finds it in the root and nowhere else.
quiet cmake -S "$tests/consumer" -B "$work/cmake-consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DKIRLAT_MAJOR="${version%%.*}" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$linker_flags"
found=$(sed -n 's/^kirlat_DIR:PATH=//p' "$work/cmake-consumer/CMakeCache.txt")
[ "$found" = "$usr/$libdir/cmake/kirlat" ] || fail "CMake found kirlat in '$found', not in the package"
quiet cmake --build "$work/cmake-consumer"
expect "the CMake consumer" "$(printf 'privet, mir!\n%s' "$version")" "$work/cmake-consumer/consumer"

# A plain Makefile with pkg-config, and a shared object that links the static
# library (position-independent code, or the link fails).
export PKG_CONFIG_PATH=$usr/$libdir/pkgconfig
[ "$(pkg-config --modversion kirlat)" = "$version" ] || fail "pkg-config kirlat: version '$(pkg-config --modversion kirlat)'"
[ "$(pkg-config --variable=libdir kirlat | xargs realpath)" = "$(realpath "$usr/$libdir")" ] ||
  fail "pkg-config kirlat: libdir is $(pkg-config --variable=libdir kirlat)"
cp -r "$tests/makefile-consumer" "$work/make-consumer"
CXX=$cxx CXXFLAGS="-O2 $cxx_flags" LDFLAGS=$linker_flags quiet make -C "$work/make-consumer"
expect "the Makefile consumer" "$(printf 'vojna_i_mir\n%s' "$version")" \
  "$work/make-consumer/consumer" "Война и мир"
expect "the shared object" "$(printf 'dom\nyug_i_sever')" "$work/make-consumer/plugin-user" Дом "Юг и Север"
# The library is inside the shared object: nothing of it is left for the
# loader to find elsewhere.
if nm -uC "$work/make-consumer/libslug.so" | grep 'kirlat::'; then
  fail "libslug.so leaves the library's functions above undefined"
fi
if readelf -d "$work/make-consumer/libslug.so" | grep NEEDED | grep -q kirlat; then
  fail "libslug.so loads a kirlat library instead of holding it"
fi

echo "deb-test: $(basename "$programs") and $(basename "$dev") have their fields and files," \
  "lintian finds nothing, and kirlat-cli, kirlat-rename and three consumers of the library work"
