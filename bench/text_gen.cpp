/*
 * Produces the benchmark input text, either made up or read from a file. Writer builds paragraphs
 * of sentences of words, drawing letters by weight through Alphabet, encoding each code point with
 * append_utf8 and counting a column to wrap lines; run() then cuts the text back at a character
 * boundary. bench_text takes the file named by the environment variable when one is set, keeping
 * the last file read, and otherwise the generator. to_utf16 converts text for the UTF-16
 * benchmarks, turning each bad byte into U+FFFD.
 */
#include "text_gen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace kirlat::bench {

namespace {

struct Letter {
  char32_t lower;
  char32_t upper;
  int weight;  // occurrences per 10,000 letters of running text
};

// Russian letter frequencies in running prose (national corpus counts,
// rounded). The letters are written by code point to keep this file ASCII.
constexpr std::array<Letter, 33> kRussian = {{
    {0x043E, 0x041E, 1097}, {0x0435, 0x0415, 845}, {0x0430, 0x0410, 801}, {0x0438, 0x0418, 735},
    {0x043D, 0x041D, 670},  {0x0442, 0x0422, 626}, {0x0441, 0x0421, 547}, {0x0440, 0x0420, 473},
    {0x0432, 0x0412, 454},  {0x043B, 0x041B, 440}, {0x043A, 0x041A, 349}, {0x043C, 0x041C, 321},
    {0x0434, 0x0414, 298},  {0x043F, 0x041F, 281}, {0x0443, 0x0423, 262}, {0x044F, 0x042F, 201},
    {0x044B, 0x042B, 190},  {0x044C, 0x042C, 174}, {0x0433, 0x0413, 170}, {0x0437, 0x0417, 165},
    {0x0431, 0x0411, 159},  {0x0447, 0x0427, 144}, {0x0439, 0x0419, 121}, {0x0445, 0x0425, 97},
    {0x0436, 0x0416, 94},   {0x0448, 0x0428, 73},  {0x044E, 0x042E, 64},  {0x0446, 0x0426, 48},
    {0x0449, 0x0429, 36},   {0x044D, 0x042D, 32},  {0x0444, 0x0424, 26},  {0x044A, 0x042A, 4},
    {0x0451, 0x0401, 4},
}};

// English letter frequencies (per 10,000 letters).
constexpr std::array<Letter, 26> kEnglish = {{
    {'e', 'E', 1270}, {'t', 'T', 906}, {'a', 'A', 817}, {'o', 'O', 751}, {'i', 'I', 697},
    {'n', 'N', 675},  {'s', 'S', 633}, {'h', 'H', 609}, {'r', 'R', 599}, {'d', 'D', 425},
    {'l', 'L', 403},  {'c', 'C', 278}, {'u', 'U', 276}, {'m', 'M', 241}, {'w', 'W', 236},
    {'f', 'F', 223},  {'g', 'G', 202}, {'y', 'Y', 197}, {'p', 'P', 193}, {'b', 'B', 149},
    {'v', 'V', 98},   {'k', 'K', 77},  {'j', 'J', 15},  {'x', 'X', 15},  {'q', 'Q', 10},
    {'z', 'Z', 7},
}};

constexpr char32_t kLeftGuillemet = 0x00AB;   // LEFT-POINTING DOUBLE ANGLE QUOTATION MARK
constexpr char32_t kRightGuillemet = 0x00BB;  // RIGHT-POINTING DOUBLE ANGLE QUOTATION MARK
constexpr char32_t kEmDash = 0x2014;          // EM DASH

// Chooses 1 to 4 bytes by the code point's range; for example U+0430 gives 0xD0 0xB0 (0x430 >> 6 =
// 0x10, 0x430 & 0x3F = 0x30).
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Picks letters by weight; a word's first letter may be a capital.
class Alphabet {
public:
  // Stores running totals of the weights; the first two Russian letters give 1097 and 1942. The
  // array must not be empty, since pick() reads the last total.
  template <std::size_t N> explicit Alphabet(const std::array<Letter, N>& letters) {
    int total = 0;
    for (const Letter& letter : letters) {
      total += letter.weight;
      letters_.push_back(letter);
      cumulative_.push_back(total);
    }
  }
  // Draws x below the total and scans for the first running total above x. With totals 1097, 1942,
  // x = 1097 gives the second letter, because 1097 <= 1097.
  const Letter& pick(std::mt19937& random) const {
    int x = static_cast<int>(random() % static_cast<unsigned>(cumulative_.back()));
    std::size_t i = 0;
    while (cumulative_[i] <= x)
      ++i;
    return letters_[i];
  }

private:
  std::vector<Letter> letters_;
  std::vector<int> cumulative_;
};

class Writer {
public:
  Writer(TextKind kind, std::size_t size, std::uint32_t seed)
      : kind_(kind), size_(size), random_(seed), russian_(kRussian), english_(kEnglish) {
    text_.reserve(size + 64);
  }

