#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install`, then
# configures, builds and runs tests/package/consumer against that prefix alone,
# and checks that the installed headers hold the library alone: a program that
# names anything of the window's module does not compile against them.
#
#   consumer-test.sh BUILD_DIR CONSUMER_SOURCE WORK_DIR LIBDIR INCLUDEDIR \
#                    CXX_COMPILER BUILD_TYPE CXX_FLAGS EXE_LINKER_FLAGS VERSION
#
# The consumer is compiled with the build's own compiler and flags, so that it
# also links against a library built with sanitizers.
set -euo pipefail
build=$1 source=$2 work=$3 libdir=$4 includedir=$5
cxx=$6 build_type=$7 cxx_flags=$8 linker_flags=$9 version=${10}

fail() { echo "consumer-test: $*" >&2; exit 1; }
# Runs a command quietly; shows its output only when it fails.
quiet() {
  local log="$work/last.log"
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

quiet cmake --install "$build" --prefix "$prefix"
for file in "$includedir/kirlat/kirlat.h" "$includedir/kirlat/version.h" \
            "$libdir/cmake/kirlat/kirlatConfig.cmake" \
            "$libdir/cmake/kirlat/kirlatConfigVersion.cmake" \
            "$libdir/cmake/kirlat/kirlatTargets.cmake"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
ls "$prefix/$libdir"/libkirlat.* >/dev/null 2>&1 || fail "no libkirlat in $libdir"

# Nothing of the build or source tree may leak into the installed package.
root=$(cd "$source/../../.." && pwd)
if grep -rlF -e "$build" -e "$root" "$prefix/$libdir/cmake/kirlat"; then
  fail "the installed CMake package names the build or source tree"
fi

# The window's module stays in the source tree: not its header, nor any of its
# names in the installed headers (comments included), nor a declaration that a
# program could use. The probe names them all; it compiles against the build
# tree, where the module is, so that each error against the installed headers
# can only come from a missing name.
module_names=(Form Fm WorkText ConvertText)
installed=$(find "$prefix" -name 'kirlat_ru_to_en*')
[ -z "$installed" ] || fail "the window's module is installed: $installed"
if grep -rnwF "${module_names[@]/#/-e}" "$prefix/$includedir/kirlat"; then
  fail "the installed headers name the window's module"
fi
{
  echo '#include <kirlat/kirlat.h>'
  echo '#if __has_include(<kirlat/kirlat_ru_to_en.h>)'
  echo '#include <kirlat/kirlat_ru_to_en.h>'
  echo '#endif'
  printf 'using kirlat::%s;\n' romanize "${module_names[@]}"
  echo 'int main() {}'
} >"$work/uses_module.cpp"
probe() {  # INCLUDE_DIR...: compiles the probe with the build's compiler and flags
  local flags=()
  for dir in "$@"; do flags+=(-I "$dir"); done
  # shellcheck disable=SC2086  # the build's flags are a list of words
  "$cxx" -std=c++20 $cxx_flags -fsyntax-only "${flags[@]}" "$work/uses_module.cpp" \
    >"$work/probe.log" 2>&1
}
probe "$root/src/romanizer/include" "$root/src/romanizer/module" "$build/include" ||
  { cat "$work/probe.log" >&2; fail "the probe does not compile in the build tree"; }
if probe "$prefix/$includedir"; then
  fail "a program naming the window's module compiles against the installed headers"
fi
for name in "${module_names[@]}"; do
  grep -Eq "error:.*[^A-Za-z]${name}[^A-Za-z]" "$work/probe.log" ||
    { cat "$work/probe.log" >&2; fail "kirlat::$name is declared in the installed headers"; }
done
if grep -Eq "error:.*[^A-Za-z]romanize[^A-Za-z_]" "$work/probe.log"; then
  cat "$work/probe.log" >&2
  fail "kirlat::romanize is missing from the installed headers"
fi

quiet cmake -S "$source" -B "$work/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DKIRLAT_MAJOR="${version%%.*}" \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$linker_flags"
found=$(sed -n 's/^kirlat_DIR:PATH=//p' "$work/build/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/kirlat" ] || fail "found kirlat in '$found', not in the prefix"
quiet cmake --build "$work/build"

output=$("$work/build/consumer") || fail "the consumer program failed (exit $?)"
expected=$(printf 'privet, mir!\n%s' "$version")
[ "$output" = "$expected" ] || fail "the consumer printed '$output', expected '$expected'"

# A newer major version must be refused.
next_major=$((${version%%.*} + 1))
cat >"$work/major.cmake" <<CMAKE
find_package(kirlat $next_major QUIET)
if(kirlat_FOUND)
  message(FATAL_ERROR "find_package(kirlat $next_major) accepted version \${kirlat_VERSION}")
endif()
CMAKE
quiet cmake -DCMAKE_PREFIX_PATH="$prefix" -P "$work/major.cmake"
echo "consumer-test: built and ran the consumer against $prefix;" \
  "${#module_names[@]} names of the window's module are not in it"
