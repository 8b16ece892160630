// The streaming converter: pieces of any size give the one-shot result, and
// lines, Windows-1251, invalid input, the byte-order mark and the report.
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kirlat {
namespace {

using test::random_text;
using test::u16;
using test::u8;
using test::valid_utf16;

struct Output {
  std::string out;
  InvalidInput invalid;
  std::vector<ReportEntry> report;
};

// Feeds `input` in pieces of the given sizes (cycled; 0 means the rest).
Output stream(std::string_view input, StreamOptions options,
              const std::vector<std::size_t>& pieces = {0}) {
  Output run;
  StreamConverter converter(options, [&](std::string_view piece) { run.out += piece; });
  for (std::size_t i = 0; !input.empty(); i = (i + 1) % pieces.size()) {
    std::size_t n = pieces[i] == 0 ? input.size() : std::min(pieces[i], input.size());
    converter.feed(input.substr(0, n));
    input.remove_prefix(n);
  }
  converter.finish();
  run.invalid = converter.take_invalid();
  run.report = converter.report();
  return run;
}

std::vector<std::size_t> random_pieces(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> size(1, 9);
  std::vector<std::size_t> pieces(7);
  for (auto& p : pieces)
    p = size(rng);
  return pieces;
}

TEST(Stream, AnyPiecesGiveTheReferenceResult) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text = random_text(rng, rng() % 200);
    if (!valid_utf16(text))
      continue;
    std::string input = u8(text);
    for (bool lines : {false, true}) {
      for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
        std::u16string expected =
            lines ? reference::convert_lines(text, spaces) : reference::convert(text, spaces);
        StreamOptions options{
            .spaces = spaces, .lines = lines, .skip_bom = false, .buffer_size = 1 + rng() % 100};
        ASSERT_EQ(stream(input, options, random_pieces(rng)).out, u8(expected))
            << input << " lines=" << lines;
        options.report = true;  // the report takes the general path everywhere
        ASSERT_EQ(stream(input, options, random_pieces(rng)).out, u8(expected)) << input;
      }
    }
  }
}

// Long stretches of ASCII and Cyrillic letters, which the fast paths take a
// block at a time, broken by the characters that stop a block (the UTF-16
// conversion too).
TEST(Stream, LongLettersGiveTheReferenceResult) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 400; ++round) {
    std::u16string text;
    const std::size_t length = rng() % 1500;
    while (text.size() < length) {
      int kind = percent(rng);
      if (kind < 45)
        text.push_back(static_cast<char16_t>(0x20 + rng() % 95));  // printable ASCII
      else if (kind < 90)
        text.push_back(static_cast<char16_t>(0x400 + rng() % 0x80));  // the whole lead D0/D1 range
      else if (kind < 96)
        text.append(rng() % 20, u' ');
      else
        text += test::random_text(rng, 1);
    }
    if (!valid_utf16(text))
      continue;
    const std::string input = u8(text);
    for (bool lines : {false, true}) {
      for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
        const std::string expected =
            u8(lines ? reference::convert_lines(text, spaces) : reference::convert(text, spaces));
        StreamOptions options{
            .spaces = spaces, .lines = lines, .skip_bom = false, .buffer_size = 64 + rng() % 8192};
        ASSERT_EQ(stream(input, options, {1 + rng() % 4096, 1 + rng() % 300}).out, expected)
            << input << " lines=" << lines;
        if (!lines) {
          ASSERT_EQ(u8(romanize(text, spaces)), expected) << input;
        }
      }
    }
  }
}

// Many short lines, as in a list of names or prose broken into lines: the
// kernels take a line feed inside a block where no space or carriage return
// stands beside it, and stop at the others. Lines of every length put the
// breaks at every place of a block and at its edges.
TEST(Stream, ShortLinesGiveTheReferenceResult) {
  std::mt19937 rng(13);
  const std::u16string words[] = {u"\u0418\u0432\u0430\u043D",
                                  u"Petrov",
                                  u"\u0449\u0451\u0442\u043A\u0430",
                                  u"x",
                                  u"\u044A",
                                  u"1917",
                                  u"\u00AB\u0410\u00BB",
                                  u""};
  const std::u16string ends[] = {u"\n", u"\n", u"\n", u"\r\n", u" \n", u"\r", u"\n\n"};
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    while (text.size() < 700) {
      if (rng() % 8 == 0)
        text.append(1 + rng() % 3, u' ');
      const std::size_t n = rng() % 6;
      for (std::size_t i = 0; i < n; ++i) {
        text += words[rng() % std::size(words)];
        text.append(rng() % 5 == 0 ? 2 : 1, u' ');
      }
      text += words[rng() % std::size(words)];
      text += ends[rng() % std::size(ends)];
    }
    const std::string input = u8(text);
    for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
      const std::string expected = u8(reference::convert_lines(text, spaces));
      StreamOptions options{.spaces = spaces, .lines = true, .buffer_size = 64 + rng() % 2048};
      ASSERT_EQ(stream(input, options, {1 + rng() % 1024, 1 + rng() % 100}).out, expected) << input;
      ASSERT_EQ(stream(input, {.spaces = spaces, .lines = true}).out, expected) << input;
    }
  }
}

