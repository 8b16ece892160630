// The choice of a block kernel, once, by what the processor has and what
// KIRLAT_KERNEL asks for.
#include "kernel.h"

#include <atomic>
#include <cstdlib>
#include <string>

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

// The kernel a converter uses, and a note on what KIRLAT_KERNEL asked for
// when that is not the kernel taken (for the program to say; the library
// prints nothing).
struct Choice {
  const Kernel* kernel;
  std::string note;
};

// Why the kernel `name` was not taken, and what was instead.
std::string note_on(std::string_view name, bool known, const Kernel& best) {
  std::string note = "KIRLAT_KERNEL=" + std::string(name);
  if (known) {
    note += ": this processor lacks it";
  } else {
    note += ": no such kernel (there are:";
    for (const Kernel& kernel : kKernels)
      note += " " + std::string(kernel.name);
    note += ")";
  }
  return note + "; using " + std::string(best.name);
}

// The kernel KIRLAT_KERNEL names, if this processor has it; otherwise the
// fastest, with a note when the variable asked for another. (A WebAssembly
// module has no environment to choose by: it takes the fastest, SIMD128 where
// it was built with it. Tests force a kernel with use_stream_kernel().)
Choice choose() {
  const Kernel& best = fastest();
#if defined(__EMSCRIPTEN__)
  return {&best, {}};
#else
  const char* asked = std::getenv("KIRLAT_KERNEL");
  if (asked == nullptr || *asked == '\0')
    return {&best, {}};
  const std::string_view name = asked;
  bool known = false;
  for (const Kernel& kernel : kKernels) {
    if (kernel.name == name) {
      if (kernel.available())
        return {&kernel, {}};
      known = true;
    }
  }
  return {&best, note_on(name, known, best)};
#endif
}

const Choice& choice() {
  static const Choice chosen = choose();
  return chosen;
}

std::atomic<const Kernel*> forced{nullptr};

}  // namespace

std::span<const Kernel> kernels() {
  return kKernels;
}

const Kernel& stream_kernel() {
  if (const Kernel* kernel = forced.load(std::memory_order_relaxed))
    return *kernel;
  return *choice().kernel;
}

std::string_view kernel_note() {
  return choice().note;
}

void use_stream_kernel(const Kernel& kernel) {
  forced.store(&kernel, std::memory_order_relaxed);
}

}  // namespace kirlat::detail
