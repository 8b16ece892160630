// Uses the shared object that carries the library: prints the slug of each
// argument, one a line.
#include <cstdio>

extern "C" long kirlat_slug(const char* text, char* out, unsigned long size);

int main(int argc, char* argv[]) {
  char slug[256];
  for (int i = 1; i < argc; ++i) {
    if (kirlat_slug(argv[i], slug, sizeof slug) < 0)
      return 1;
    std::puts(slug);
  }
  return 0;
}