// One character placed at every position of a text of letters: each block
// stops there, whichever its place in the block. The general path (which the
// report takes) gives what is expected, invalid input included.
TEST(Stream, EveryPlaceOfACharacterThatStopsABlock) {
  std::string base;
  while (base.size() < 200)
    base += "Съешь же ещё этих Мягких French булок, да выпей ЧАЮ 1917 in the Morning. ";
  base.resize(200);
  const std::string intruders[] = {"\u00AB", "\u00BB",     "\u2014", "\u0306", "\n",
                                   "\r\n",   "\r",         "   ",    "\u044A", "\u0449",
                                   "\u0462", "\U0001F600", "\u00A0", "\u00E9", "\u4E2D",
                                   "\u0098", "\x80",       "\xD0",   "\xD1 ",  "\xFF"};
  for (const std::string& intruder : intruders) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      if (at < base.size() && (base[at] & 0xC0) == 0x80)
        continue;  // inside a letter
      const std::string input = base.substr(0, at) + intruder + base.substr(at);
      for (bool lines : {false, true}) {
        // Whole, and in two feeds with a small buffer, so that slices end
        // inside blocks too.
        const std::vector<std::size_t> cut = {1 + at * 13 % input.size(), 0};
        const std::size_t buffer = 64 + at * 7 % 300;
        for (auto [spaces, pieces, buffer_size] :
             {std::tuple{Spaces::underscore, std::vector<std::size_t>{0}, std::size_t{1} << 18},
              std::tuple{Spaces::keep, cut, buffer}}) {
          StreamOptions options{.spaces = spaces, .lines = lines, .buffer_size = buffer_size};
          std::string fast = stream(input, options, pieces).out;
          options.report = true;
          ASSERT_EQ(fast, stream(input, options, pieces).out) << input << " lines=" << lines;
        }
      }
    }
  }
  // Windows-1251: ASCII long enough for a block, then each byte of the page.
  const std::string ascii = "  The Quick Brown Fox Jumps Over The Lazy Dog, 1917. The End. ";
  for (unsigned b = 0x80; b < 0x100; ++b) {
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      const std::string input = ascii + ascii.substr(0, at) + static_cast<char>(b) + ascii;
      StreamOptions options{.encoding = Encoding::windows1251};
      std::string fast = stream(input, options).out;
      options.report = true;
      ASSERT_EQ(fast, stream(input, options).out) << b << " at " << at;
    }
  }
}

// ASCII lines, whose line feeds the kernels take in place, with a break that
// stops them at every place: a space or a carriage return beside a line feed,
// on either side of a block's edge too. The kernels find these with a quick
// test of neighbouring bytes first; a tab before "!" adds up the same.
TEST(Stream, LineBreaksThatStopAsciiBlocks) {
  std::string base;
  while (base.size() < 200)
    base += "The Quick brown fox\njumps over\n\nthe lazy dog, 1917.\n";
  base.resize(200);
  const std::string intruders[] = {" \n", "\n ", "  \n  ", "\r", "\r\n", " \r\n", "\n\r", "\t!\n"};
  for (const std::string& intruder : intruders) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string input = base.substr(0, at) + intruder + base.substr(at);
      for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
        const std::string expected = u8(reference::convert_lines(u16(input), spaces));
        ASSERT_EQ(stream(input, {.spaces = spaces, .lines = true}).out, expected) << input;
        // In two feeds with a small buffer, so that calls start inside blocks.
        StreamOptions options{.spaces = spaces, .lines = true, .buffer_size = 64 + at * 7 % 300};
        ASSERT_EQ(stream(input, options, {1 + at * 13 % input.size(), 0}).out, expected) << input;
      }
    }
  }
}

