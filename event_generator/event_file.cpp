#include "event_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rt_alloc.h"

namespace {

bool dumpAndClose(const json_t* root, FILE* file) {
  const bool written = json_dumpf(root, file, 0) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// A device or a pipe cannot be replaced (renaming over /dev/null would put
// a plain file in its place), and a link to nothing names a file that does
// not exist yet: these are written into as a plain fopen would.
bool writeInPlace(const json_t* root, const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr && errno == ENOMEM) {
    rt_outOfMemory();
  }
  return file != nullptr && dumpAndClose(root, file);
}

mode_t creationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new text goes to a temporary file in the same folder, which is then
// renamed over path in one step, so path holds either the old file or the
// whole new one. mode is what a plain fopen would leave: the old file's, or
// 0666 less the umask for a new one.
bool fillAndRename(const json_t* root, int fd, const char* temporary, const char* path,
                   mode_t mode) {
  FILE* file = nullptr;
  if (fchmod(fd, mode) == 0) {
    file = fdopen(fd, "w");
  }
  if (file == nullptr) {
    const bool noStorage = errno == ENOMEM;
    close(fd);
    if (noStorage) {
      rt_outOfMemory();
    }
    return false;
  }
  return dumpAndClose(root, file) && std::rename(temporary, path) == 0;
}

// jansson obtains storage while it writes, and the checked allocator ends
// the run when there is none: the temporary file must not outlive the run.
const char* pendingTemporary = nullptr;

void removePendingTemporary() {
  if (pendingTemporary != nullptr) {
    unlink(pendingTemporary);
  }
}

bool replaceWhole(const json_t* root, const char* path, mode_t mode) {
  static const bool cleanupRegistered = std::atexit(removePendingTemporary) == 0;
  const char* slash = std::strrchr(path, '/');
  std::string temporary = slash != nullptr ? std::string(path, slash - path + 1) : std::string();
  temporary += ".EVENT.XXXXXX";
  if (!cleanupRegistered) {
    rt_outOfMemory();
  }
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    return false;
  }
  pendingTemporary = temporary.c_str();
  const bool replaced = fillAndRename(root, fd, temporary.c_str(), path, mode);
  if (!replaced) {
    unlink(temporary.c_str());
  }
  pendingTemporary = nullptr;
  return replaced;
}

}  // namespace

bool writeJsonFile(const json_t* root, const char* path) {
  // A symbolic link stays and the file it names is replaced.
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr && errno == ENOMEM) {
    rt_outOfMemory();
  }
  const char* target = resolved != nullptr ? resolved : path;
  struct stat existing;
  struct stat link;
  bool written = false;
  if (stat(target, &existing) == 0) {
    written = S_ISREG(existing.st_mode) ? replaceWhole(root, target, existing.st_mode & 07777)
                                        : writeInPlace(root, target);
  } else if (lstat(path, &link) == 0) {
    written = writeInPlace(root, path);
  } else {
    written = replaceWhole(root, path, creationMode());
  }
  std::free(resolved);
  return written;
}
