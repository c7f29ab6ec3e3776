#include "event_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The temporary file lies in the target's folder so that the final rename
// stays within one file system and is atomic.
std::string temporaryTemplate(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const std::string folder = slash != nullptr ? std::string(path, slash - path + 1) : std::string();
  return folder + ".EVENT.XXXXXX";
}

// mkstemp creates the file readable by its owner only; give it the mode a
// plain fopen would have.
bool setCreationMode(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask) == 0;
}

bool dumpAndClose(const json_t* root, int fd) {
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    return false;
  }
  const bool written = json_dumpf(root, file, 0) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace

bool writeJsonFile(const json_t* root, const char* path) {
  std::string temporary = temporaryTemplate(path);
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    return false;
  }
  if (!setCreationMode(fd)) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  if (!dumpAndClose(root, fd)) {
    unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
