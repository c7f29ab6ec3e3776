#include "run_trap.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <unordered_set>

// The harness is linked with --wrap for exit and the allocation functions,
// so every call the programs' own code makes (and jansson's, which the
// programs route through their own allocators) lands below. Calls made from
// inside shared libraries and from operator new are not seen; the programs
// keep nothing of that kind past a run except static tables that live
// until the process ends.
extern "C" {
[[noreturn]] void __real_exit(int status);
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
}

namespace {

struct ActiveRun {
  std::jmp_buf end;
  int status;
  bool exited;
};

ActiveRun* activeRun = nullptr;

// Blocks obtained during the active run and not yet released.
std::unordered_set<void*>& liveBlocks() {
  static std::unordered_set<void*>* blocks = new std::unordered_set<void*>;
  return *blocks;
}

void track(void* block) {
  if (activeRun != nullptr && block != nullptr) {
    liveBlocks().insert(block);
  }
}

void untrack(void* block) {
  if (activeRun != nullptr && block != nullptr) {
    liveBlocks().erase(block);
  }
}

void releaseLiveBlocks() {
  for (void* block : liveBlocks()) {
    __real_free(block);
  }
  liveBlocks().clear();
}

// Kept apart from runTrapped so that no local of the caller lives across
// the longjmp.
int enter(ActiveRun* run, int (*entry)(int, char**), int argc, char** argv) {
  if (setjmp(run->end) != 0) {
    return run->status;
  }
  return entry(argc, argv);
}

}  // namespace

extern "C" {

[[noreturn]] void __wrap_exit(int status) {
  if (activeRun != nullptr) {
    activeRun->status = status;
    activeRun->exited = true;
    std::longjmp(activeRun->end, 1);
  }
  __real_exit(status);
}

void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  track(block);
  return block;
}

void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  track(block);
  return block;
}

void* __wrap_realloc(void* block, size_t size) {
  void* moved = __real_realloc(block, size);
  if (moved != nullptr || size == 0) {
    untrack(block);
  }
  track(moved);
  return moved;
}

void __wrap_free(void* block) {
  untrack(block);
  __real_free(block);
}

}  // extern "C"

int runTrapped(int (*entry)(int, char**), int argc, char** argv) {
  ActiveRun run;
  run.status = 0;
  run.exited = false;
  activeRun = &run;
  const int status = enter(&run, entry, argc, argv);
  activeRun = nullptr;
  // A run that returned must have released its storage itself: what it left
  // is a leak for LeakSanitizer to report, so only an exit is cleaned up.
  if (run.exited) {
    releaseLiveBlocks();
  }
  liveBlocks().clear();
  return status;
}