// Spaces on both sides of a feed's end, fewer and more than the fast path
// holds itself, then what decides their fate: text, nothing, a line break, a
// combining mark, a letter that gives nothing.
TEST(Stream, SpacesHeldAcrossFeeds) {
  const std::string text = "Съешь же ещё этих Мягких булок, да выпей чаю; The Quick Brown Fox";
  const std::string after[] = {"b",  "\u0438\u0306", "\u0306",       "",     "\n",   "\r\n",
                               "\r", "\u044A",       "\u044A\u0306", "\r\r", " \r\n"};
  for (std::size_t before = 0; before <= 40; ++before) {
    for (std::size_t spaces = 0; spaces <= 40; ++spaces) {
      for (const std::string& last : after) {
        const std::string input = text + std::string(before, ' ') + std::string(spaces, ' ') + last;
        for (bool lines : {false, true}) {
          for (std::size_t buffer : {64, 150, 1 << 18}) {
            StreamOptions options{
                .spaces = Spaces::underscore, .lines = lines, .buffer_size = buffer};
            const std::vector<std::size_t> pieces = {text.size() + before, 0};
            std::string fast = stream(input, options, pieces).out;
            options.report = true;
            ASSERT_EQ(fast, stream(input, options, pieces).out)
                << before << " + " << spaces << " spaces, then " << last << ", lines=" << lines;
          }
        }
      }
    }
  }
}

TEST(Stream, LongRunsOfSpaces) {
  std::string spaces(1'000'000, ' ');
  StreamOptions tiny{.spaces = Spaces::underscore, .buffer_size = 64};
  EXPECT_EQ(stream(spaces + "Я" + spaces, tiny, {4096}).out, "ya");
  EXPECT_EQ(stream("Я" + spaces + "Я", tiny, {4095}).out,
            "ya" + std::string(1'000'000, '_') + "ya");
  EXPECT_EQ(stream(spaces, tiny, {17}).out, "");
}

TEST(Stream, Lines) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  Иван Петров  \n Анна \r\n\n  ", "ivan_petrov\nanna\r\n\n"},
      {"a \r b", "a_\r_b"},        // a lone carriage return is text
      {"a \r", "a_\r"},            // also at the very end
      {"a  \r\r\n", "a__\r\r\n"},  // only the last one belongs to the break
      {"\r\n\r\n", "\r\n\r\n"},
      {" \r\n", "\r\n"},
      {"\r \n", "\r\n"},  // a line of a carriage return and a space
      {"Ёж\nёж", "zh\nzh"},
  };
  for (const auto& c : cases) {
    StreamOptions options{.spaces = Spaces::underscore, .lines = true};
    EXPECT_EQ(stream(c.input, options).out, c.expected) << c.input;
    EXPECT_EQ(stream(c.input, options, {1}).out, c.expected) << c.input;
  }
}

TEST(Stream, InvalidUtf8) {
  const struct {
    const char* name;
    std::string input;
    const char* expected;
    std::uint64_t count, first;
  } cases[] = {
      {"stray continuation",
       "a\x80"
       "b",
       "a?b", 1, 1},
      {"truncated at the end", "ab\xD0", "ab?", 1, 2},
      {"truncated three-byte", "\xE2\x82 x", "? x", 1, 0},
      {"truncated in the middle", "\xF0\x9F\x98y", "?y", 1, 0},
      {"overlong two-byte", "\xC0\xAF", "??", 2, 0},
      {"overlong three-byte", "\xE0\x80\xAF", "???", 3, 0},
      {"surrogate", "\xED\xA0\x80", "???", 3, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????", 4, 0},
      {"F5 and above", "\xF5\xFF", "??", 2, 0},
      {"valid four-byte", "\xF0\x9F\x98\x80", "??", 0, 0},
      {"NUL is text", std::string("a\0b", 3), nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected ? c.expected : c.input;
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{0}, {1}, {2}, {3}}) {
      Output run = stream(c.input, {}, pieces);
      EXPECT_EQ(run.out, expected) << c.name;
      EXPECT_EQ(run.invalid.count, c.count) << c.name;
      if (c.count > 0) {
        EXPECT_EQ(run.invalid.first_offset, c.first) << c.name;
      }
    }
    EXPECT_EQ(romanize_utf8(c.input), expected) << c.name;
  }
}

