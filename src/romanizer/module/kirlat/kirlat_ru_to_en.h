// The romanizer module under the names the window knows it by: the six text
// operations, the letter table, the work text and the conversion procedure
// that reads the window's option and writes its text box. For the front-ends'
// windows and the tests; not installed: a library user has romanize() and
// friends in <kirlat/kirlat.h>.
#pragma once

#include <kirlat/kirlat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kirlat {

using Code = std::uint8_t;

// The six text operations the conversion is built from.
std::u16string LowerText(std::u16string_view text);
std::u16string TrimSpaces(std::u16string_view text);
std::size_t TextLength(std::u16string_view text);
std::u16string CharAt(std::u16string_view text, std::size_t position);  // from 1
Code AnsiCodeOf(char16_t character);
std::u16string AnsiCharOf(Code code);

// Latin text of the small Russian letters, codes 224 ("a") to 255 ("ya").
inline constexpr std::array<std::u16string_view, 32> LatinTable = {
    u"a",  u"b",  u"v",  u"g",   u"d", u"e", u"zh", u"z", u"i",  u"j", u"k",
    u"l",  u"m",  u"n",  u"o",   u"p", u"r", u"s",  u"t", u"u",  u"f", u"kh",
    u"ts", u"ch", u"sh", u"sch", u"",  u"y", u"",   u"e", u"yu", u"ya"};

// What the conversion needs of the window: the space option and the text box.
class Form {
public:
  virtual bool Opt1Selected() const = 0;                   // spaces become "_"
  virtual void SetT1Text(const std::u16string& text) = 0;  // one undoable edit

protected:
  ~Form() = default;
};

// The window the conversion reads from and writes to; set by the window.
extern Form* Fm;

// The text handed over by the window; empty between two conversions.
extern std::u16string WorkText;

// Converts WorkText and puts the result into the text box of Fm; empties
// WorkText. Never throws: when the conversion cannot finish, the text box keeps
// its text.
void ConvertText() noexcept;

}  // namespace kirlat
