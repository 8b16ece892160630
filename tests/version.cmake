# Every artefact says the project's version (project() in the top
# CMakeLists.txt), the one place where it is written: the programs' --version,
# the npm package, the changelog's newest release, and kirlat-cli's Windows
# manifest, which takes it from the build.
#   cmake -DVERSION=X.Y.Z -DSOURCE=<source dir> "-DPROGRAMS=<program;...>" -P version.cmake
set(failures "")

file(READ ${SOURCE}/packages/kirlat/package.json package)
string(JSON npm_version GET "${package}" version)
if(NOT npm_version STREQUAL VERSION)
  string(APPEND failures "packages/kirlat/package.json says ${npm_version}\n")
endif()

file(STRINGS ${SOURCE}/CHANGELOG.md releases REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ - ")
list(GET releases 0 newest)
if(NOT newest MATCHES "^## ${VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  string(APPEND failures "the changelog's newest release is '${newest}'\n")
endif()

file(READ ${SOURCE}/data/windows/kirlat-cli.manifest manifest)
if(NOT manifest MATCHES "version=\"@KIRLAT_VERSION_QUAD@\"")
  string(APPEND failures "data/windows/kirlat-cli.manifest has a version of its own\n")
endif()

foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${program} --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX MATCH "^[^\n]*" first_line "${out}")
  if(NOT rc EQUAL 0 OR NOT first_line MATCHES " ${VERSION}$")
    string(APPEND failures "${program} --version: '${first_line}' (exit ${rc})\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "not version ${VERSION}:\n${failures}")
endif()