  // Whole paragraphs are written, so the text usually runs past size_ and is trimmed; a size of 0
  // writes nothing.
  std::string run() {
    while (text_.size() < size_)
      paragraph();
    // Cut back to the size, at a character boundary.
    std::size_t end = size_;
    // If size_ lands on a continuation byte, this steps back to its lead byte so resize drops the
    // whole character. With two-byte letters from byte 0, size 5 lands inside the letter at byte
    // 4, so the text ends at 4.
    while (end > 0 && end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80)
      --end;
    text_.resize(std::min(end, text_.size()));
    return std::move(text_);
  }

private:
  // n must be nonzero; gives a value in [0, n).
  unsigned roll(unsigned n) { return static_cast<unsigned>(random_() % n); }

  void paragraph() {
    // 3 to 8 sentences, then a blank line, and the column starts over.
    for (unsigned n = 3 + roll(6); n > 0; --n)
      sentence();
    text_ += "\n\n";
    column_ = 0;
  }

  void sentence() {
    bool quoted = false;
    // 4 to 15 words per sentence.
    unsigned words = 4 + roll(12);
    for (unsigned i = 0; i < words; ++i) {
      // No space before the first word at a line start, so paragraphs begin without one.
      if (i > 0 || column_ > 0)
        gap();
      // A quote opens with chance 1 in 40, and only when this word and at least two more remain.
      // After each word it closes with chance 1 in 3, and it is closed at the sentence end
      // otherwise.
      if (!quoted && i + 2 < words && roll(40) == 0) {
        put(kind_ == TextKind::russian ? kLeftGuillemet : U'"');
        quoted = true;
      }
      word(i == 0);
      if (quoted && roll(3) == 0) {
        put(kind_ == TextKind::russian ? kRightGuillemet : U'"');
        quoted = false;
      }
      if (i + 1 < words) {
        // After every word but the last: 9 in 100 a comma, 2 a spaced em dash, 1 a colon,
        // otherwise nothing.
        unsigned r = roll(100);
        if (r < 9) {
          put(U',');
        } else if (r < 11) {
          gap();
          put(kEmDash);
        } else if (r < 12) {
          put(U':');
        }
      }
    }
    if (quoted)
      put(kind_ == TextKind::russian ? kRightGuillemet : U'"');
    unsigned r = roll(20);
    // 1 in 20 a question mark, 1 in 20 an exclamation mark, otherwise a full stop.
    put(r == 0 ? U'?' : r == 1 ? U'!' : U'.');
  }

  // A space, or a line break where the line would grow past 72 characters.
  void gap() {
    // The break comes at a column of 64 to 72, counted in characters. The newline takes the place
    // of the space and bypasses put(), so the column resets to 0.
    if (column_ >= 64 + roll(9)) {
      text_.push_back('\n');
      column_ = 0;
    } else {
      put(U' ');
    }
  }