TEST(Stream, ByteOrderMark) {
  const struct {
    std::string input;
    const char* expected;
    std::uint64_t invalid;
  } cases[] = {
      {"\xEF\xBB\xBFЯ", "ya", 0},  // skipped at the very start
      {"\xEF\xBB\xBF", "", 0},
      {"Я\xEF\xBB\xBFЯ", "ya?ya", 0},  // elsewhere it is a character the page lacks
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "?x", 0},
      {"\xEF\xBB", "?", 1},
      {"\xEF\xBBx", "?x", 1},
      {"\xEFЯ", "?ya", 1},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{0}, {1}, {2}}) {
      Output run = stream(c.input, {}, pieces);
      EXPECT_EQ(run.out, c.expected) << c.input;
      EXPECT_EQ(run.invalid.count, c.invalid) << c.input;
    }
  }
}

TEST(Stream, Windows1251EveryByte) {
  std::string all;
  for (unsigned b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  std::u16string decoded;
  for (unsigned b = 0; b < 256; ++b)
    decoded += b == 0x98 ? u"?" : AnsiCharOf(static_cast<Code>(b));
  for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{0}, {1}, {5}}) {
      for (bool report : {false, true}) {
        StreamOptions options{.spaces = spaces,
                              .encoding = Encoding::windows1251,
                              .report = report,
                              .buffer_size = 64};
        Output run = stream(all + all, options, pieces);
        EXPECT_EQ(run.out, u8(romanize(decoded + decoded, spaces)));
        EXPECT_EQ(run.invalid.count, 2u);  // 0x98 has no character
        EXPECT_EQ(run.invalid.first_offset, 0x98u);
      }
    }
  }
  // No byte-order mark in a single-byte encoding: these are three letters.
  EXPECT_EQ(stream("\xEF\xBB\xBF", {.encoding = Encoding::windows1251}).out, "p");
}

// The report counts alike whichever path takes a character: long texts of
// letters, which the kernels take, with characters that it counts among them.
// What it should count comes from the reference conversion of each character
// alone: "?" for another, or nothing for one that is not a space or a hard or
// soft sign.
TEST(Stream, ReportOnLongTexts) {
  const char16_t alphabet[] = {u'a',   u'Z',   u' ',   u'\n',  u'?',   0x0430, 0x042F, 0x0449,
                               0x0429, 0x044A, 0x042C, 0x0451, 0x0401, 0x0456, 0x0402, 0x0452,
                               0x00AB, 0x00BB, 0x2014, 0x4E2D, 0x00E9, 0x00FC, 0x0462, 0x0410};
  std::mt19937 rng(17);
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    std::map<std::pair<char32_t, bool>, std::uint64_t> expected;
    const std::size_t length = rng() % 2000;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly ASCII and the plain Russian letters.
      const std::size_t pick = rng() % 40;
      const char16_t c = alphabet[pick < std::size(alphabet) ? pick : rng() % 8];
      text.push_back(c);
      const std::u16string alone = reference::convert(std::u16string(1, c), Spaces::keep);
      const bool sign = c == 0x044A || c == 0x044C || c == 0x042A || c == 0x042C;
      if (alone == u"?" && c != u'?')
        ++expected[{c, false}];
      else if (alone.empty() && c != u' ' && !sign)
        ++expected[{c, true}];
    }
    const std::string input = u8(text);
    for (bool lines : {false, true}) {
      StreamOptions options{.lines = lines, .report = true, .buffer_size = 64 + rng() % 4096};
      const Output run = stream(input, options, {1 + rng() % 3000, 1 + rng() % 200});
      std::map<std::pair<char32_t, bool>, std::uint64_t> counted;
      for (const ReportEntry& row : run.report)
        counted[{row.code_point, row.dropped}] += row.count;
      ASSERT_EQ(counted, expected) << input << " lines=" << lines;
      ASSERT_EQ(run.out, stream(input, {.lines = lines}).out) << input;
    }
  }
}

// A character that the fast path counted and then handed back, because a
// combining mark followed it, is counted once.
TEST(Stream, ReportCountsAHandedBackCharacterOnce) {
  for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{0}, {1}, {3}}) {
    const Output run = stream("x\u00E9\u0301 \u00E9", {.report = true}, pieces);
    ASSERT_EQ(run.report.size(), 2u);
    EXPECT_EQ(run.report[0].code_point, 0x00E9u);
    EXPECT_EQ(run.report[0].count, 2u);
    EXPECT_EQ(run.report[1].code_point, 0x0301u);
    EXPECT_EQ(run.report[1].count, 1u);
  }
}

