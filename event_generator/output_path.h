// What an output path names once its symbolic links are followed.
#pragma once

#include <string>

struct OutputTarget {
  // At least 0 when the path names one of the process's open descriptors
  // (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a link to
  // one): the text goes through that descriptor as it is.
  int descriptor = -1;
  // Otherwise the last name of the link chain: the file to write, which
  // need not exist yet.
  std::string path;
};

OutputTarget resolveOutputPath(const char* path);
