// Simple lowercase mapping and NFC from the tables in unicode_data.inc.
// NFC follows UAX #15 and the Unicode Standard, section 3.11: full canonical
// decomposition, canonical ordering, then canonical composition; Hangul
// syllables are decomposed and composed by the arithmetic of section 3.12.
#include "unicode_builtin.h"

#include "detail.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace kirlat::detail::builtin {

namespace {

struct LowerRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t step;
  std::int32_t delta;
};
struct CombiningClassRun {
  char32_t first;
  char32_t last;
  std::uint8_t ccc;
};
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;
  std::uint8_t length;
};
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

// The tables in the tree, or those that the build made from the ICU it has.
#if KIRLAT_UNICODE_DATA_GENERATED
#include "unicode_data_generated.inc"
#else
#include "unicode_data.inc"
#endif

// The tables above as the compiler packs them, four or eight bytes a row:
// only these go into the program, which keeps the WebAssembly module small.
// Rows stay in the tables' order, so the same binary searches work on them.
// Every code point with a decomposition or a class is below 2^18.
constexpr unsigned kCodePointBits = 18;

// Decompositions: bits 12-29 the code point, bits 0-11 where its decomposition
// starts in kDecompositionUnits (as UTF-16); it ends where the next row's
// starts, and a last row marks the end of the last one.
struct PackedDecompositions {
  static constexpr std::size_t kRows = std::size(kDecompositions) + 1;
  static constexpr std::size_t kUnits = [] {
    std::size_t n = 0;
    for (const Decomposition& d : kDecompositions) {
      for (std::size_t i = 0; i < d.length; ++i)
        n += kDecompositionPool[d.offset + i] < 0x10000 ? 1 : 2;
    }
    return n;
  }();
  static_assert(kUnits < (1u << 12));

  std::array<std::uint32_t, kRows> rows{};
  std::array<char16_t, kUnits> units{};

  static constexpr PackedDecompositions make() {
    PackedDecompositions packed;
    std::uint32_t at = 0;
    std::size_t row = 0;
    for (const Decomposition& d : kDecompositions) {
      packed.rows[row++] = d.code_point << 12 | at;
      for (std::size_t i = 0; i < d.length; ++i) {
        const char32_t c = kDecompositionPool[d.offset + i];
        if (c < 0x10000) {
          packed.units[at++] = static_cast<char16_t>(c);
        } else {
          packed.units[at++] = static_cast<char16_t>(0xD7C0 + (c >> 10));
          packed.units[at++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
      }
    }
    packed.rows[row] = ((1u << kCodePointBits) - 1) << 12 | at;
    return packed;
  }
};
static_assert(std::end(kDecompositions)[-1].code_point < (1u << kCodePointBits) - 1);
constexpr PackedDecompositions kPackedDecompositions = PackedDecompositions::make();

// Compositions: the first character, the second and the composite, 21 bits
// each from the top.
constexpr auto kPackedCompositions = [] {
  std::array<std::uint64_t, std::size(kCompositions)> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Composition& c = kCompositions[i];
    rows[i] = std::uint64_t{c.first} << 42 | std::uint64_t{c.second} << 21 | c.composite;
  }
  return rows;
}();

// Combining classes: bits 14-31 the run's first code point, bits 8-13 its
// length less one, bits 0-7 the class.
constexpr auto kPackedClassRuns = [] {
  std::array<std::uint32_t, std::size(kCombiningClassRuns)> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CombiningClassRun& r = kCombiningClassRuns[i];
    rows[i] = r.first << 14 | (r.last - r.first) << 8 | r.ccc;
  }
  return rows;
}();
static_assert(std::all_of(std::begin(kCombiningClassRuns), std::end(kCombiningClassRuns),
                          [](const CombiningClassRun& r) {
                            return r.first < (1u << kCodePointBits) && r.last - r.first < 64;
                          }));

// Hangul syllables (section 3.12): S = SBase + (L * VCount + V) * TCount + T.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// Below these, ASCII and Latin-1 letters need no search.
constexpr char32_t kFirstWithClass = kCombiningClassRuns[0].first;
constexpr char32_t kFirstDecomposable = kDecompositions[0].code_point;

// While NFC works, each code point carries its combining class in bits 24-31;
// code points need 21 bits.
constexpr unsigned kClassShift = 24;
constexpr char32_t kCodePointMask = (char32_t{1} << kClassShift) - 1;

char32_t with_class(char32_t c) {
  return c | char32_t{combining_class(c)} << kClassShift;
}
unsigned class_of(char32_t packed) {
  return packed >> kClassShift;
}