  void word(bool capital) {
    unsigned r = roll(1000);
    // 8 in 1000 words are numbers of 1 to 4 digits.
    if (r < 8) {  // a number
      for (unsigned n = 1 + roll(4); n > 0; --n)
        put(static_cast<char32_t>(U'0' + roll(10)));
      return;
    }
    // Russian prose has some Latin words (names, commands); English has rare
    // Russian ones.
    bool other = kind_ == TextKind::russian ? r < 40 : r < 10;
    const Alphabet& alphabet = (kind_ == TextKind::russian) != other ? russian_ : english_;
    unsigned length = word_length();
    for (unsigned i = 0; i < length; ++i) {
      const Letter& letter = alphabet.pick(random_);
      // The first letter is a capital at a sentence start, and otherwise with chance 1 in 50.
      put(i == 0 && (capital || roll(50) == 0) ? letter.upper : letter.lower);
    }
  }

  // 1 to 13 letters, mostly 2 to 8 (mean about 5.5).
  unsigned word_length() {
    // Each entry is equally likely, so a length listed more than once is drawn that much more
    // often.
    static constexpr unsigned kLengths[] = {1, 2, 2, 3, 3, 4, 4, 5,  5,  5,  6,
                                            6, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13};
    return kLengths[roll(std::size(kLengths))];
  }

  // column_ counts code points, not bytes, so Cyrillic letters count once each toward the line
  // width.
  void put(char32_t c) {
    append_utf8(text_, c);
    ++column_;
  }

  TextKind kind_;
  std::size_t size_;
  std::mt19937 random_;
  Alphabet russian_;
  Alphabet english_;
  std::string text_;
  unsigned column_ = 0;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string generate_text(TextKind kind, std::size_t size, std::uint32_t seed) {
  return Writer(kind, size, seed).run();
}

const char* corpus_variable(TextKind kind) {
  return kind == TextKind::russian ? "KIRLAT_BENCH_RUSSIAN" : "KIRLAT_BENCH_ASCII";
}

std::string bench_text(TextKind kind, std::size_t size) {
  const char* path = std::getenv(corpus_variable(kind));
  if (path == nullptr || *path == '\0')
    return generate_text(kind, size);
  // One path and its contents are kept for both kinds, so alternating the two variables rereads
  // the files.
  static std::string cached_path;
  static std::string cached;
  if (cached_path != path) {
    cached = read_file(path);
    cached_path = path;
    // An empty file would make the repeat loop below append nothing and never end.
    if (cached.empty())
      throw std::runtime_error(std::string(path) + " is empty");
  }
  std::string text;
  text.reserve(size);
  // A 300-byte file and a size of 1000 append 300, 300, 300 and 100 bytes.
  while (text.size() < size)
    text.append(cached, 0, std::min(cached.size(), size - text.size()));
  std::size_t end = text.size();
  // Drops trailing continuation bytes and then their lead byte. A text ending in a complete D0 B0
  // therefore loses that whole letter too.
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80)
    --end;
  if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xC0)
    --end;  // a lead byte whose sequence was cut
  text.resize(end);
  return text;
}

std::string text_source(TextKind kind) {
  const char* path = std::getenv(corpus_variable(kind));
  if (path == nullptr || *path == '\0')
    return "generated";
  return std::string("file from ") + corpus_variable(kind);
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned b = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 and above give length 0, which counts as invalid.
    int length = b < 0x80                ? 1
                 : b >= 0xC2 && b < 0xE0 ? 2
                 : b >= 0xE0 && b < 0xF0 ? 3
                 : b >= 0xF0 && b < 0xF5 ? 4
                                         : 0;
    char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    // A sequence running past the end is invalid.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      unsigned next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF count as invalid.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length; E0 80 80 decodes to 0, below 0x800, so it is rejected.
    if (valid && (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
      valid = false;
    // Only one byte is skipped, so decoding resumes at the next byte, and a bad three-byte
    // sequence can yield up to three U+FFFD.
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // 0xD7C0 + (c >> 10) equals 0xD800 + ((c - 0x10000) >> 10); U+1F600 gives 0xD83D, then
      // 0xDE00.
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace kirlat::bench
