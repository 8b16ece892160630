# Cross-compiling for 64-bit Windows with MinGW-w64 on Linux (Debian:
# g++-mingw-w64-x86-64). The POSIX thread model gives std::thread and
# std::mutex. Programs built this way run under Wine; the compiler's DLLs are
# in KIRLAT_MINGW_DLL_DIRS (add them to WINEPATH).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-posix ${triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-posix ${triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres REQUIRED)

# Headers and libraries of the target come only from the MinGW root and from
# KIRLAT_MINGW_PREFIX, a list of prefixes with Windows builds of ICU (and of
# GoogleTest for the tests), never from the host's /usr; programs run on the
# build machine come from the host.
set(KIRLAT_MINGW_PREFIX "" CACHE STRING "Prefixes holding Windows builds of ICU and GoogleTest")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIRLAT_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KIRLAT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tells file(GET_RUNTIME_DEPENDENCIES) how to read the DLLs a program imports.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
find_program(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND NAMES ${triple}-objdump REQUIRED)

# Where libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll are.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE libwinpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(libstdcxx_dir ${libstdcxx} DIRECTORY)
get_filename_component(libwinpthread_dir ${libwinpthread} DIRECTORY)
set(KIRLAT_MINGW_DLL_DIRS ${libstdcxx_dir} ${libwinpthread_dir})

# Test programs run under Wine, when it is there.
find_program(KIRLAT_WINE wine)
if(KIRLAT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KIRLAT_WINE})
endif()
