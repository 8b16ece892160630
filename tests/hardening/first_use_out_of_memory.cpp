// The first conversion in a program meets a lack of memory while the core sets
// itself up (its tables, ICU's normalization data). It must fail as running
// out of memory does (std::bad_alloc), or not at all, and the conversions
// after it, with memory back, must work.
//
//   first_use_out_of_memory new   each allocation through operator new fails
//                                 in turn, until a conversion meets none
//   first_use_out_of_memory icu   every allocation ICU makes fails, once
//
// A program of its own, as only the first use in a process shows this.
#include "alloc_hook.h"

#include <kirlat/kirlat.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace {

// "Yod" with its short i decomposed, so that NFC is needed.
const std::u16string kText = u"\u0418\u0306\u043E\u0434";
const std::u16string kExpected = u"jod";

enum class Outcome { ok, wrong, bad_alloc, other };

Outcome convert(std::string& what) {
  try {
    return kirlat::romanize(kText) == kExpected ? Outcome::ok : Outcome::wrong;
  } catch (const std::bad_alloc&) {
    return Outcome::bad_alloc;
  } catch (const std::exception& e) {
    what = e.what();
    return Outcome::other;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  std::string what;
  if (mode == "new") {
    for (std::size_t n = 0;; ++n) {
      kirlat::test::fail_allocation({.nth = n});
      const Outcome outcome = convert(what);
      const bool failed = kirlat::test::stop_failing();
      if (failed && outcome != Outcome::bad_alloc) {
        std::printf(
            "FAIL: allocation %zu failed, and the conversion %s%s\n", n,
            outcome == Outcome::ok ? "still succeeded" : "failed otherwise: ", what.c_str());
        return 1;
      }
      if (!failed) {
        std::printf("%zu failing allocations, then: %s\n", n,
                    outcome == Outcome::ok ? "ok" : "FAIL");
        return outcome == Outcome::ok ? 0 : 1;
      }
    }
  }
#ifdef KIRLAT_HOOK_ICU
  if (mode == "icu") {
    kirlat::test::fail_icu_allocations(true);
    const Outcome first = convert(what);
    kirlat::test::fail_icu_allocations(false);
    const Outcome second = convert(what);
    std::printf("without memory for ICU: %s; then: %s %s\n",
                first == Outcome::bad_alloc ? "std::bad_alloc"
                : first == Outcome::ok      ? "ok"
                                            : "other",
                second == Outcome::ok ? "ok" : "FAIL", what.c_str());
    // A core that sets itself up before main() meets no failure at all.
    return (first == Outcome::bad_alloc || first == Outcome::ok) && second == Outcome::ok ? 0 : 1;
  }
#endif
  std::fprintf(stderr, "usage: first_use_out_of_memory new|icu\n");
  return 2;
}
