#include "edp_path.h"

#include "failure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Past this many links the kernel reports ELOOP, which the write will show.
static const int kLinkLimit = 40;

// Both /dev/fd and /proc/self/fd lead to /proc/PID/fd.
static bool namesOwnDescriptors(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) {
    if (errno == ENOMEM)
      exitOutOfMemory();
    return false;
  }
  const std::string pid = std::to_string(getpid());
  const std::string found(real);
  free(real);
  return found == "/proc/" + pid + "/fd" || found == "/proc/" + pid + "/task/" + pid + "/fd";
}

static int parseDescriptor(const std::string& name) {
  if (name.empty() || name.size() > 9)
    return -1;
  for (const char c : name) {
    if (c < '0' || c > '9')
      return -1;
  }
  return atoi(name.c_str());
}

EdpDestination followEdpPath(const char* path) {
  EdpDestination destination;
  std::string name = path;
  for (int hop = 0; hop <= kLinkLimit; ++hop) {
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int descriptor = parseDescriptor(name.substr(slash + 1));
    if (descriptor >= 0 && namesOwnDescriptors(folder)) {
      destination.openDescriptor = descriptor;
      return destination;
    }
    struct stat link;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
      break;
    // Links in /proc report size 0.
    std::string target(link.st_size > 0 ? static_cast<size_t>(link.st_size) + 1 : PATH_MAX, '\0');
    const ssize_t length = readlink(name.c_str(), &target[0], target.size());
    if (length <= 0)
      break;
    target.resize(static_cast<size_t>(length));
    // A relative link is read from the folder that holds it.
    name = target[0] == '/' || slash == std::string::npos ? target : folder + target;
  }
  destination.file = name;
  return destination;
}
