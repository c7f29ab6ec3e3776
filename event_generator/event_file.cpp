#include "event_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rt_alloc.h"

namespace {

// jansson hands the text over a few bytes at a time (a number, a
// separator): millions of pieces for a tall building. They are gathered
// into blocks this large, so the file gets a few dozen writes.
constexpr size_t kBlockBytes = size_t{1} << 20;

struct BlockWriter {
  int fd;
  char* block;
  size_t used;
};

bool writeAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t count = write(fd, text, size);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

bool flushBlock(BlockWriter* writer) {
  const bool written = writeAll(writer->fd, writer->block, writer->used);
  writer->used = 0;
  return written;
}

int gather(const char* text, size_t size, void* data) {
  BlockWriter* writer = static_cast<BlockWriter*>(data);
  if (size > kBlockBytes - writer->used) {
    if (!flushBlock(writer)) {
      return -1;
    }
    // A piece that fills a block by itself (a long string) goes straight out.
    if (size > kBlockBytes) {
      return writeAll(writer->fd, text, size) ? 0 : -1;
    }
  }
  std::memcpy(writer->block + writer->used, text, size);
  writer->used += size;
  return 0;
}

// Takes over fd: it is closed whether or not the text got through.
bool dumpAndClose(const json_t* root, int fd) {
  BlockWriter writer{fd, static_cast<char*>(rt_malloc(kBlockBytes)), 0};
  const bool written = json_dump_callback(root, gather, &writer, 0) == 0 && flushBlock(&writer);
  std::free(writer.block);
  const bool closed = close(fd) == 0;
  return written && closed;
}

// A device or a pipe cannot be replaced (renaming over /dev/null would put
// a plain file in its place), and a link to nothing names a file that does
// not exist yet: these are written into as a plain fopen would.
bool writeInPlace(const json_t* root, const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOMEM) {
    rt_outOfMemory();
  }
  return fd >= 0 && dumpAndClose(root, fd);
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
  if (fchmod(fd, mode) != 0) {
    close(fd);
    return false;
  }
  return dumpAndClose(root, fd) && std::rename(temporary, path) == 0;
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
