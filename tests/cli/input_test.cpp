// The filter's parts that do no I/O: the inputs' decoding (byte-order marks,
// code page 866, the choice between UTF-8 and code page 866) and the quoting
// of file names in messages.

#include "input.h"
#include "quote.h"

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

namespace kirlat::cli {
namespace {

using namespace std::string_literals;

#if __has_include(<iconv.h>)
// Each of the 256 bytes must come out of iconv as exactly one UTF-16 unit, and cp866_char must
// give the same unit.
TEST(Cp866, EveryByteAsIconvReadsIt) {
  const iconv_t to_utf16 = iconv_open("UTF-16LE", "CP866");
  // iconv_open returns (iconv_t)-1 when it cannot convert between the pair; the test stops there.
  ASSERT_NE(to_utf16, reinterpret_cast<iconv_t>(-1));
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* src = in;
    char* dst = out;
    std::size_t src_left = 1;
    std::size_t dst_left = sizeof out;
    ASSERT_NE(iconv(to_utf16, &src, &src_left, &dst, &dst_left), static_cast<std::size_t>(-1))
        << byte;
    // Two bytes means one UTF-16 unit; a surrogate pair would write four, and the 8-byte buffer
    // leaves room to notice that.
    ASSERT_EQ(sizeof out - dst_left, 2u) << byte;
    // The UTF-16LE output is little-endian: bytes 0x34 then 0x12 give the unit 0x1234.
    const auto expected = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                static_cast<unsigned char>(out[1]) << 8);
    EXPECT_EQ(cp866_char(static_cast<unsigned char>(byte)), expected) << byte;
  }
  iconv_close(to_utf16);
}
#endif

// What the converter would get from `input` handed over in the given pieces.
struct Passed {
  std::string text;
  // The encoding the filter settled on, read after end().
  InputCode code;
  // Bytes the filter dropped instead of handing on: 3 for a leading UTF-8 byte-order mark.
  std::uint64_t skipped;
};

// `cuts` are offsets into `input`, ascending and no greater than its size; each piece runs from
// the previous cut to the next, the last one to the end. A cut at 0 or at a repeated offset hands
// the filter an empty piece.
Passed pass_in_pieces(InputCode code, std::string_view input,
                      const std::vector<std::size_t>& cuts) {
  InputFilter filter(code);
  std::string text;
  const InputFilter::Feed feed = [&text](std::string_view bytes) { text += bytes; };
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    filter.pass(input.substr(from, cut - from), feed);
    from = cut;
  }
  filter.pass(input.substr(from), feed);
  // Hands on whatever the filter still holds, such as a cut sequence at the end; without it
  // "auto_cut_at_end_is_cp866" would lose its last byte.
  filter.end(feed);
  return {text, filter.code(), filter.skipped()};
}

const std::string kBom = "\xEF\xBB\xBF";
// The first byte, 0x8F, is a UTF-8 continuation byte and cannot start a sequence, so automatic
// detection reads these bytes as code page 866.
const std::string kPrivetCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2";  // "Привет"

struct InputCase {
  const char* name;
  InputCode code;
  std::string input;
  std::string text;  // what the converter gets
  // While the input stays ASCII, utf8_or_cp866 is never resolved, as "auto_ascii" expects.
  InputCode read_as;
  // Only a leading byte-order mark read as UTF-8 is skipped: a second one is kept as text, code
  // page 866 decodes it as characters, and windows-1251 passes it through.
  std::uint64_t skipped;
};

