// Whole-file reads and writes for the tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// A file that cannot be opened gives an empty string, just as an empty one does.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed before the function returns.
inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
