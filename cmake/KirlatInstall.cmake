# Installation: the library with its header, CMake package and pkg-config
# file, the desktop entry, icons, AppStream metainfo and manual pages, the
# Windows runtime, the Debian packages (cpack -G DEB: `kirlat` with the
# programs, `libkirlat-dev` with the library) and the Windows zip and installer
# (cpack on a Windows build). The programs install themselves in their own
# folders, in the component "Unspecified"; this file is included after them.
include(CMakePackageConfigHelpers)

# One reverse-DNS id names the desktop entry, the metainfo and the icon.
set(KIRLAT_APP_ID io.github.kirlat.Kirlat)
set(KIRLAT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kirlat)
set(kirlat_data ${PROJECT_SOURCE_DIR}/data)
set(kirlat_data_out ${PROJECT_BINARY_DIR}/data)
# The package that holds what only a developer needs (component "devel").
set(KIRLAT_DEV_PACKAGE libkirlat-dev)
set(CPACK_PACKAGE_NAME kirlat)
# The maintainer named in the Debian packages and their changelog: whoever
# builds them, from DEBFULLNAME and DEBEMAIL as Debian's own tools take it.
# Without them, the project, which has no mail address to give: the changelog
# then has an empty one ("<>", which dpkg-parsechangelog reads), and the
# packages carry lintian overrides that say so (data/lintian-overrides.in).
if(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(KIRLAT_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  set(KIRLAT_CHANGELOG_MAINTAINER ${KIRLAT_MAINTAINER})
  set(KIRLAT_MAINTAINER_ADDRESS ON)
else()
  set(KIRLAT_MAINTAINER "The KIRLAT developers")
  set(KIRLAT_CHANGELOG_MAINTAINER "${KIRLAT_MAINTAINER} <>")
  set(KIRLAT_MAINTAINER_ADDRESS OFF)
endif()

# --- The library: find_package(kirlat) then link kirlat::romanizer, or
# `pkg-config kirlat`. What only a developer needs is in the component
# "devel", which the Windows packages leave out. The static library is
# position-independent, so that it can be linked into shared objects too.
install(TARGETS romanizer EXPORT kirlatTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT devel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/romanizer/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT devel
  FILES_MATCHING PATTERN "*.h")
install(FILES ${KIRLAT_GENERATED_INCLUDE_DIR}/kirlat/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kirlat
  COMPONENT devel)
install(EXPORT kirlatTargets
  NAMESPACE kirlat::
  FILE kirlatTargets.cmake
  DESTINATION ${KIRLAT_CMAKE_DIR}
  COMPONENT devel)

# A static library carries its ICU link on to the program that uses it; a
# shared one keeps it to itself, and a build without ICU has none. The static
# library's users then need ICU's development files (libicu-dev on Debian):
# its libicuuc.so link for the linker, and its CMake and pkg-config data.
get_target_property(kirlat_library_type romanizer TYPE)
if(KIRLAT_ICU AND kirlat_library_type STREQUAL "STATIC_LIBRARY")
  set(KIRLAT_NEEDS_ICU ON)
  set(KIRLAT_PC_REQUIRES "Requires: icu-uc")
else()
  set(KIRLAT_NEEDS_ICU OFF)
  set(KIRLAT_PC_REQUIRES "")
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kirlatConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kirlatConfig.cmake
  INSTALL_DESTINATION ${KIRLAT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kirlatConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/kirlatConfig.cmake
  ${PROJECT_BINARY_DIR}/kirlatConfigVersion.cmake
  DESTINATION ${KIRLAT_CMAKE_DIR}
  COMPONENT devel)

# kirlat.pc names its folders from its own place (${pcfiledir}), so that the
# same file serves in /usr, in /usr/local and in a package's staging folder.
file(RELATIVE_PATH KIRLAT_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kirlat.pc.in ${PROJECT_BINARY_DIR}/kirlat.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kirlat.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT devel)

# --- Desktop integration (freedesktop.org systems): menu entry, icon,
# metainfo, manual pages, and the release history in the metainfo and in
# Debian's changelog, made from CHANGELOG.md at build time.
if(UNIX AND NOT APPLE AND NOT EMSCRIPTEN)
  set(kirlat_freedesktop ON)
else()
  set(kirlat_freedesktop OFF)
endif()
if(kirlat_freedesktop)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(kirlat_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set(kirlat_changelog_py ${PROJECT_SOURCE_DIR}/cmake/changelog.py)
  set(kirlat_metainfo ${kirlat_data_out}/${KIRLAT_APP_ID}.metainfo.xml)
  add_custom_command(OUTPUT ${kirlat_metainfo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kirlat_data_out}
    COMMAND Python3::Interpreter ${kirlat_changelog_py} metainfo ${kirlat_changelog}
      ${PROJECT_VERSION} ${kirlat_data}/${KIRLAT_APP_ID}.metainfo.xml.in ${kirlat_metainfo}
    DEPENDS ${kirlat_changelog} ${kirlat_changelog_py} ${kirlat_data}/${KIRLAT_APP_ID}.metainfo.xml.in
    VERBATIM)
  add_custom_command(OUTPUT ${kirlat_data_out}/changelog.gz
    COMMAND Python3::Interpreter ${kirlat_changelog_py} debian ${kirlat_changelog}
      ${PROJECT_VERSION} ${CPACK_PACKAGE_NAME} "${KIRLAT_CHANGELOG_MAINTAINER}" changelog
    COMMAND gzip -9 -n -f changelog
    DEPENDS ${kirlat_changelog} ${kirlat_changelog_py}
    WORKING_DIRECTORY ${kirlat_data_out}
    VERBATIM)

  if(TARGET kirlat)
    install(FILES ${kirlat_data}/${KIRLAT_APP_ID}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${kirlat_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${kirlat_data}/icons/kirlat.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
      RENAME ${KIRLAT_APP_ID}.svg)
    foreach(size 48 256)
      install(FILES ${kirlat_data}/icons/kirlat-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${KIRLAT_APP_ID}.png)
    endforeach()
  endif()

  # Manual pages are installed compressed, as Debian's policy asks.
  set(kirlat_man_pages kirlat-cli kirlat-rename)
  if(TARGET kirlat)
    list(APPEND kirlat_man_pages kirlat)
  endif()
  set(kirlat_generated ${kirlat_metainfo} ${kirlat_data_out}/changelog.gz)
  foreach(page IN LISTS kirlat_man_pages)
    configure_file(${kirlat_data}/${page}.1.in ${kirlat_data_out}/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${kirlat_data_out}/${page}.1.gz
      COMMAND gzip -9 -n -f -k ${page}.1
      DEPENDS ${kirlat_data_out}/${page}.1
      WORKING_DIRECTORY ${kirlat_data_out}
      VERBATIM)
    list(APPEND kirlat_generated ${kirlat_data_out}/${page}.1.gz)
    install(FILES ${kirlat_data_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(kirlat-data ALL DEPENDS ${kirlat_generated})
endif()

# --- The licence and the history, installed with each Debian package's
# documentation. Debian asks for the licence in a machine-readable copyright
# file (DEP-5) at /usr/share/doc/PACKAGE/copyright, made here from LICENSE so
# that the two cannot differ, and for the history in Debian's changelog format
# at /usr/share/doc/PACKAGE/changelog.gz.
if(NOT WIN32)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE kirlat_license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" kirlat_copyright "${kirlat_license}")
  set(kirlat_copyright ${CMAKE_MATCH_1})
  string(FIND "${kirlat_license}" "Permission is hereby granted" kirlat_start)
  string(SUBSTRING "${kirlat_license}" ${kirlat_start} -1 kirlat_license)
  string(STRIP "${kirlat_license}" kirlat_license)
  # DEP-5 continuation lines: each line indented by a space, an empty one as " .".
  string(REPLACE "\n\n" "\n.\n" kirlat_license "${kirlat_license}")
  string(REPLACE "\n" "\n " kirlat_license "${kirlat_license}")
  file(WRITE ${kirlat_data_out}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KIRLAT

Files: *
Copyright: ${kirlat_copyright}
License: MIT

License: MIT
 ${kirlat_license}
")
  set(kirlat_docs ${kirlat_data_out}/copyright)
  if(kirlat_freedesktop)
    list(APPEND kirlat_docs ${kirlat_data_out}/changelog.gz)
  endif()
  install(FILES ${kirlat_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kirlat)
  install(FILES ${kirlat_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KIRLAT_DEV_PACKAGE}
    COMPONENT devel)
  if(kirlat_freedesktop AND NOT KIRLAT_MAINTAINER_ADDRESS)
    foreach(package kirlat ${KIRLAT_DEV_PACKAGE})
      set(KIRLAT_PACKAGE ${package})
      configure_file(${kirlat_data}/lintian-overrides.in ${kirlat_data_out}/lintian/${package} @ONLY)
    endforeach()
    install(FILES ${kirlat_data_out}/lintian/kirlat DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
    install(FILES ${kirlat_data_out}/lintian/${KIRLAT_DEV_PACKAGE}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      COMPONENT devel)
  endif()
endif()

# --- Windows: the console programs' icon, version information and
# manifest, and the DLLs the programs need beside them in the installed bin
# folder (none in a static build).
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/KirlatWindowsResources.cmake)
  # kirlat-cli's manifest makes UTF-8 the process code page (Windows 10 1903
  # and later), so that command-line arguments and file names keep their
  # Cyrillic letters. Its version is the project's.
  set(KIRLAT_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  configure_file(${kirlat_data}/windows/kirlat-cli.manifest ${kirlat_data_out}/kirlat-cli.manifest
    @ONLY)
  kirlat_windows_resources(kirlat-cli "KIRLAT filter: Russian text in lower-case Latin letters"
    MANIFEST ${kirlat_data_out}/kirlat-cli.manifest)
  kirlat_windows_resources(kirlat-rename "KIRLAT renamer: file names in lower-case Latin letters")
  # ICU's DLLs and the compiler's runtime: everything the installed programs
  # load that is not part of Windows. MinGW keeps its DLLs beside the compiler
  # (MSYS2) or where the cross toolchain file says; MSVC's runtime comes from
  # its redistributables. KIRLAT_EXTRA_DLL_DIRS names more folders to look in.
  get_filename_component(kirlat_compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
  set(kirlat_dll_dirs ${kirlat_compiler_dir} ${KIRLAT_MINGW_DLL_DIRS})
  if(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    include(InstallRequiredSystemLibraries)
  endif()
  foreach(dir IN ITEMS ${ICU_INCLUDE_DIR}/../bin ${ICU_INCLUDE_DIR}/../bin64)
    if(IS_DIRECTORY ${dir})
      get_filename_component(dir ${dir} ABSOLUTE)
      list(APPEND kirlat_dll_dirs ${dir})
    endif()
  endforeach()
  set(KIRLAT_EXTRA_DLL_DIRS "" CACHE STRING "More folders with DLLs to install beside the programs")
  list(APPEND kirlat_dll_dirs ${KIRLAT_EXTRA_DLL_DIRS})
  set(kirlat_programs $<TARGET_FILE:kirlat-cli>)
  if(TARGET kirlat_win32)
    list(APPEND kirlat_programs $<TARGET_FILE:kirlat_win32>)
  endif()
  if(kirlat_library_type STREQUAL "SHARED_LIBRARY")
    set(kirlat_libraries $<TARGET_FILE:romanizer>)
  endif()
  # The DLLs that come with Windows itself (the test of the packages checks
  # the programs against the same list).
  file(STRINGS ${kirlat_data}/windows/system-dlls.txt kirlat_system_dlls REGEX "^[^#]")
  install(CODE "
    set(kirlat_system_dlls \"${kirlat_system_dlls}\")
    set(kirlat_programs \"${kirlat_programs}\")
    set(kirlat_libraries \"${kirlat_libraries}\")
    set(kirlat_dll_dirs \"${kirlat_dll_dirs}\")
    set(kirlat_bindir \"${CMAKE_INSTALL_BINDIR}\")
    ")
  install(CODE [[
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES ${kirlat_programs}
      LIBRARIES ${kirlat_libraries}
      DIRECTORIES ${kirlat_dll_dirs}
      RESOLVED_DEPENDENCIES_VAR kirlat_dlls
      UNRESOLVED_DEPENDENCIES_VAR kirlat_missing
      PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^(lib)?kirlat"
      POST_EXCLUDE_REGEXES "[Ss]ystem32/" "[Ss]ys[Ww][Oo][Ww]64/")
    # Windows' own DLLs are found only on Windows itself, not when cross-compiling.
    string(TOLOWER "${kirlat_missing}" kirlat_missing)
    list(REMOVE_ITEM kirlat_missing ${kirlat_system_dlls})
    if(kirlat_missing)
      message(WARNING "kirlat: DLLs not found, install them beside the programs: ${kirlat_missing}")
    endif()
    file(INSTALL ${kirlat_dlls} DESTINATION "${CMAKE_INSTALL_PREFIX}/${kirlat_bindir}")
  ]])
endif()

# --- Packages. `cpack -G DEB` makes two Debian packages: `kirlat`, the
# programs (component "Unspecified"), and `libkirlat-dev`, the library
# (component "devel"). Each package says in one line what it is, and its
# extended description keeps under 80 columns, as lintian asks.
set(CPACK_PACKAGE_VENDOR "The KIRLAT developers")
set(CPACK_PACKAGE_CONTACT ${KIRLAT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrites Russian text in lower-case Latin letters")
if(NOT WIN32)
  # CPack's DEB generator puts this summary before each package's own
  # description unless it is CPack's default; each package's description
  # below starts with its own summary line instead.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
endif()
set(CPACK_PACKAGE_DESCRIPTION "\
KIRLAT turns Russian text into plain lower-case Latin letters, for file
names, logins and other places that accept only ASCII. The letter table is
fixed, so the same text always gives the same result.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY KIRLAT)
set(CPACK_PACKAGE_EXECUTABLES kirlat KIRLAT)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/")
if(WIN32)
  # The portable zip and the installer: the programs, the README and the
  # licence, without the library (component "devel"). The installer's script
  # is data/windows/NSIS.template.in: a per-user install without administrator
  # rights, which CPack's own template does not do.
  # README.txt (for Windows users, not the repository's README) and
  # LICENSE.txt, with Windows' line breaks.
  foreach(text data/windows/README.txt LICENSE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
    file(READ ${PROJECT_SOURCE_DIR}/${text} kirlat_text)
    string(REPLACE "\r\n" "\n" kirlat_text "${kirlat_text}")
    string(REPLACE "\n" "\r\n" kirlat_text "${kirlat_text}")
    get_filename_component(kirlat_name ${text} NAME_WE)
    file(WRITE ${kirlat_data_out}/windows/${kirlat_name}.txt "${kirlat_text}")
    install(FILES ${kirlat_data_out}/windows/${kirlat_name}.txt DESTINATION .)
  endforeach()
  kirlat_copyright(CPACK_KIRLAT_COPYRIGHT)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};kirlat;Unspecified;/")
  set(CPACK_MODULE_PATH ${kirlat_data}/windows)
  set(CPACK_RESOURCE_FILE_LICENSE ${kirlat_data_out}/windows/LICENSE.txt)
  set(CPACK_NSIS_MUI_ICON ${kirlat_data}/windows/kirlat.ico)
  set(CPACK_NSIS_DISPLAY_NAME KIRLAT)
  set(CPACK_NSIS_PACKAGE_NAME KIRLAT)
else()
  set(CPACK_GENERATOR TGZ)
endif()

if(NOT WIN32)
  # One Debian package per component. (On Windows the installer takes one
  # component, and must not offer the others.)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified devel)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: computed by dpkg-shlibdeps from the programs and libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shared libkirlat gets a shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME kirlat)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION utils)
if(TARGET kirlat)
  set(kirlat_programs_description "\
This package holds the desktop program kirlat, the kirlat-cli filter for
files and pipes (UTF-8 or Windows-1251 input) and the kirlat-rename renamer
for file names (it never replaces a file, and can undo).")
  # Qt's platform plugins, without which the window cannot open, and Qt's own
  # translations, for the text box's menu in the desktop's language.
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "qt6-qpa-plugins, qt6-translations-l10n")
else()
  set(kirlat_programs_description "\
This package holds the kirlat-cli filter for files and pipes (UTF-8 or
Windows-1251 input) and the kirlat-rename renamer for file names (it never
replaces a file, and can undo).")
endif()
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "rewrites Russian text in lower-case Latin letters
${CPACK_PACKAGE_DESCRIPTION}
.
${kirlat_programs_description}")

set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME ${KIRLAT_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVEL_DESCRIPTION "C++ library that rewrites Russian text in Latin letters - development files
${CPACK_PACKAGE_DESCRIPTION}
.
This package holds the static C++ library libkirlat with its header, its
CMake package (find_package(kirlat), kirlat::romanizer) and its pkg-config
file (pkg-config kirlat).")
if(KIRLAT_NEEDS_ICU)
  set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS libicu-dev)
endif()
include(CPack)
