// Where the EDP path leads once its symbolic links are followed.
#pragma once

#include <string>

struct EdpDestination {
  // An open descriptor of the process the path names (/dev/stdout,
  // /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a link to one), else -1.
  int openDescriptor = -1;
  // Without one: the final name of the link chain, which may not exist yet.
  std::string file;
};

EdpDestination followEdpPath(const char* path);
