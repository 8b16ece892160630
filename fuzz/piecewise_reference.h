// The simple reference conversion, composed to NFC the way the core composes:
// piece by piece, with a bound on the length of a piece.
//
// The core holds the text since the last starter that stands on its own (a
// BMP character with combining class 0, unchanged by NFC, and with an NFC
// boundary before it) and composes it when the next such starter comes. A run
// of 64 units or more after the starter, or without one (combining marks, or
// characters outside the BMP), is composed in pieces, so that time and memory
// stay linear. On such runs NFC of the whole text and NFC in pieces can differ;
// nowhere else.
#pragma once

#include "text_operations.h"

#include <kirlat/kirlat.h>

#include <string>
#include <string_view>

namespace kirlat::fuzz {

// The most units after a starter that the core composes at once
// (detail::Composer::kMaxHeld).
inline constexpr std::size_t kMaxPiece = 64;

// NFC of `text`, piece by piece as described above.
std::u16string compose_in_pieces(std::u16string_view text);

// Whether composing `text` meets the bound, so that the result may differ
// from the conversion with NFC of the whole text.
bool meets_piece_bound(std::u16string_view text);

// The reference conversion (lowercase, trim, one code unit at a time by its
// Windows-1251 code) of the text composed in pieces.
std::u16string convert_in_pieces(std::u16string_view text, Spaces spaces);

// The same for each line ("\n" or "\r\n" ends one, and is kept).
std::u16string convert_lines_in_pieces(std::u16string_view text, Spaces spaces);

}  // namespace kirlat::fuzz
