// KIRLAT_RU_TO_EN, the romanizer module under the names the windows know it
// by: the work text through which a window hands its text over, and the
// conversion procedure that reads the window's option and writes its text
// box. The Qt and the Win32 window link it (target kirlat::module); it is not
// part of the installed library, whose users have romanize() and friends in
// <kirlat/kirlat.h>. Nothing but the windows and their tests touches its
// globals.
#pragma once

#include <string>

namespace kirlat {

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
