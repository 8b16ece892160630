# Installation: the library with its header and CMake package, the desktop
# entry, icons, AppStream metainfo and manual page, the Windows runtime, the
# Debian package (cpack -G DEB) and the Windows zip and installer (cpack on a
# Windows build). The programs install themselves in their own folders; this
# file is included after them.
include(CMakePackageConfigHelpers)

# One reverse-DNS id names the desktop entry, the metainfo and the icon.
set(KIRLAT_APP_ID io.github.kirlat.Kirlat)
set(KIRLAT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kirlat)
set(kirlat_data ${PROJECT_SOURCE_DIR}/data)
set(kirlat_data_out ${PROJECT_BINARY_DIR}/data)

# --- The library and its CMake package: find_package(kirlat) then link
# kirlat::romanizer. What only a developer needs is in the component "devel",
# which the Windows packages leave out.
install(TARGETS romanizer EXPORT kirlatTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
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
# shared one keeps it to itself, and a build without ICU has none.
get_target_property(kirlat_library_type romanizer TYPE)
if(KIRLAT_ICU AND kirlat_library_type STREQUAL "STATIC_LIBRARY")
  set(KIRLAT_NEEDS_ICU ON)
else()
  set(KIRLAT_NEEDS_ICU OFF)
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

# --- Desktop integration (freedesktop.org systems): menu entry, icon, metainfo.
configure_file(${kirlat_data}/${KIRLAT_APP_ID}.metainfo.xml.in
  ${kirlat_data_out}/${KIRLAT_APP_ID}.metainfo.xml @ONLY)
configure_file(${kirlat_data}/kirlat-cli.1.in ${kirlat_data_out}/kirlat-cli.1 @ONLY)
configure_file(${kirlat_data}/kirlat-rename.1.in ${kirlat_data_out}/kirlat-rename.1 @ONLY)

if(UNIX AND NOT APPLE)
  if(TARGET kirlat)
    install(FILES ${kirlat_data}/${KIRLAT_APP_ID}.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${kirlat_data_out}/${KIRLAT_APP_ID}.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
  find_program(KIRLAT_GZIP gzip)
  if(KIRLAT_GZIP)
    add_custom_command(OUTPUT ${kirlat_data_out}/kirlat-cli.1.gz
      COMMAND ${KIRLAT_GZIP} -9 -n -f -k kirlat-cli.1
      DEPENDS ${kirlat_data_out}/kirlat-cli.1
      WORKING_DIRECTORY ${kirlat_data_out}
      VERBATIM)
    add_custom_command(OUTPUT ${kirlat_data_out}/kirlat-rename.1.gz
      COMMAND ${KIRLAT_GZIP} -9 -n -f -k kirlat-rename.1
      DEPENDS ${kirlat_data_out}/kirlat-rename.1
      WORKING_DIRECTORY ${kirlat_data_out}
      VERBATIM)
    add_custom_target(kirlat-man ALL
      DEPENDS ${kirlat_data_out}/kirlat-cli.1.gz ${kirlat_data_out}/kirlat-rename.1.gz)
    install(FILES ${kirlat_data_out}/kirlat-cli.1.gz ${kirlat_data_out}/kirlat-rename.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${kirlat_data_out}/kirlat-cli.1 ${kirlat_data_out}/kirlat-rename.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# --- The licence, installed with the documentation. Debian asks for it in a
# machine-readable copyright file (DEP-5) at /usr/share/doc/PACKAGE/copyright,
# made here from LICENSE so that the two cannot differ.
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
Source: ${PROJECT_HOMEPAGE_URL}

Files: *
Copyright: ${kirlat_copyright}
License: MIT

License: MIT
 ${kirlat_license}
")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${kirlat_data_out}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# --- Windows: kirlat-cli's manifest, and the DLLs the programs need beside
# them in the installed bin folder (none in a static build).
if(WIN32)
  # The manifest makes UTF-8 the process code page (Windows 10 1903 and later),
  # so that command-line arguments and file names keep their Cyrillic letters.
  # MSVC's linker merges a .manifest source into the one it writes; MinGW
  # takes it as a resource (type 24, RT_MANIFEST; id 1, for a program).
  if(MSVC)
    target_sources(kirlat-cli PRIVATE ${kirlat_data}/windows/kirlat-cli.manifest)
  else()
    file(WRITE ${kirlat_data_out}/kirlat-cli.rc
      "1 24 \"${kirlat_data}/windows/kirlat-cli.manifest\"\n")
    target_sources(kirlat-cli PRIVATE ${kirlat_data_out}/kirlat-cli.rc)
  endif()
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

# --- Packages. `cpack -G DEB` makes a Debian package of the whole installation.
set(CPACK_PACKAGE_NAME kirlat)
set(CPACK_PACKAGE_VENDOR "The KIRLAT developers")
set(CPACK_PACKAGE_CONTACT "The KIRLAT developers <kirlat@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrites Russian text in lower-case Latin letters")
set(CPACK_PACKAGE_DESCRIPTION "\
KIRLAT turns Russian text into plain lower-case Latin letters, for file names,
logins and other places that accept only ASCII. The package holds the desktop
program, the kirlat-cli filter for files and pipes (UTF-8 or Windows-1251 input),
the kirlat-rename renamer for file names (it never replaces a file, and can undo)
and the C++ library with its CMake package. The letter table is fixed, so the
same text always gives the same result.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_INSTALL_DIRECTORY KIRLAT)
set(CPACK_PACKAGE_EXECUTABLES kirlat KIRLAT)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/")
if(WIN32)
  # The portable zip and the installer: the programs, the README and the
  # licence, without the library (component "devel"). The installer's script
  # is data/windows/NSIS.template.in: a per-user install without administrator
  # rights, which CPack's own template does not do.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};kirlat;Unspecified;/")
  set(CPACK_MODULE_PATH ${kirlat_data}/windows)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_NSIS_MUI_ICON ${kirlat_data}/windows/kirlat.ico)
  set(CPACK_NSIS_DISPLAY_NAME KIRLAT)
  set(CPACK_NSIS_PACKAGE_NAME KIRLAT)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: computed by dpkg-shlibdeps from the programs and libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shared libkirlat gets a shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
if(TARGET kirlat)
  # Qt's platform plugins, without which the window cannot open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-qpa-plugins)
endif()
include(CPack)
