// Helpers shared by the fuzz targets: reading structured values out of the
// fuzzer's bytes, and a check that stops the run loudly on a mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kirlat::fuzz {

// Prints what differs and aborts, which libFuzzer records as a crash with the
// input that caused it, and which fails the replay test.
[[noreturn]] inline void fail(const char* what, std::string_view expected = {},
                              std::string_view actual = {}) {
  std::fprintf(stderr, "MISMATCH: %s\n", what);
  auto dump = [](const char* name, std::string_view bytes) {
    std::fprintf(stderr, "  %s (%zu bytes):", name, bytes.size());
    for (std::size_t i = 0; i < bytes.size() && i < 256; ++i)
      std::fprintf(stderr, " %02x", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, bytes.size() > 256 ? " ...\n" : "\n");
  };
  if (!expected.empty() || !actual.empty()) {
    dump("expected", expected);
    dump("actual", actual);
  }
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok)
    fail(what);
}

template <class String>
void check_equal(const String& expected, const String& actual, const char* what) {
  if (expected != actual) {
    using Unit = typename String::value_type;
    fail(what,
         std::string_view(reinterpret_cast<const char*>(expected.data()),
                          expected.size() * sizeof(Unit)),
         std::string_view(reinterpret_cast<const char*>(actual.data()),
                          actual.size() * sizeof(Unit)));
  }
}

// Reads the fuzzer's bytes front to back; past the end every value is zero.
class Bytes {
public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return used_ == size_; }
  std::size_t left() const { return size_ - used_; }

  std::uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
  std::uint16_t u16() {
    std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  // Up to `n` bytes, fewer at the end.
  std::string_view take(std::size_t n) {
    n = n < left() ? n : left();
    std::string_view piece(reinterpret_cast<const char*>(data_ + used_), n);
    used_ += n;
    return piece;
  }
  std::string_view rest() { return take(left()); }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// A small deterministic generator for the choices a target makes (chunk
// sizes, say), seeded from the input so that a finding replays.
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
  std::uint64_t next() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Du;
  }
  // In [low, high].
  std::size_t between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(next() % (high - low + 1));
  }

private:
  std::uint64_t state_;
};

}  // namespace kirlat::fuzz
