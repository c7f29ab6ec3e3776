#include "edp_file.h"

#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary file must live in the target's folder: rename() cannot move
// it across file systems.
static char* temporaryPathBeside(const char* path) {
  static const char kTemporaryName[] = ".edp-XXXXXX";
  const char* slash = strrchr(path, '/');
  const size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  char* temporary = static_cast<char*>(malloc(folderLength + sizeof kTemporaryName));
  if (!temporary)
    exitOutOfMemory();
  memcpy(temporary, path, folderLength);
  memcpy(temporary + folderLength, kTemporaryName, sizeof kTemporaryName);
  return temporary;
}

// mkstemp creates the file private (0600); give it what fopen would have.
static mode_t plainCreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

static bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

static bool replaceFile(const char* path, const char* data, size_t size) {
  char* temporary = temporaryPathBeside(path);
  const int fd = mkstemp(temporary);
  if (fd < 0) {
    free(temporary);
    return false;
  }
  bool ok = fchmod(fd, plainCreationMode()) == 0;
  if (ok)
    ok = writeAll(fd, data, size);
  if (ok)
    ok = fsync(fd) == 0;
  if (close(fd) != 0)
    ok = false;
  if (ok)
    ok = rename(temporary, path) == 0;
  if (!ok)
    unlink(temporary);
  free(temporary);
  return ok;
}

// A device such as /dev/null, or a pipe, cannot be replaced: renaming over
// it would put a plain file in its place. The text is written into it.
static bool writeInto(const char* path, const char* data, size_t size) {
  const int fd = open(path, O_WRONLY | O_TRUNC);
  if (fd < 0)
    return false;
  const bool written = writeAll(fd, data, size);
  return close(fd) == 0 && written;
}

// A symbolic link stays in place and the file it names is replaced; one that
// names nothing yet is written through, which creates its file.
static bool replaceLinkedFile(const char* path, const char* data, size_t size) {
  char* target = realpath(path, nullptr);
  if (!target) {
    if (errno == ENOMEM)
      exitOutOfMemory();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
      return false;
    const bool written = writeAll(fd, data, size);
    return close(fd) == 0 && written;
  }
  const bool replaced = replaceFile(target, data, size);
  free(target);
  return replaced;
}

bool writeEdpFile(const char* path, const json_t* document) {
  // Serialised in memory first, so running out of storage is found before
  // any file is touched.
  char* text = json_dumps(document, 0);
  if (!text)
    exitOutOfMemory();
  const size_t size = strlen(text);
  struct stat link;
  struct stat info;
  bool written;
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
    written = replaceLinkedFile(path, text, size);
  else if (stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    written = writeInto(path, text, size);
  else
    written = replaceFile(path, text, size);
  free(text);
  return written;
}
