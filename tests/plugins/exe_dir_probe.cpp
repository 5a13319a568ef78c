// Prints the engine's idea of the executable's directory; the script-file
// test runs a copy of this program from a very long path.
#include <cstdio>

#include "internal.h"

int main() {
  printf("%s\n", ostrelle::ExecutableDir().c_str());
  return 0;
}
