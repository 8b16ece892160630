// Names one declaration of KIRLAT_NAME in namespace kirlat, with the window's
// module header where the include path has it. consumer-test.sh compiles it
// against the installed package, where each name of the module must be
// unknown, and against the build tree, where the same file compiles.
#include <kirlat/kirlat.h>
#if __has_include(<kirlat/kirlat_ru_to_en.h>)
#include <kirlat/kirlat_ru_to_en.h>
#endif

using kirlat::KIRLAT_NAME;

int main() {}
