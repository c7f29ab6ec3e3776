#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "output_path.h"
#include "output_temporary.h"

#include "failure.h"

namespace {

// jansson hands a text over a few bytes at a time (a number, a
// separator): millions of pieces for a tall building. They are gathered
// into blocks this large, so the file gets a few dozen writes.
constexpr size_t kBlockBytes = size_t{1} << 20;

// What is written, and the block it is gathered in: obtained before any
// file is touched, so a file is never left cut short for want of storage.
struct Writing {
  const OutputText& produce;
  char* block;
};

struct BlockWriter {
  int fd;
  char* block;
  size_t used;
  int error;
};

bool writeAll(BlockWriter* writer, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t count = write(writer->fd, text, size);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      writer->error = errno;
      return false;
    }
    text += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

bool flushBlock(BlockWriter* writer) {
  const bool written = writeAll(writer, writer->block, writer->used);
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
      return writeAll(writer, text, size) ? 0 : -1;
    }
  }
  std::memcpy(writer->block + writer->used, text, size);
  writer->used += size;
  return 0;
}

// Returns 0 or the errno of the failure; a text that could not be made
// (jansson short of storage) counts as ENOMEM.
int emitText(int fd, const Writing& writing) {
  BlockWriter writer{fd, writing.block, 0, 0};
  const bool written = writing.produce(gather, &writer) && flushBlock(&writer);
  return written ? 0 : writer.error != 0 ? writer.error : ENOMEM;
}

int emitAndSync(int fd, const Writing& writing) {
  const int error = emitText(fd, writing);
  return error != 0 ? error : fsync(fd) == 0 ? 0 : errno;
}

int countBytes(const char*, size_t size, void* data) {
  *static_cast<size_t*>(data) += size;
  return 0;
}

// An output file's descriptor: closed at the end of its scope, also when
// an exception unwinds past it (a fatal handler that throws).
struct OutputFile {
  int fd;
  explicit OutputFile(int descriptor) : fd(descriptor) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

// Returns the first failure: the write's, else the close's.
int closeAfter(OutputFile* file, int error) {
  const bool closed = close(file->fd) == 0;
  file->fd = -1;
  return error != 0 ? error : closed ? 0 : errno;
}

// Owner and group go first: chown clears the set-user-ID bits.
int takeOverAttributes(int fd, const struct stat* existing) {
  if (existing == nullptr) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  }
  if ((existing->st_uid != geteuid() || existing->st_gid != getegid()) &&
      fchown(fd, existing->st_uid, existing->st_gid) != 0) {
    return errno;
  }
  return fchmod(fd, existing->st_mode & 07777) == 0 ? 0 : errno;
}

// Returns 0 or the errno of the step that failed; the temporary is gone
// either way.
int replaceWhole(const std::string& target, const struct stat* existing, const Writing& writing) {
  Temporary temporary;
  int error = createTemporary(target, &temporary);
  if (error == 0) {
    error = takeOverAttributes(temporary.fd, existing);
  }
  if (error == 0) {
    error = emitAndSync(temporary.fd, writing);
  }
  const int closed = temporary.fd >= 0 ? closeTemporary(&temporary) : 0;
  if (error == 0) {
    error = closed;
  }
  if (error == 0) {
    error = renameTemporary(&temporary, target);
  }
  return error;
}

// Reasons a plain write would not have met: the folder, the name's length,
// a mount, the owner, or the room for two files stand in the way of the
// temporary, not of the file.
bool plainWriteMayDoBetter(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         error == EBUSY || error == EXDEV || error == ENOSPC;
}

// Written in place, the text reuses the old file's blocks; without room
// for the new text even then, the old file is kept.
bool roomInPlace(int fd, const struct stat& existing, const Writing& writing) {
  struct statvfs space;
  size_t size = 0;
  if (fstatvfs(fd, &space) != 0 || space.f_frsize == 0 || !writing.produce(countBytes, &size)) {
    return false;
  }
  const unsigned long long needed = (size + space.f_frsize - 1) / space.f_frsize;
  const unsigned long long freed = 512ULL * existing.st_blocks / space.f_frsize;
  return needed <= space.f_bavail + freed;
}

// Synced before it counts as written.
int writeOver(OutputFile* file, const Writing& writing) {
  const int error = ftruncate(file->fd, 0) == 0 ? emitAndSync(file->fd, writing) : errno;
  return closeAfter(file, error);
}

int writeRegularFile(const std::string& target, const struct stat& existing,
                     const Writing& writing) {
  // Opening it is the test a plain write would make (mode, owner, access
  // lists, a read-only mount); nothing is changed yet.
  OutputFile file{open(target.c_str(), O_WRONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    return errno;
  }
  // Renaming a new file over one of several names would part it from the
  // others.
  if (existing.st_nlink > 1) {
    return writeOver(&file, writing);
  }
  const int error = replaceWhole(target, &existing, writing);
  if (error == 0 || !plainWriteMayDoBetter(error) ||
      (error == ENOSPC && !roomInPlace(file.fd, existing, writing))) {
    return error;
  }
  return writeOver(&file, writing);
}

int writeNewFile(const std::string& target, const Writing& writing) {
  const int error = replaceWhole(target, nullptr, writing);
  if (error == 0 || error == ENOSPC || !plainWriteMayDoBetter(error)) {
    return error;
  }
  OutputFile file{open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  return file.fd >= 0 ? closeAfter(&file, emitAndSync(file.fd, writing)) : errno;
}

// A device or a pipe cannot be replaced (renaming over /dev/null would put
// a plain file in its place), nor synced.
int writeInto(const std::string& target, const Writing& writing) {
  OutputFile file{open(target.c_str(), O_WRONLY | O_CLOEXEC)};
  return file.fd >= 0 ? closeAfter(&file, emitText(file.fd, writing)) : errno;
}

int writeResolved(const OutputTarget& target, const Writing& writing) {
  if (target.descriptor >= 0) {
    // What the program printed before must come out first.
    std::fflush(nullptr);
    return emitText(target.descriptor, writing);
  }
  struct stat existing;
  if (stat(target.path.c_str(), &existing) == 0) {
    return S_ISREG(existing.st_mode) ? writeRegularFile(target.path, existing, writing)
                                     : writeInto(target.path, writing);
  }
  return errno == ENOENT ? writeNewFile(target.path, writing) : errno;
}

// Beyond a file size limit a write then fails with EFBIG and the run ends
// as for any failed write, instead of being killed; the names the writer
// builds are strings, whose storage must end the run as any other. The
// caller's settings are back afterwards, also when an exception unwinds.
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

}  // namespace

int writeOutputFile(const char* path, const OutputText& produce) {
  const WritingSettings settings;
  const std::unique_ptr<char, decltype(&std::free)> block(
      static_cast<char*>(allocateOrExit(kBlockBytes)), std::free);
  return writeResolved(resolveOutputPath(path), Writing{produce, block.get()});
}

int writeOutputBytes(const char* path, const char* text, size_t size) {
  return writeOutputFile(path, [text, size](json_dump_callback_t emit, void* sink) {
    return size == 0 || emit(text, size, sink) == 0;
  });
}
