/*
 * Gives the library's version as the string the build defines.
 */
#include <kirlat/kirlat.h>

namespace kirlat {

std::string_view version() noexcept {
  return KIRLAT_VERSION_STRING;
}

}  // namespace kirlat