void append_decomposition(char32_t c, std::u32string& out) {
  if (c - kSBase < kSCount) {
    char32_t s = c - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + s % kNCount / kTCount);
    if (s % kTCount != 0)
      out.push_back(kTBase + s % kTCount);
    return;
  }
  if (c < kFirstDecomposable) {
    out.push_back(with_class(c));
    return;
  }
  const auto& rows = kPackedDecompositions.rows;
  const auto* it = std::lower_bound(rows.begin(), rows.end() - 1, c,
                                    [](std::uint32_t row, char32_t v) { return (row >> 12) < v; });
  if (it == rows.end() - 1 || (*it >> 12) != c) {
    out.push_back(with_class(c));
    return;
  }
  const std::u16string_view units(kPackedDecompositions.units.data() + (it[0] & 0xFFF),
                                  (it[1] & 0xFFF) - (it[0] & 0xFFF));
  for (std::size_t i = 0; i < units.size(); ++i)
    out.push_back(with_class(code_point_at(units, i)));
}

// The primary composite of the pair, or 0 when there is none.
char32_t primary_composite(char32_t first, char32_t second) {
  if (first - kLBase < kLCount && second - kVBase < kVCount)
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  if (first - kSBase < kSCount && (first - kSBase) % kTCount == 0 &&
      second - kTBase - 1 < kTCount - 1)
    return first + (second - kTBase);
  const std::uint64_t pair = std::uint64_t{first} << 21 | second;
  const auto* it =
      std::lower_bound(kPackedCompositions.begin(), kPackedCompositions.end(), pair,
                       [](std::uint64_t row, std::uint64_t v) { return (row >> 21) < v; });
  if (it == kPackedCompositions.end() || (*it >> 21) != pair)
    return 0;
  return static_cast<char32_t>(*it & 0x1FFFFF);
}

// Canonical ordering: a stable sort by combining class of each run of
// characters whose class is not 0.
void order(std::u32string& text) {
  const auto by_class = [](char32_t a, char32_t b) { return class_of(a) < class_of(b); };
  for (std::size_t i = 0; i < text.size();) {
    if (class_of(text[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && class_of(text[end]) != 0)
      ++end;
    if (end - i <= 8) {
      // Insertion sort for the short runs of real text (stable: only moves
      // a character past ones of a strictly greater class).
      for (std::size_t j = i + 1; j < end; ++j) {
        char32_t c = text[j];
        std::size_t k = j;
        for (; k > i && by_class(c, text[k - 1]); --k)
          text[k] = text[k - 1];
        text[k] = c;
      }
    } else {
      std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(i),
                       text.begin() + static_cast<std::ptrdiff_t>(end), by_class);
    }
    i = end;
  }
}

// Canonical composition (D117): each character composes with the last
// starter unless a character between them blocks it, that is has class 0 or
// a class not below its own.
void compose(std::u32string& text) {
  if (text.empty())
    return;
  std::size_t starter = 0;
  // 256 stands for "no starter yet": nothing composes before the first one.
  unsigned last_class = class_of(text[0]) == 0 ? 0 : 256;
  std::size_t out = 1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char32_t c = text[i];
    unsigned cls = class_of(c);
    if (last_class < cls || last_class == 0) {
      char32_t composite = primary_composite(text[starter] & kCodePointMask, c & kCodePointMask);
      if (composite != 0) {
        text[starter] = with_class(composite);
        continue;
      }
    }
    if (cls == 0)
      starter = out;
    last_class = cls;
    text[out++] = c;
  }
  text.resize(out);
}

}  // namespace

char32_t to_lower(char32_t c) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                             [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (it == std::begin(kLowerRuns))
    return c;
  --it;
  char32_t offset = c - it->first;
  if (offset % it->step != 0 || offset / it->step >= it->count)
    return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + it->delta);
}

std::uint8_t combining_class(char32_t c) {
  if (c < kFirstWithClass)
    return 0;
  const auto* it = std::upper_bound(kPackedClassRuns.begin(), kPackedClassRuns.end(), c,
                                    [](char32_t v, std::uint32_t row) { return v < (row >> 14); });
  if (it == kPackedClassRuns.begin())
    return 0;
  --it;
  return c - (*it >> 14) <= ((*it >> 8) & 0x3F) ? static_cast<std::uint8_t>(*it) : 0;
}

bool is_nfc_starter_alone(char16_t unit) {
  // An even number of flips at or below the unit: the value at U+0000, true.
  auto flips =
      std::upper_bound(std::begin(kStarterAloneFlips), std::end(kStarterAloneFlips), unit) -
      std::begin(kStarterAloneFlips);
  return flips % 2 == 0;
}

void to_nfc(std::u16string& text, std::u16string& scratch) {
  std::u32string work;
  work.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A surrogate without its other half stays as it is, like any character
    // without a decomposition.
    append_decomposition(code_point_at(text, i), work);
  }
  order(work);
  compose(work);

  scratch.clear();
  for (char32_t packed : work) {
    char32_t c = packed & kCodePointMask;
    if (c < 0x10000) {
      scratch.push_back(static_cast<char16_t>(c));
    } else {
      scratch.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      scratch.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  text.swap(scratch);
}

const char* unicode_version() {
  return kTablesUnicodeVersion;
}

}  // namespace kirlat::detail::builtin
