// File names in messages, quoted as the GNU tools quote them (their
// "shell-escape" style, with ":" quoted too): as they are when a shell would
// take them as one word, else in single quotes, with $'\n' and octal escapes
// for control characters and for bytes that are not UTF-8.
//
//   a.txt -> a.txt      a b -> 'a b'      it's -> "it's"
//   a<LF>b -> 'a'$'\n''b'      <FF> -> ''$'\377'
#pragma once

#include <string>
#include <string_view>

namespace kirlat::cli {

// The name as a message shows it. Valid UTF-8 is taken for characters, each
// printable unless it is a control character (C0, DEL, C1), a line or
// paragraph separator, or a noncharacter.
std::string quote_name(std::string_view name);

}  // namespace kirlat::cli
