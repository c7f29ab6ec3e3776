/*
 * Follows an output path link by link until it names one of the process's own descriptors or
 * something that is not a symbolic link. Each hop tests for a descriptor first, because an entry
 * such as /proc/self/fd/1 is itself a link and following it would lose the number. The last path
 * reached is returned even if nothing exists there, so a dangling link still yields a name to
 * create.
 */
#include "output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "failure.h"

namespace {

// The kernel gives up after 40 links as well; the write then shows its
// ELOOP.
constexpr int kMostLinks = 40;

// /proc/self/fd and /dev/fd both end up at /proc/PID/fd.
bool isOwnDescriptorFolder(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    if (errno == ENOMEM) {
      exitOutOfMemory();
    }
    return false;
  }
  const std::string own = "/proc/" + std::to_string(getpid());
  const std::string found = resolved;
  std::free(resolved);
  return found == own + "/fd" || found == own + "/task/" + std::to_string(getpid()) + "/fd";
}

int descriptorNumber(const std::string& name) {
  // At most nine digits keep the value within int for atoi: "12" gives 12, while "1a" and an empty
  // name give -1.
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != name.npos) {
    return -1;
  }
  return std::atoi(name.c_str());
}

std::string readLink(const std::string& path, off_t size) {
  std::string target(static_cast<size_t>(size) + 1, '\0');
  const ssize_t length = readlink(path.c_str(), &target[0], target.size());
  target.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return target;
}

}  // namespace

OutputTarget resolveOutputPath(const char* path) {
  OutputTarget target;
  target.path = path;
  for (int link = 0; link <= kMostLinks; ++link) {
    const size_t slash = target.path.rfind('/');
    const std::string folder = slash == target.path.npos ? "." : target.path.substr(0, slash + 1);
    // Without a slash, npos + 1 wraps to 0, so the whole path is taken as the name.
    const int descriptor = descriptorNumber(target.path.substr(slash + 1));
    if (descriptor >= 0 && isOwnDescriptorFolder(folder)) {
      target.descriptor = descriptor;
      return target;
    }
    struct stat info;
    if (lstat(target.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return target;
    }
    // Links in /proc report size 0.
    const std::string next = readLink(target.path, info.st_size > 0 ? info.st_size : PATH_MAX);
    if (next.empty()) {
      return target;
    }
    // A relative link is read from the folder that holds it.
    target.path = next[0] == '/' || slash == target.path.npos ? next : folder + next;
  }
  return target;
}
