#include "edp_file.h"

#include "edp_path.h"
#include "edp_temporary.h"
#include "failure.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct Text {
  const char* data;
  size_t size;
};

static int writeText(int fd, Text text) {
  while (text.size > 0) {
    const ssize_t written = write(fd, text.data, text.size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    text.data += written;
    text.size -= static_cast<size_t>(written);
  }
  return 0;
}

// The descriptor is closed whatever happens; the text counts as written
// once it is synced.
static int writeSyncClose(int fd, Text text) {
  int error = writeText(fd, text);
  if (!error && fsync(fd) != 0)
    error = errno;
  if (close(fd) != 0 && !error)
    error = errno;
  return error;
}

static mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Owner and group go first: chown clears the set-user-ID bits.
static int takeOverAttributes(int fd, const struct stat* earlier) {
  if (earlier && (earlier->st_uid != geteuid() || earlier->st_gid != getegid()) &&
      fchown(fd, earlier->st_uid, earlier->st_gid) != 0)
    return errno;
  return fchmod(fd, earlier ? earlier->st_mode & 07777 : newFileMode()) == 0 ? 0 : errno;
}

// Returns 0 or errno; no temporary is left either way. Nothing in between
// can end the run: the text is made and the names are built before.
static int replaceWhole(const std::string& file, const struct stat* earlier, Text text) {
  EdpTemporary temporary;
  int error = openEdpTemporary(file, &temporary);
  if (error)
    return error;
  error = takeOverAttributes(temporary.fd, earlier);
  if (error)
    close(temporary.fd);
  else
    error = writeSyncClose(temporary.fd, text);
  if (!error)
    error = moveEdpTemporary(temporary, file);
  if (error)
    removeEdpTemporary(temporary);
  return error;
}

// What stood in the way was the temporary's (its folder, its longer name,
// a mounted or foreign file, the room for two files), not the file's.
static bool worthWritingInPlace(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EBUSY || error == EXDEV || error == ENOSPC;
}

// In place the text may reuse the old file's blocks; without room even so
// the old file is kept.
static bool fitsInPlace(int fd, const struct stat& earlier, size_t size) {
  struct statvfs space;
  if (fstatvfs(fd, &space) != 0 || space.f_frsize == 0)
    return false;
  const unsigned long long blocksNeeded = (size + space.f_frsize - 1) / space.f_frsize;
  const unsigned long long blocksFreed = 512ULL * earlier.st_blocks / space.f_frsize;
  return blocksNeeded <= space.f_bavail + blocksFreed;
}

static int writeOver(int fd, Text text) {
  if (ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  return writeSyncClose(fd, text);
}

static int writeExistingFile(const std::string& file, const struct stat& earlier, Text text) {
  // The test a plain write makes (mode, owner, access lists, read-only
  // mounts), without changing anything yet.
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  // A rename would part the file from its other names.
  if (earlier.st_nlink > 1)
    return writeOver(fd, text);
  const int error = replaceWhole(file, &earlier, text);
  if (!error || !worthWritingInPlace(error) ||
      (error == ENOSPC && !fitsInPlace(fd, earlier, text.size))) {
    close(fd);
    return error;
  }
  return writeOver(fd, text);
}

static int writeNewFile(const std::string& file, Text text) {
  const int error = replaceWhole(file, nullptr, text);
  if (!error || error == ENOSPC || !worthWritingInPlace(error))
    return error;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd >= 0 ? writeSyncClose(fd, text) : errno;
}

// A device or a pipe: renaming over it would put a plain file in its
// place, and it cannot be synced.
static int writeInto(const std::string& file, Text text) {
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const int error = writeText(fd, text);
  return close(fd) != 0 && !error ? errno : error;
}

static int writeTo(const char* path, Text text) {
  const EdpDestination destination = followEdpPath(path);
  if (destination.openDescriptor >= 0) {
    // What Quillon printed before must come out first.
    fflush(nullptr);
    return writeText(destination.openDescriptor, text);
  }
  struct stat earlier;
  if (stat(destination.file.c_str(), &earlier) != 0)
    return errno == ENOENT ? writeNewFile(destination.file, text) : errno;
  if (!S_ISREG(earlier.st_mode))
    return writeInto(destination.file, text);
  return writeExistingFile(destination.file, earlier, text);
}

// Beyond a file size limit a write then fails with EFBIG and the run ends as
// for any failed write, instead of being killed; the names the writer builds
// are strings, whose storage must end the run as any other. The caller's
// settings are back afterwards.
struct WritingSettings {
  struct sigaction callerFileSizeAction;
  std::new_handler callerNewHandler;
  WritingSettings() : callerNewHandler(std::set_new_handler(exitOutOfMemory)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &callerFileSizeAction);
  }
  ~WritingSettings() {
    sigaction(SIGXFSZ, &callerFileSizeAction, nullptr);
    std::set_new_handler(callerNewHandler);
  }
};

int writeEdpFile(const char* path, const json_t* document) {
  // Serialised in memory first, so running out of storage is found before
  // any file is touched.
  const std::unique_ptr<char, decltype(&free)> text(json_dumps(document, 0), free);
  if (!text)
    exitOutOfMemory();
  const WritingSettings settings;
  return writeTo(path, Text{text.get(), strlen(text.get())});
}
