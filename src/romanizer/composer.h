// Composes a text to NFC piecewise, as it arrives, for the converters.
#pragma once

#include "detail.h"

#include <string>

namespace kirlat::detail {

// Holds the text since the last NFC starter and composes it when the next
// starter arrives. A starter that stands on its own (table flag clear) has a
// normalization boundary before it, so what precedes it can be finished.
//
// A run of more than kMaxHeld units after the starter (combining marks, say)
// is composed in pieces of that size: memory and time stay bounded on hostile
// input, and real text never comes near it. Only the units after the starter
// count, so that where the pieces are cut does not depend on whether the
// starter came through here (a space held for trimming does not).
class Composer {
public:
  static constexpr std::size_t kMaxHeld = 64;

  Composer();

  bool empty() const { return held_.empty(); }

  // `emit` takes each finished code unit.
  template <class Emit> void starter(char16_t unit, Emit&& emit) {
    flush(emit);
    held_.push_back(unit);
  }
  // A character that is not such a starter.
  template <class Emit> void other(char32_t code_point, Emit&& emit) {
    if (code_point < 0x10000) {
      held_.push_back(static_cast<char16_t>(code_point));
      ++after_starter_;
    } else {
      held_.push_back(static_cast<char16_t>(0xD7C0 + (code_point >> 10)));
      held_.push_back(static_cast<char16_t>(0xDC00 | (code_point & 0x3FF)));
      after_starter_ += 2;
    }
    needs_nfc_ = true;
    if (after_starter_ >= kMaxHeld)
      flush(emit);
  }
  template <class Emit> void flush(Emit&& emit) {
    if (needs_nfc_)
      normalize();
    for (char16_t unit : held_)
      emit(unit);
    held_.clear();
    needs_nfc_ = false;
    after_starter_ = 0;
  }

private:
  void normalize();  // held_ becomes its NFC form

  std::u16string held_;
  std::u16string scratch_;
  bool needs_nfc_ = false;
  std::size_t after_starter_ = 0;  // units held after the starter
};

}  // namespace kirlat::detail
