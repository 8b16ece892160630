// The choice of a block kernel, once, by what the processor has and what
// KIRLAT_KERNEL asks for.
#include "kernel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kirlat::detail {
namespace {

bool always() {
  return true;
}

#if KIRLAT_KERNELS_X86
bool has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
#endif

const Kernel kKernels[] = {
    {"portable", portable_blocks, always},
#if KIRLAT_KERNELS_X86
    {"sse2", sse2_blocks, always},  // every x86-64 processor has it
    {"avx2", avx2_blocks, has_avx2},       {"avx512", avx512_blocks, has_avx512},
#endif
#if KIRLAT_KERNELS_NEON
    {"neon", neon_blocks, always},  // every ARM64 processor has it
#endif
#if KIRLAT_KERNELS_SIMD128
    {"simd128", simd128_blocks, always},  // a module built with it runs only where it is
#endif
};

const Kernel& fastest() {
  for (auto k = std::size(kKernels); k-- > 1;) {
    if (kKernels[k].available())
      return kKernels[k];
  }
  return kKernels[0];
}

#if defined(__EMSCRIPTEN__)
// A WebAssembly module has no environment to choose by (it imports nothing of
// the kind): the fastest is SIMD128 where it was built with it, and a module
// built so runs only where SIMD128 is. Tests force a kernel with
// use_stream_kernel().
const Kernel& choose() {
  return fastest();
}
#else
void say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The kernel KIRLAT_KERNEL names, if this processor has it; otherwise the
// fastest, with a line on standard error when the variable asked for another.
const Kernel& choose() {
  const Kernel& best = fastest();
  const char* asked = std::getenv("KIRLAT_KERNEL");
  if (asked == nullptr || *asked == '\0')
    return best;
  const std::string_view name = asked;
  bool known = false;
  for (const Kernel& kernel : kKernels) {
    if (kernel.name == name) {
      if (kernel.available())
        return kernel;
      known = true;
    }
  }
  say("kirlat: KIRLAT_KERNEL=");
  say(name);
  say(known ? ": this processor lacks it" : ": no such kernel (there are:");
  if (!known) {
    for (const Kernel& kernel : kKernels) {
      say(" ");
      say(kernel.name);
    }
    say(")");
  }
  say("; using ");
  say(best.name);
  say("\n");
  return best;
}
#endif

std::atomic<const Kernel*> forced{nullptr};

}  // namespace

std::span<const Kernel> kernels() {
  return kKernels;
}

const Kernel& stream_kernel() {
  if (const Kernel* kernel = forced.load(std::memory_order_relaxed))
    return *kernel;
  static const Kernel& chosen = choose();
  return chosen;
}

void use_stream_kernel(const Kernel& kernel) {
  forced.store(&kernel, std::memory_order_relaxed);
}

}  // namespace kirlat::detail
