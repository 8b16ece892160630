# What Windows shows of a program in Explorer and Settings: its icon, and
# version information with the project's version and the copyright line of
# LICENSE.

# Sets `var` to LICENSE's copyright line ("Copyright (c) YEAR HOLDERS").
function(kirlat_copyright var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE line REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
  if(NOT line)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\"")
  endif()
  set(${var} "${line}" PARENT_SCOPE)
endfunction()

# Compiles the icon and the version information into the console program
# `target` (its file name: `target`.exe), described as `description`; with
# MANIFEST FILE, that manifest too (MSVC's linker merges a .manifest source
# into the one it writes; MinGW takes it as a resource).
function(kirlat_windows_resources target description)
  cmake_parse_arguments(arg "" "MANIFEST" "" ${ARGN})
  kirlat_copyright(KIRLAT_COPYRIGHT)
  set(KIRLAT_RC_NAME ${target})
  set(KIRLAT_RC_DESCRIPTION "${description}")
  set(KIRLAT_ICON_FILE ${PROJECT_SOURCE_DIR}/data/windows/kirlat.ico)
  set(KIRLAT_RC_MANIFEST "")
  if(arg_MANIFEST AND MSVC)
    target_sources(${target} PRIVATE ${arg_MANIFEST})
  elseif(arg_MANIFEST)
    # Type 24, RT_MANIFEST; id 1, for a program.
    set(KIRLAT_RC_MANIFEST "1 24 \"${arg_MANIFEST}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
