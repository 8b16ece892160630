// Uses each entry point of the installed library once: the UTF-16 and UTF-8
// conversions and the streaming converter. Prints one conversion for the test
// to compare; exits 1 on a wrong result.
#include <kirlat/kirlat.h>

#include <cstdio>
#include <string>
#include <string_view>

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

  std::puts(kirlat::romanize_utf8("Привет, мир!").c_str());
  return failures == 0 ? 0 : 1;
}
