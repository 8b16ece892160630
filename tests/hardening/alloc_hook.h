// Simulated lack of memory for the tests: a program linked with alloc_hook.cpp
// has its own operator new, which can be told to fail. ICU's allocations can
// be made to fail as well.
#pragma once

#include <cstddef>

namespace kirlat::test {

struct AllocationFailure {
  // The allocation to fail, counted from 0 among those of at least `min_size`
  // bytes after arming.
  std::size_t nth = 0;
  std::size_t min_size = 0;
  // Whether every later allocation (of at least min_size) fails too, as when
  // memory has run out, or only the nth, as when a large request is refused.
  bool persistent = false;
};

// Arms the failure for operator new (every form of it).
void fail_allocation(AllocationFailure failure);
// Disarms it; returns whether an allocation failed since arming.
bool stop_failing();
// The allocations counted (those of at least min_size bytes) since arming.
std::size_t counted_allocations();

// Requests of more than `bytes` through operator new fail while it lives, as
// when a large request is refused; smaller ones go through. (Toolkits that
// allocate with malloc or their own heap are not limited.)
class LargeAllocationsFail {
public:
  explicit LargeAllocationsFail(std::size_t bytes) {
    fail_allocation({.nth = 0, .min_size = bytes + 1, .persistent = true});
  }
  ~LargeAllocationsFail() { stop_failing(); }
  LargeAllocationsFail(const LargeAllocationsFail&) = delete;
  LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;
};

// Makes every allocation ICU makes from now on fail (or succeed again); in
// builds with ICU.
void fail_icu_allocations(bool fail);

}  // namespace kirlat::test