// A mark cut short ("\xEF\xBB") or followed by another byte is not skipped: as UTF-8 its bytes go
// on unchanged, and automatic detection reads them as code page 866.
const InputCase kInputCases[] = {
    {"utf8", InputCode::utf8, "Да", "Да", InputCode::utf8, 0},
    {"utf8_bom", InputCode::utf8, kBom + "Да", "Да", InputCode::utf8, 3},
    {"utf8_bom_only", InputCode::utf8, kBom, "", InputCode::utf8, 3},
    {"utf8_two_boms", InputCode::utf8, kBom + kBom, kBom, InputCode::utf8, 3},
    {"utf8_bom_cut", InputCode::utf8, "\xEF\xBB", "\xEF\xBB", InputCode::utf8, 0},
    {"utf8_bom_broken", InputCode::utf8, "\xEF\xBBx", "\xEF\xBBx", InputCode::utf8, 0},
    {"utf8_invalid_kept", InputCode::utf8, "a\xFF", "a\xFF", InputCode::utf8, 0},
    {"cp1251_as_it_is", InputCode::windows1251, kBom + "\xC4\xE0", kBom + "\xC4\xE0",
     InputCode::windows1251, 0},
    {"cp866", InputCode::cp866, kPrivetCp866 + " \xF0\xF1\xFF", "Привет Ёё\u00A0", InputCode::cp866,
     0},
    {"cp866_box", InputCode::cp866, "\xB0\xC4\xDB\xDF", "░─█▀", InputCode::cp866, 0},
    {"cp866_bom_is_text", InputCode::cp866, kBom, "я╗┐", InputCode::cp866, 0},
    {"auto_ascii", InputCode::utf8_or_cp866, "abc\r\n", "abc\r\n", InputCode::utf8_or_cp866, 0},
    {"auto_utf8", InputCode::utf8_or_cp866, "Привет\r\n", "Привет\r\n", InputCode::utf8, 0},
    {"auto_cp866", InputCode::utf8_or_cp866, kPrivetCp866 + " \r\n", "Привет \r\n",
     InputCode::cp866, 0},
    {"auto_ascii_then_cp866", InputCode::utf8_or_cp866, "echo " + kPrivetCp866, "echo Привет",
     InputCode::cp866, 0},
    {"auto_bom_is_utf8", InputCode::utf8_or_cp866, kBom + "\xFF", "\xFF", InputCode::utf8, 3},
    {"auto_cut_at_end_is_cp866", InputCode::utf8_or_cp866, "a\xD0", "a╨", InputCode::cp866, 0},
    {"auto_bom_cut_is_cp866", InputCode::utf8_or_cp866, "\xEF\xBB", "я╗", InputCode::cp866, 0},
    // A cp866 pair that is a valid UTF-8 sequence ("сА" is U+1001's lead and
    // one continuation byte short): what follows decides.
    {"auto_valid_start_then_invalid", InputCode::utf8_or_cp866, "\xE1\x80\x81\xE0", "\u1001\xE0",
     InputCode::utf8, 0},
    {"auto_valid_start_cp866", InputCode::utf8_or_cp866, "\xE1\x80\xE0", "сАр", InputCode::cp866,
     0},
    // Only the first kilobyte after the first non-ASCII byte is looked at.
    {"auto_late_invalid", InputCode::utf8_or_cp866, "Я" + std::string(2000, 'a') + "\xFF",
     "Я" + std::string(2000, 'a') + "\xFF", InputCode::utf8, 0},
};

// Each case, whole, cut in two at every place, and a byte at a time: the
// same text, the same choice of encoding.
TEST(InputFilter, TextAndEncodingWhereverTheInputIsCut) {
  for (const InputCase& c : kInputCases) {
    SCOPED_TRACE(c.name);
    // The empty list passes the whole input at once.
    std::vector<std::vector<std::size_t>> ways = {{}};
    // One cut at every offset, 0 and the size included, so the first or the last piece can be
    // empty: for 3 bytes, {0}, {1}, {2}, {3}.
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut)
      ways.push_back({cut});
    // Cuts at 1 to size - 1 hand the input over a byte at a time: for 3 bytes, {1, 2} gives three
    // one-byte pieces.
    std::vector<std::size_t> bytes;
    for (std::size_t cut = 1; cut < c.input.size(); ++cut)
      bytes.push_back(cut);
    ways.push_back(bytes);
    for (const auto& cuts : ways) {
      const Passed passed = pass_in_pieces(c.code, c.input, cuts);
      EXPECT_EQ(passed.text, c.text) << cuts.size() << " cuts";
      EXPECT_EQ(passed.code, c.read_as) << cuts.size() << " cuts";
      EXPECT_EQ(passed.skipped, c.skipped) << cuts.size() << " cuts";
    }
  }
}

