# Cross-compiling for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# Programs built this way run under qemu-user (qemu-aarch64), which ctest uses
# as the emulator; GoogleTest comes from KIRLAT_AARCH64_PREFIX (test/aarch64
# builds it from Debian's sources).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++ REQUIRED)

set(KIRLAT_AARCH64_PREFIX "" CACHE STRING "Prefixes holding ARM64 builds of GoogleTest")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIRLAT_AARCH64_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KIRLAT_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KIRLAT_QEMU qemu-aarch64)
if(KIRLAT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KIRLAT_QEMU} -L /usr/${triple})
endif()
