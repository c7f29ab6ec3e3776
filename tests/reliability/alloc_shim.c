/* Preloaded into a program run: counts the calls that obtain storage and
 * makes the k-th of them fail, as a machine out of memory would, so that
 * every allocation point of the run can be made to fail in turn.
 *
 *   WINDLOAD_FAIL_AT=k         the k-th call (from 1) returns null with ENOMEM
 *   WINDLOAD_ALLOC_COUNT=path  the number of calls is written there at exit
 *
 * Only calls made after the preloaded library is initialised count: what the
 * dynamic loader obtains before that is not the program's doing. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static unsigned long calls;
static unsigned long failAt;
static int counting;

__attribute__((constructor)) static void startCounting(void) {
  const char* k = getenv("WINDLOAD_FAIL_AT");
  failAt = k ? strtoul(k, NULL, 10) : 0;
  counting = 1;
}

__attribute__((destructor)) static void reportCount(void) {
  const char* path = getenv("WINDLOAD_ALLOC_COUNT");
  if (!path)
    return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%lu\n", calls);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return;
  if (write(fd, text, (size_t)length) != length)
    unlink(path);
  close(fd);
}

static int refused(void) {
  if (!counting)
    return 0;
  ++calls;
  if (calls != failAt)
    return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) {
  return refused() ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  return refused() ? NULL : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  return refused() ? NULL : __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return refused() ? NULL : __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  return refused() ? NULL : __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (refused())
    return ENOMEM;
  void* obtained = __libc_memalign(alignment, size);
  if (!obtained)
    return ENOMEM;
  *block = obtained;
  return 0;
}
