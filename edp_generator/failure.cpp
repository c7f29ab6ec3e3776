#include "failure.h"

#include <cstdio>
#include <cstdlib>

void exitOutOfMemory() {
  fputs("out of memory\n", stderr);
  exit(kRunFailed);
}
