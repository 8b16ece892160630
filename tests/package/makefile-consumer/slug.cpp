// A shared object with a C interface around the static KIRLAT library, as a
// plugin or a language binding would be: the library is linked into it.
#include <kirlat/kirlat.h>

#include <cstring>
#include <string>

extern "C" {

// Writes the slug of the UTF-8 `text` to `out` (room for `size` bytes, with
// the final zero) and returns its length, or -1 when it does not fit.
__attribute__((visibility("default"))) long kirlat_slug(const char* text, char* out,
                                                        unsigned long size) {
  const std::string slug = kirlat::romanize_utf8(text, kirlat::Spaces::underscore);
  if (slug.size() + 1 > size)
    return -1;
  std::memcpy(out, slug.c_str(), slug.size() + 1);
  return static_cast<long>(slug.size());
}
}
