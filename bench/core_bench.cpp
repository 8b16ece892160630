// Speed of the core: romanize() over UTF-16, romanize_utf8(), and the
// StreamConverter fed the way kirlat-cli feeds it (256 KiB pieces), on Russian
// prose and on ASCII-heavy text of several sizes.
//
// The text is made up in-process unless KIRLAT_BENCH_RUSSIAN or
// KIRLAT_BENCH_ASCII names a UTF-8 file of real text (bench/compare prepares
// such files from the Russian and English manual pages).
//
// Two baselines put the figures in context: memcpy of the same bytes (the
// ceiling), and a plain table-driven loop over UTF-8 (what a straightforward
// implementation reaches).
#include "text_gen.h"

#include <benchmark/benchmark.h>
#include <kirlat/kirlat.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace {

using kirlat::bench::TextKind;

constexpr std::size_t kPiece = std::size_t{1} << 18;  // kirlat-cli's read size

const std::string& utf8_text(TextKind kind, std::size_t size) {
  static std::map<std::pair<TextKind, std::size_t>, std::string> cache;
  auto [it, added] = cache.try_emplace({kind, size});
  if (added)
    it->second = kirlat::bench::bench_text(kind, size);
  return it->second;
}

const std::u16string& utf16_text(TextKind kind, std::size_t size) {
  static std::map<std::pair<TextKind, std::size_t>, std::u16string> cache;
  auto [it, added] = cache.try_emplace({kind, size});
  if (added)
    it->second = kirlat::bench::to_utf16(utf8_text(kind, size));
  return it->second;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
}

void set_rates(benchmark::State& state, std::size_t bytes, std::size_t units) {
  auto n = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(n * static_cast<std::int64_t>(bytes));
  // Code units (UTF-16) or characters (UTF-8) per second.
  state.counters["chars/s"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(units), benchmark::Counter::kIsRate);
}

std::size_t count_characters(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// ---------------------------------------------------------------------------
// The core

// Bytes are those of the UTF-16 input (two per code unit).
void BM_romanize_utf16(benchmark::State& state, TextKind kind, kirlat::Spaces spaces) {
  const std::u16string& text = utf16_text(kind, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string out = kirlat::romanize(text, spaces);
    benchmark::DoNotOptimize(out.data());
  }
  set_rates(state, 2 * text.size(), text.size());
}
BENCHMARK_CAPTURE(BM_romanize_utf16, russian, TextKind::russian, kirlat::Spaces::keep)
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_romanize_utf16, russian_underscore, TextKind::russian,
                  kirlat::Spaces::underscore)
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_romanize_utf16, ascii, TextKind::ascii, kirlat::Spaces::keep)->Apply(sizes);

void BM_romanize_utf8(benchmark::State& state, TextKind kind) {
  const std::string& text = utf8_text(kind, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = kirlat::romanize_utf8(text);
    benchmark::DoNotOptimize(out.data());
  }
  set_rates(state, text.size(), count_characters(text));
}
BENCHMARK_CAPTURE(BM_romanize_utf8, russian, TextKind::russian)->Apply(sizes);
BENCHMARK_CAPTURE(BM_romanize_utf8, ascii, TextKind::ascii)->Apply(sizes);

// As kirlat-cli runs it: 256 KiB pieces in, output handed on in pieces.
void BM_stream(benchmark::State& state, TextKind kind, kirlat::StreamOptions options) {
  const std::string& text = utf8_text(kind, static_cast<std::size_t>(state.range(0)));
  std::size_t written = 0;
  for (auto _ : state) {
    kirlat::StreamConverter converter(options, [&](std::string_view piece) {
      written += piece.size();
      benchmark::DoNotOptimize(piece.data());
    });
    for (std::size_t i = 0; i < text.size(); i += kPiece)
      converter.feed(std::string_view(text).substr(i, kPiece));
    converter.finish();
  }
  benchmark::DoNotOptimize(written);
  set_rates(state, text.size(), count_characters(text));
}
BENCHMARK_CAPTURE(BM_stream, russian, TextKind::russian, kirlat::StreamOptions{})->Apply(sizes);
BENCHMARK_CAPTURE(BM_stream, russian_lines, TextKind::russian, kirlat::StreamOptions{.lines = true})
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_stream, ascii, TextKind::ascii, kirlat::StreamOptions{})->Apply(sizes);
BENCHMARK_CAPTURE(BM_stream, ascii_lines, TextKind::ascii, kirlat::StreamOptions{.lines = true})
    ->Apply(sizes);
// The report counts every character on the general path.
BENCHMARK_CAPTURE(BM_stream, russian_report, TextKind::russian,
                  kirlat::StreamOptions{.report = true})
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Baselines

void BM_memcpy(benchmark::State& state, TextKind kind) {
  const std::string& text = utf8_text(kind, static_cast<std::size_t>(state.range(0)));
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  set_rates(state, text.size(), count_characters(text));
}
BENCHMARK_CAPTURE(BM_memcpy, russian, TextKind::russian)->Apply(sizes);

// A straightforward loop: decode a character, look its Latin text up in a
// table, append it. No NFC and no trimming, so it does less than the core.
void BM_plain_table_loop(benchmark::State& state, TextKind kind) {
  const std::string& text = utf8_text(kind, static_cast<std::size_t>(state.range(0)));
  // Latin text of U+0400..U+045F, lowercase; other non-ASCII characters give "?".
  std::array<std::string_view, 96> table{};
  for (unsigned c = 0; c < 32; ++c) {
    const std::u16string latin =
        kirlat::romanize(std::u16string(1, static_cast<char16_t>(0x430 + c)));
    static std::array<std::string, 32> ascii;
    ascii[c].assign(latin.begin(), latin.end());
    table[0x10 + c] = ascii[c];  // capitals
    table[0x30 + c] = ascii[c];
  }
  table[0x01] = table[0x51] = "e";  // CYRILLIC CAPITAL/SMALL LETTER IO
  for (auto _ : state) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
      unsigned b = *p;
      if (b < 0x80) {
        out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
        ++p;
      } else if ((b & 0xE0) == 0xC0 && end - p >= 2) {
        unsigned c = ((b & 0x1F) << 6) | (p[1] & 0x3F);
        if (c >= 0x400 && c < 0x460)
          out += table[c - 0x400];
        else
          out.push_back('?');
        p += 2;
      } else {
        out.push_back('?');
        p += (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_rates(state, text.size(), count_characters(text));
}
BENCHMARK_CAPTURE(BM_plain_table_loop, russian, TextKind::russian)->Apply(sizes);
BENCHMARK_CAPTURE(BM_plain_table_loop, ascii, TextKind::ascii)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::AddCustomContext("russian_text", kirlat::bench::text_source(TextKind::russian));
  benchmark::AddCustomContext("ascii_text", kirlat::bench::text_source(TextKind::ascii));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