// While the input is ASCII, nothing waits for the choice of its encoding.
TEST(InputFilter, AsciiIsHandedOnAtOnceWhileTheChoiceWaits) {
  InputFilter filter(InputCode::utf8_or_cp866);
  std::string text;
  const InputFilter::Feed feed = [&text](std::string_view bytes) { text += bytes; };
  filter.pass("line one\n", feed);
  EXPECT_EQ(text, "line one\n");
  // The lone 0xD0 could start a two-byte UTF-8 sequence, so it is held back while "two " before it
  // is already passed on.
  filter.pass("two \xD0", feed);  // the start of a character: it waits
  EXPECT_EQ(text, "line one\ntwo ");
  filter.pass("\x94\n", feed);
  EXPECT_EQ(text, "line one\ntwo Д\n");
  // code() already reports UTF-8 after this one complete sequence, before end().
  EXPECT_EQ(filter.code(), InputCode::utf8);
}

// Each listed spelling maps to its code; a bare number, an encoding the filter lacks and a name
// with a trailing space map to nothing, so the parser neither trims nor guesses.
TEST(InputCodes, NamesAndAliases) {
  const struct {
    const char* name;
    std::optional<InputCode> code;
  } cases[] = {
      {"utf-8", InputCode::utf8},
      {"UTF8", InputCode::utf8},
      {"windows-1251", InputCode::windows1251},
      {"CP1251", InputCode::windows1251},
      {"cp866", InputCode::cp866},
      {"IBM866", InputCode::cp866},
      {"866", std::nullopt},
      {"koi8-r", std::nullopt},
      {"", std::nullopt},
      {"utf-8 ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_input_code(c.name), c.code) << c.name;
}

// Code pages 866 and 1251 get a hint naming chcp 65001 and the matching --from, even for automatic
// detection; any other page gets the general hint. Text read as windows-1251 gets no hint.
TEST(EncodingHint, FollowsTheConsoleCodePage) {
  EXPECT_EQ(encoding_hint(InputCode::utf8, 866),
            "the console's code page is 866: run \"chcp 65001\" before the command that writes "
            "the text, or read it with --from cp866");
  EXPECT_EQ(encoding_hint(InputCode::utf8_or_cp866, 1251),
            "the console's code page is 1251: run \"chcp 65001\" before the command that writes "
            "the text, or read it with --from cp1251");
  for (const unsigned page : {0u, 437u, 65001u}) {
    EXPECT_EQ(encoding_hint(InputCode::utf8, page),
              "if the text is in another encoding, name it with --from cp1251 or --from cp866; "
              "text that cmd writes is UTF-8 after \"chcp 65001\"");
  }
  EXPECT_EQ(encoding_hint(InputCode::windows1251, 866), "");
}

// ---------------------------------------------------------------------------
// File names in messages

TEST(QuoteName, AsTheGnuToolsQuote) {
  // Names of safe characters stay bare; shell metacharacters bring single quotes; a single quote
  // alone brings double quotes, and beside other specials becomes '\''. Controls, bytes that are
  // not UTF-8, C1 controls, U+2028, surrogates and noncharacters become octal escapes in $'...',
  // as "a\tb\r" gives 'a'$'\t''b'$'\r'.
  const struct {
    std::string name, quoted;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"Привет.txt", "Привет.txt"},
      {"-u", "-u"},
      {"a~b#c{}", "a~b#c{}"},
      {"", "''"},
      {"a b", "'a b'"},
      {"a:b", "'a:b'"},
      {"~a", "'~a'"},
      {"#a", "'#a'"},
      {"{", "'{'"},
      {"a*?", "'a*?'"},
      {"a\\b", "'a\\b'"},
      {"it's", "\"it's\""},
      {"it's a~", "'it'\\''s a~'"},
      {"it's \"q\"", "'it'\\''s \"q\"'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"a\tb\r", "'a'$'\\t''b'$'\\r'"},
      {"\x01\x1B\x7F", "''$'\\001\\033\\177'"},
      {"\xFF", "''$'\\377'"},
      {"я\xD0", "'я'$'\\320'"},
      {"\xC2\x85", "''$'\\302\\205'"},           // U+0085, a C1 control
      {"\xE2\x80\xA8", "''$'\\342\\200\\250'"},  // U+2028 LINE SEPARATOR
      {"\xED\xA0\x80", "''$'\\355\\240\\200'"},  // a surrogate
      {"\xEF\xBF\xBE", "''$'\\357\\277\\276'"},  // U+FFFE, a noncharacter
      {"\xC2\xA0", "\xC2\xA0"},                  // NO-BREAK SPACE is printable
      {"\n'", "''$'\\n'\\'''"},
      {"\n'a", "''$'\\n'\\''a'"},
      // A single quote before an escape: GNU cat 9.1 puts an empty '' in front
      // of this one, and where the name starts with an escape too, it leaves
      // out the "$" ('\001'\''b'$'\n'), so that a shell reads a backslash.
      {"a'\n", "'a'\\'''$'\\n'"},
      {"\x01'b\n", "''$'\\001'\\''b'$'\\n'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_name(c.name), c.quoted) << c.name;
}

// Whatever the name, bash reads its quoted form back as the name itself.
TEST(QuoteName, BashReadsEveryQuotedNameBack) {
  // std::system runs `command -v bash`, which fails when bash is not on the path; the test is
  // skipped then, not failed.
  if (std::system("command -v bash >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no bash";
  // Pieces chosen to reach each quoting rule: quotes, shell metacharacters, controls, bytes that
  // are not UTF-8, and multibyte characters.
  const std::string pieces[] = {"a",
                                "'",
                                "\"",
                                "\n",
                                " ",
                                "\xFF",
                                "я",
                                "~",
                                "#",
                                "\t",
                                "\x7F",
                                "\xC2\x85",
                                "\xD0",
                                "{",
                                "}",
                                ":",
                                "\\",
                                "$",
                                "\x01",
                                "\xE2\x80\xA8",
                                "?",
                                "!",
                                "`",
                                "\xF0\x9F\x98\x80",
                                "\xED\xA0\x80",
                                "%"};
  // A fixed seed gives the same 3000 names on every run, so a failure reproduces.
  std::mt19937 random(21);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    // Each name is 1 to 7 pieces long, never empty.
    const int length = static_cast<int>(random() % 7) + 1;
    for (int j = 0; j < length; ++j)
      name += pieces[random() % std::size(pieces)];
    names.push_back(name);
  }
  std::string script;
  for (const std::string& name : names)
    script += "printf '%s\\0' " + quote_name(name) + "\n";
  const std::string path = testing::TempDir() + "kirlat-quote-test.sh";
  {
    // Binary mode writes the script's bytes unchanged.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(script.data(), 1, script.size(), file);
    std::fclose(file);
  }
  FILE* bash = popen(("bash " + path).c_str(), "r");
  ASSERT_NE(bash, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, bash)) > 0;)
    out.append(buffer, got);
  // pclose gives bash's exit status; anything other than 0 means the script did not run through
  // cleanly.
  EXPECT_EQ(pclose(bash), 0);
  std::remove(path.c_str());
  std::size_t start = 0;
  for (const std::string& name : names) {
    // Names come back in script order, each up to the next NUL.
    const std::size_t end = out.find('\0', start);
    ASSERT_NE(end, std::string::npos) << "bash printed fewer names";
    EXPECT_EQ(out.substr(start, end - start), name) << quote_name(name);
    start = end + 1;
  }
}

}  // namespace
}  // namespace kirlat::cli
