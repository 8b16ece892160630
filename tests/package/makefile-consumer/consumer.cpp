// Converts its arguments with the installed library and prints them, one a
// line, then the library's version.
#include <kirlat/kirlat.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i)
    std::puts(kirlat::romanize_utf8(argv[i], kirlat::Spaces::underscore).c_str());
  std::printf("%.*s\n", static_cast<int>(kirlat::version().size()), kirlat::version().data());
  return 0;
}
