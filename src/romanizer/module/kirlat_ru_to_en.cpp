// KIRLAT_RU_TO_EN: the window's romanizer module. The window hands its text over
// in WorkText and calls ConvertText, which does the rest.
#include "kirlat/kirlat_ru_to_en.h"

#include <kirlat/kirlat.h>

namespace kirlat {

Form* Fm = nullptr;
std::u16string WorkText;

void ConvertText() noexcept {
  // The option is read once, before the text is walked. A window that cannot
  // be asked counts as "spaces become _", as it always has.
  bool SpaceAsUnderscore = true;
  try {
    if (Fm != nullptr)
      SpaceAsUnderscore = Fm->Opt1Selected();
  } catch (...) {
  }

  // The text box gets the whole result or keeps its text: a conversion that
  // cannot finish (out of memory, say) writes nothing.
  try {
    std::u16string Result =
        romanize(WorkText, SpaceAsUnderscore ? Spaces::underscore : Spaces::keep);
    if (Fm != nullptr)
      Fm->SetT1Text(Result);
  } catch (...) {
  }

  std::u16string().swap(WorkText);  // empty, and the user's text no longer held
}

}  // namespace kirlat
