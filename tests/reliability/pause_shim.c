/* Preloaded into a program run: holds the run inside its first fsync, with
 * the output text complete in the file being synced, until the test sends a
 * signal or lets it go on.
 *
 *   WINDLOAD_PAUSE_MARK=path  at the first fsync, the path of the synced file
 *                             is written there; the run waits while that file
 *                             exists, then syncs and goes on */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int fsync(int fd) {
  static int paused;
  const char* mark = getenv("WINDLOAD_PAUSE_MARK");
  if (mark && !paused) {
    paused = 1;
    char link[64];
    char synced[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, synced, sizeof synced);
    char written[sizeof synced + 1];
    const int size =
        snprintf(written, sizeof written, "%.*s\n", length > 0 ? (int)length : 0, synced);
    /* Written under another name and renamed, so the test never reads half. */
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.writing", mark);
    const int out = open(partial, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      if (write(out, written, (size_t)size) != size)
        _exit(125);
      close(out);
      rename(partial, mark);
    }
    const struct timespec tick = {0, 10 * 1000 * 1000};
    while (access(mark, F_OK) == 0)
      nanosleep(&tick, NULL);
  }
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return next(fd);
}