TEST(Stream, Report) {
  StreamOptions options{.report = true};
  Output run = stream("Ёлка — 中, 中! Съешь \xFF ü"
                      "\xF0\x9F\x98\x80",
                      options);
  EXPECT_EQ(run.out, "lka  ?, ?! sesh ? ???");
  std::vector<ReportEntry> expected = {
      {0x4E2D, false, 2},                              // most frequent first
      {0x00FC, false, 1},                              // became "?"
      {0x0401, true, 1},                               // dropped
      {0x2014, true, 1},         {0x1F600, false, 1},  // one character, two "?"
      {kInvalidInput, false, 1},
  };
  ASSERT_EQ(run.report.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.report[i].code_point, expected[i].code_point) << i;
    EXPECT_EQ(run.report[i].dropped, expected[i].dropped) << i;
    EXPECT_EQ(run.report[i].count, expected[i].count) << i;
  }
}

}  // namespace
}  // namespace kirlat

namespace kirlat {
namespace {

using test::u8;

// Spaces held across slices and then written at a second carriage return
// once wrote past the room kept for the slice (seen under AddressSanitizer).
TEST(Stream, SpacesHeldBeforeTwoCarriageReturns) {
  for (Encoding encoding : {Encoding::utf8, Encoding::windows1251}) {
    std::string letter = encoding == Encoding::utf8 ? "щ" : "\xF9";
    for (std::size_t spaces : {330, 990, 5000}) {
      std::string input = "a" + std::string(spaces, ' ') + "\r\r\n" + [&] {
        std::string run;
        for (int i = 0; i < 400; ++i)
          run += letter;
        return run;
      }();
      std::string expected = "a" + std::string(spaces, ' ') + "\r\r\n" + [] {
        std::string run;
        for (int i = 0; i < 400; ++i)
          run += "sch";
        return run;
      }();
      StreamOptions options{.lines = true, .encoding = encoding, .buffer_size = 1000};
      EXPECT_EQ(stream(input, options).out, expected) << spaces;
    }
  }
}

// The bound on a run of combining marks counts what follows the starter, so a
// space held for trimming, or one the general path took, cuts the run in the
// same place. U+212B followed by U+0301 composes to one character only when
// both fall in the same piece.
TEST(Stream, MarkRunsAreCutAlikeOnEveryPath) {
  std::u16string marks(62, u'\u0301');
  const std::u16string texts[] = {
      u"x " + marks + u"\u212B\u0301",
      u" " + marks + u"\u212B\u0301",
      u"x\n" + marks + u"\u212B\u0301",
      u"x" + marks + u"\u212B\u0301",
      u"\u0438" + marks + marks + u"\u212B\u0301\u0306",
  };
  for (const std::u16string& text : texts) {
    std::string input = u8(text);
    for (bool lines : {false, true}) {
      std::string expected = stream(input, {.lines = lines}).out;
      if (!lines) {
        EXPECT_EQ(expected, u8(romanize(text)));
        EXPECT_EQ(expected, romanize_utf8(input));
      }
      for (std::size_t cut = 1; cut < input.size(); ++cut) {
        std::string out;
        StreamConverter split({.lines = lines}, [&](std::string_view piece) { out += piece; });
        split.feed(std::string_view(input).substr(0, cut));
        split.feed(std::string_view(input).substr(cut));
        split.finish();
        ASSERT_EQ(out, expected) << "cut at " << cut << ", lines " << lines;
      }
      EXPECT_EQ(stream(input, {.lines = lines, .report = true}).out, expected);
      EXPECT_EQ(stream(input, {.lines = lines, .buffer_size = 64}, {5}).out, expected);
    }
  }
}

}  // namespace
}  // namespace kirlat

