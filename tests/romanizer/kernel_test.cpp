// The choice of the stream converter's block kernel. The stream tests run
// once for each kernel this build has (ctest sets KIRLAT_KERNEL); on a
// processor that lacks the kernel asked for, they are skipped.
#include "kernels/kernel.h"

#include <kirlat/kirlat.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kirlat {
namespace {

const detail::Kernel* asked_for() {
  const char* name = std::getenv("KIRLAT_KERNEL");
  if (name == nullptr || *name == '\0')
    return nullptr;
  for (const detail::Kernel& kernel : detail::kernels()) {
    if (kernel.name == name)
      return &kernel;
  }
  return nullptr;
}

class SkipKernelsTheProcessorLacks : public ::testing::Environment {
public:
  void SetUp() override {
    const detail::Kernel* kernel = asked_for();
    if (kernel != nullptr && !kernel->available())
      GTEST_SKIP() << "this processor lacks the " << kernel->name << " kernel";
#if defined(__EMSCRIPTEN__)
    // The library does not read the environment in a WebAssembly module.
    if (kernel != nullptr)
      detail::use_stream_kernel(*kernel);
#endif
  }
};
const auto* const kSkip = ::testing::AddGlobalTestEnvironment(new SkipKernelsTheProcessorLacks);

TEST(Kernel, TheOneAskedForOrTheFastest) {
  const detail::Kernel* kernel = asked_for();
  if (kernel == nullptr) {
    // The fastest the processor has: the last available one.
    for (const detail::Kernel& k : detail::kernels()) {
      if (k.available())
        kernel = &k;
    }
  }
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(stream_kernel(), kernel->name);
  EXPECT_EQ(detail::kernels().front().name, "portable");
}

}  // namespace
}  // namespace kirlat
