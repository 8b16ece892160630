// Uses each entry point of the installed library once: the UTF-16 and UTF-8
// conversions, the streaming converter and the version. Prints one conversion
// and the version for the test to compare; exits 1 on a wrong result.
#include <kirlat/kirlat.h>

#include <cstdio>
#include <string>
#include <string_view>

static_assert(KIRLAT_VERSION_MAJOR >= 1 && KIRLAT_VERSION_MINOR >= 0 && KIRLAT_VERSION_PATCH >= 0);

int main() {
  int failures = 0;
  auto check = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "consumer: wrong result from %s\n", what);
      ++failures;
    }
  };

  check(kirlat::romanize(u"  Съешь же ещё  ") == u"sesh zhe esch", "romanize");
  check(kirlat::romanize_utf8("Иван Петров", kirlat::Spaces::underscore) == "ivan_petrov",
        "romanize_utf8");

  // Two lines, fed in pieces that cut U+0411 CYRILLIC CAPITAL LETTER BE
  // (0xD0 0x91) in two.
  std::string streamed;
  kirlat::StreamOptions options;
  options.lines = true;
  kirlat::StreamConverter converter(options,
                                    [&streamed](std::string_view piece) { streamed += piece; });
  converter.feed(" Анна \n \xD0");
  converter.feed("\x91орис ");
  converter.finish();
  check(streamed == "anna\nboris", "StreamConverter");

  // The macros and the string of the header, and the library that is linked,
  // all tell one version.
  const std::string parts = std::to_string(KIRLAT_VERSION_MAJOR) + '.' +
                            std::to_string(KIRLAT_VERSION_MINOR) + '.' +
                            std::to_string(KIRLAT_VERSION_PATCH);
  check(parts == KIRLAT_VERSION_STRING, "the version macros");
  check(kirlat::version() == KIRLAT_VERSION_STRING, "version()");

  std::puts(kirlat::romanize_utf8("Привет, мир!").c_str());
  std::printf("%.*s\n", static_cast<int>(kirlat::version().size()), kirlat::version().data());
  return failures == 0 ? 0 : 1;
}
