#include <jansson.h>

#include <cstdlib>
#include <new>

#include "driver.h"
#include "rt_alloc.h"

int main(int argc, char** argv) {
  // jansson's lexer ignores a token buffer that fails to grow and parses
  // on with characters missing, so storage that cannot be obtained must end
  // the run before jansson ever sees a null pointer.
  json_set_alloc_funcs(rt_malloc, std::free);
  // The unit system's strings and tables would otherwise end the run with
  // an uncaught std::bad_alloc, that is an abort.
  std::set_new_handler(rt_outOfMemory);
  return runVentrix(argc, argv);
}
