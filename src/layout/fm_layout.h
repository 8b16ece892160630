// What the window `Fm` is, written once for every front-end: the Qt window,
// the native Windows window and the web page all read it, so that they cannot
// drift apart. No toolkit here: positions and sizes in twips (1/1440 inch; 15
// twips make one pixel at 96 dpi), captions in UTF-8, colours as RGB.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kirlat::layout {

inline constexpr int kTwipsPerPixel = 15;  // at 96 dpi

// A rectangle in twips, inside the window's client area.
struct Rect {
  int left;
  int top;
  int width;
  int height;
};

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

enum class Kind { text_box, option_button, push_button };

struct Control {
  std::string_view name;  // the control's name, also its object or element id
  Kind kind;
  Rect twips;
  std::string_view caption;          // UTF-8; empty for the text box
  std::string_view accessible_name;  // UTF-8: what a screen reader announces
  int tab_position;                  // 0 first
};

inline constexpr std::string_view kCaption = "Программа KIRLAT (RU TO EN)";

// The client area: 515 x 452 pixels at 96 dpi.
inline constexpr int kClientWidth = 7725;
inline constexpr int kClientHeight = 6780;

// The controls, in the order they are created. Opt1 and Opt2 form one group;
// the window's Load handler selects Opt2.
inline constexpr std::array<Control, 4> kControls = {{
    {"Opt2",
     Kind::option_button,
     {120, 6360, 3015, 195},
     "Не транслитировать пробелы",
     "Не транслитировать пробелы",
     3},
    {"Opt1",
     Kind::option_button,
     {120, 6000, 3015, 195},
     "Заменять пробелы знаком \"_\"",
     "Заменять пробелы знаком подчёркивания",
     2},
    {"T1", Kind::text_box, {0, 0, 7695, 5775}, "", "Текст", 1},
    {"Command1", Kind::push_button, {3360, 6120, 2055, 375}, "KIRLAT", "KIRLAT", 0},
}};

// The button's longer description for screen readers.
inline constexpr std::string_view kCommand1Description = "Переписать текст латинскими буквами";

// The text box's font: Arial 9.75 pt, normal weight (400), no italic,
// underline or strike-out, Cyrillic character set (204, for toolkits that
// choose glyphs by character set).
struct Font {
  std::string_view family;
  double points;
  int weight;
  int charset;
};
inline constexpr Font kT1Font = {"Arial", 9.75, 400, 204};

// The text box's colours. The text is a very dark red; the background is a
// fixed white rather than the desktop theme's, so the text stays readable
// under a dark theme too (contrast about 16:1). Where the user asks the
// system for high contrast, a front-end takes the system's colours instead.
inline constexpr Rgb kT1Text = {64, 0, 0};
inline constexpr Rgb kT1Background = {255, 255, 255};

// The control of that name; a name that is not there does not compile.
consteval const Control& control(std::string_view name) {
  for (const Control& c : kControls)
    if (c.name == name)
      return c;
  throw "no such control";
}

// Pixels at 96 dpi; a front-end scales them to the monitor's density.
constexpr int pixels(int twips) {
  return twips / kTwipsPerPixel;
}

}  // namespace kirlat::layout
