/*
 * Replaces every global operator new and delete so that a test can make chosen allocations fail.
 * fail_allocation arms a plan in shared state; each later request of at least min_size bytes takes
 * the next number from a counter, and the nth (or, when persistent, the nth and every one after
 * it) gets nullptr, which the throwing forms turn into std::bad_alloc. stop_failing disarms the
 * plan and reports whether any request failed. Memory comes from malloc, or an aligned allocator
 * for over-aligned requests, and release hands it back to the matching free. With KIRLAT_HOOK_ICU,
 * ICU's own allocator can be switched to fail on demand.
 */
#include "alloc_hook.h"

#ifdef KIRLAT_HOOK_ICU
#include <unicode/uclean.h>
#endif

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace kirlat::test {

namespace {

// Cleared first and set last in fail_allocation, so the counter and the plan are reset while no
// request is being counted.
std::atomic<bool> armed{false};
std::atomic<std::size_t> counted{0};
std::atomic<bool> failed{false};
AllocationFailure failure;

// Example: nth = 2 and persistent false: counted requests 0 and 1 pass, 2 fails, 3 and later pass;
// with persistent true, 2 and every later one fail. Requests smaller than min_size are neither
// counted nor failed.
bool should_fail(std::size_t size) {
  if (!armed.load(std::memory_order_relaxed) || size < failure.min_size)
    return false;
  std::size_t n = counted.fetch_add(1);
  if (n == failure.nth || (failure.persistent && n > failure.nth)) {
    failed = true;
    return true;
  }
  return false;
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (should_fail(size))
    return nullptr;
  // malloc(0) may return null, which allocate_or_throw would take for a failure, so a zero-byte
  // request gets one byte.
  if (size == 0)
    size = 1;
  if (alignment <= alignof(std::max_align_t))
    return std::malloc(size);
#ifdef _WIN32
  return _aligned_malloc(size, alignment);  // Windows' C library has no aligned_alloc
#else
  // aligned_alloc needs a size that is a multiple of the alignment, so it is rounded up: 100 bytes
  // at alignment 64 gives (100 + 63) / 64 * 64 = 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

// The default alignment is for the delete forms that carry no std::align_val_t; those blocks came
// from malloc.
void release(void* p, std::size_t alignment = alignof(std::max_align_t)) {
#ifdef _WIN32
  if (alignment > alignof(std::max_align_t)) {
    _aligned_free(p);
    return;
  }
#endif
  (void)alignment;
  std::free(p);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
  if (void* p = allocate(size, alignment))
    return p;
  throw std::bad_alloc();
}

#ifdef KIRLAT_HOOK_ICU
std::atomic<bool> icu_fails{false};
// The context pointer is ignored; failing is decided only by icu_fails.
void* icu_alloc(const void*, std::size_t size) {
  return icu_fails ? nullptr : std::malloc(size);
}
void* icu_realloc(const void*, void* p, std::size_t size) {
  return icu_fails ? nullptr : std::realloc(p, size);
}
// Freeing never fails, so blocks ICU got before failing was switched on still go back to free.
void icu_free(const void*, void* p) {
  std::free(p);
}
#endif

}  // namespace

void fail_allocation(AllocationFailure f) {
  armed = false;
  failure = f;
  counted = 0;
  failed = false;
  armed = true;
}

bool stop_failing() {
  armed = false;
  return failed;
}

std::size_t counted_allocations() {
  return counted;
}

#ifdef KIRLAT_HOOK_ICU
void fail_icu_allocations(bool fail) {
  // Installs the hooks on the first call only; if ICU refuses them, the process aborts, since the
  // test could not make ICU fail at all.
  static const bool installed = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, icu_alloc, icu_realloc, icu_free, &status);
    return U_SUCCESS(status);
  }();
  if (!installed)
    std::abort();
  icu_fails = fail;
}
#endif

}  // namespace kirlat::test

// The replaceable allocation functions ([new.delete]), all of them, so that no
// allocation bypasses the hook and every pointer goes back to free() (or, for
// over-aligned ones on Windows, to _aligned_free()).
using kirlat::test::allocate;
using kirlat::test::allocate_or_throw;
using kirlat::test::release;

void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<std::size_t>(a));
}
// The nothrow forms return allocate's nullptr as it is instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
// The size is ignored: free needs none.
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
// The alignment is passed on so that on Windows an over-aligned block goes to _aligned_free.
void operator delete(void* p, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  release(p, static_cast<std::size_t>(a));
}
