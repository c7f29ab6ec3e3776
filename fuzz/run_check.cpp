/*
 * Sets up a scratch folder for a fuzz harness and judges each run by what it leaves there. A
 * harness makes the folder once; then, for each input, it writes the input files, calls
 * prepareRun, runs the program and calls checkOutcome. The last two work as a pair: the first
 * records the earlier output and the descriptor count, the second compares against them. A broken
 * rule, or a failure of the setup itself, ends the process with an abort.
 */
#include "run_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <jansson.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void broken(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "RULE BROKEN: %s (%s)\n", rule, detail.c_str());
  // abort skips atexit handlers, so the scratch folder and the files of the failing run stay on
  // disk.
  std::abort();
}

std::set<std::string> folderEntries(const std::string& path) {
  std::set<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    broken("scratch folder readable", path);
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.insert(name);
    }
  }
  closedir(dir);
  return names;
}

int countOpenDescriptors() {
  // The descriptor of the listing itself is among the entries.
  return static_cast<int>(folderEntries("/proc/self/fd").size()) - 1;
}

std::string readWholeFile(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    broken("output file readable", path);
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

void removeFolder(const std::string& path) {
  for (const std::string& name : folderEntries(path)) {
    // Only plain files are expected: unlink does not remove a subfolder, and rmdir would then
    // fail.
    unlink((path + "/" + name).c_str());
  }
  rmdir(path.c_str());
}

// An atexit handler takes no arguments, so the path is kept here. There is room for one folder: a
// second makeScratchFolder call would replace the first path.
std::string scratchPath;

void removeScratch() {
  removeFolder(scratchPath);
}

}  // namespace

ScratchFolder makeScratchFolder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(&pattern[0]) == nullptr) {
    broken("scratch folder created", pattern);
  }
  scratchPath = pattern;
  std::atexit(removeScratch);
  return ScratchFolder{pattern};
}

std::string pathIn(const ScratchFolder& folder, const char* name) {
  return folder.path + "/" + name;
}

void writeWholeFile(const std::string& path, const char* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A short write counts as a failure, since a truncated input would make the run test something
  // else.
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))) {
    broken("input file written", path);
  }
  close(fd);
}

void prepareRun(RunSetup& setup) {
  const std::string output = pathIn(setup.folder, setup.outputName.c_str());
  writeWholeFile(output, setup.earlierOutput.data(), setup.earlierOutput.size());
  setup.openDescriptors = countOpenDescriptors();
}

void checkOutcome(const RunSetup& setup, int status) {
  const std::string output = pathIn(setup.folder, setup.outputName.c_str());
  // Keeps the low byte, as a parent process would see it: -1 becomes 255, and 256 becomes 0.
  const int seen = status & 0xff;
  if (seen != 0 && seen != 255) {
    broken("status is 0 or -1", std::to_string(status));
  }
  const std::string after = readWholeFile(output);
  if (seen == 255 && after != setup.earlierOutput) {
    broken("a failed run leaves the output file as it was", output);
  }
  if (seen == 0) {
    // The earlier text still being there means that the run claimed success without writing.
    if (after == setup.earlierOutput) {
      broken("a successful run writes the output file", output);
    }
    json_t* written = json_load_file(output.c_str(), 0, nullptr);
    if (written == nullptr) {
      broken("a successful run writes a complete JSON document", output);
    }
    json_decref(written);
  }
  std::set<std::string> expected = setup.inputs;
  expected.insert(setup.outputName);
  // Compares both ways: a leftover temporary file fails, and so does an input that the run
  // deleted.
  if (folderEntries(setup.folder.path) != expected) {
    broken("no file is left beside the inputs and the output", setup.folder.path);
  }
  if (countOpenDescriptors() != setup.openDescriptors) {
    broken("no descriptor stays open", std::to_string(countOpenDescriptors()));
  }
}