namespace kirlat {
namespace {

// A converter owns its state: it can be moved, and it cannot be copied.
static_assert(!std::is_copy_constructible_v<StreamConverter>);
static_assert(!std::is_copy_assignable_v<StreamConverter>);
static_assert(std::is_nothrow_move_constructible_v<StreamConverter>);
static_assert(std::is_nothrow_move_assignable_v<StreamConverter>);

// Several converters at once, each with options of its own, moved between
// feeds at random: through a vector that grows, swapped, into a new converter
// and back, and onto a converter busy with a stream of its own. Each takes its
// sink, its held text, its report and its invalid input along, and gives what
// a converter that stayed put gives.
TEST(StreamMove, MovedConvertersGoOnWhereTheyLeftOff) {
  std::mt19937 rng(23);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + rng() % 4;
    // By stream: its input, options, how much was fed, and what its sink got.
    std::vector<std::string> inputs(n), outs(n);
    std::vector<StreamOptions> options(n);
    std::vector<std::size_t> fed(n, 0);
    std::vector<StreamConverter> converters;  // not reserved: growing moves them
    std::vector<std::size_t> stream_of;       // the stream of each converter
    for (std::size_t i = 0; i < n; ++i) {
      inputs[i] = u8(random_text(rng, rng() % 300));
      if (rng() % 4 == 0)
        inputs[i].insert(rng() % (inputs[i].size() + 1), "\xE2\x82");  // a cut sequence
      options[i] = {.spaces = rng() % 2 ? Spaces::underscore : Spaces::keep,
                    .lines = rng() % 2 == 0,
                    .report = rng() % 3 == 0,
                    .buffer_size = 64 + rng() % 200};
      converters.emplace_back(options[i], [&outs, i](std::string_view piece) { outs[i] += piece; });
      stream_of.push_back(i);
    }
    for (bool more = true; more;) {
      more = false;
      for (std::size_t c = 0; c < n; ++c) {
        const std::size_t i = stream_of[c];
        const std::size_t k = std::min<std::size_t>(1 + rng() % 40, inputs[i].size() - fed[i]);
        converters[c].feed(std::string_view(inputs[i]).substr(fed[i], k));
        fed[i] += k;
        more = more || fed[i] < inputs[i].size();
      }
      const std::size_t a = rng() % n, b = rng() % n;
      switch (rng() % 3) {
      case 0:
        std::swap(converters[a], converters[b]);
        std::swap(stream_of[a], stream_of[b]);
        break;
      case 1: {
        StreamConverter moved(std::move(converters[a]));
        converters[a] = std::move(moved);
        break;
      }
      default: {
        std::string busy_out;
        StreamConverter busy({}, [&](std::string_view piece) { busy_out += piece; });
        busy.feed("\xD0\x96 busy ");
        ASSERT_EQ(busy_out, "zh busy");   // the space is held
        busy = std::move(converters[a]);  // its own stream ends here, unfinished
        converters[a] = std::move(busy);
        EXPECT_EQ(busy_out, "zh busy");
      }
      }
    }
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t i = stream_of[c];
      converters[c].finish();
      const Output alone = stream(inputs[i], options[i]);
      ASSERT_EQ(outs[i], alone.out) << "round " << round << ", stream " << i;
      const InvalidInput invalid = converters[c].take_invalid();
      EXPECT_EQ(invalid.count, alone.invalid.count);
      EXPECT_EQ(invalid.first_offset, alone.invalid.first_offset);
      const std::vector<ReportEntry> report = converters[c].report();
      ASSERT_EQ(report.size(), alone.report.size());
      for (std::size_t r = 0; r < report.size(); ++r) {
        EXPECT_EQ(report[r].code_point, alone.report[r].code_point);
        EXPECT_EQ(report[r].count, alone.report[r].count);
      }
    }
  }
}

// merge_report() against a model: the counts of each character and outcome
// added up, in the order of report() (most frequent first, then by code point).
TEST(StreamReport, MergedReportsAddUpInTheReportsOrder) {
  std::mt19937 rng(31);
  for (int round = 0; round < 300; ++round) {
    std::vector<ReportEntry> merged;
    std::map<std::pair<char32_t, bool>, std::uint64_t> model;
    const int streams = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < streams; ++k) {
      std::string input = u8(random_text(rng, rng() % 200));
      if (rng() % 3 == 0)
        input += "\xFF\xE4\xB8\xAD";  // invalid input, and U+4E2D
      const std::vector<ReportEntry> rows = stream(input, {.report = true}).report;
      for (const ReportEntry& row : rows)
        model[{row.code_point, row.dropped}] += row.count;
      merge_report(merged, rows);
    }
    std::vector<ReportEntry> expected;
    for (const auto& [key, count] : model)  // by code point, "?" before dropped
      expected.push_back({key.first, key.second, count});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ReportEntry& a, const ReportEntry& b) { return a.count > b.count; });
    ASSERT_EQ(merged.size(), expected.size()) << round;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(merged[i].code_point, expected[i].code_point) << round << " row " << i;
      EXPECT_EQ(merged[i].dropped, expected[i].dropped) << round << " row " << i;
      EXPECT_EQ(merged[i].count, expected[i].count) << round << " row " << i;
    }
  }
}

}  // namespace
}  // namespace kirlat
