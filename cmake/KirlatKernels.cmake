# KIRLAT_KERNELS: the stream converter's block kernels that a build for this
# target has (src/romanizer/kernels/), for the tests that force each in turn.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT MSVC)
  set(KIRLAT_KERNELS portable sse2 avx2 avx512)
elseif(EMSCRIPTEN)
  set(KIRLAT_KERNELS portable simd128)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$" AND NOT MSVC)
  set(KIRLAT_KERNELS portable neon)
else()
  set(KIRLAT_KERNELS portable)
endif()
