#include <jansson.h>

#include <cstdlib>

#include "driver.h"
#include "rt_alloc.h"

int main(int argc, char** argv) {
  // jansson's lexer ignores a token buffer that fails to grow and parses
  // on with characters missing, so storage that cannot be obtained must end
  // the run before jansson ever sees a null pointer.
  json_set_alloc_funcs(rt_malloc, std::free);
  return runVentrix(argc, argv);
}
