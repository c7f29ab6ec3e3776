// Setting up a run from a case folder (tests/cases/README.md) and running it
// in a child process.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

std::string readFile(const fs::path& path);
std::string readFileOr(const fs::path& path, const std::string& fallback);

// One argument per line; the last line end is optional.
std::vector<std::string> readArguments(const fs::path& path);

// Empties workDir and fills it with the case's input/ folder.
void prepareWorkDir(const fs::path& caseDir, const fs::path& workDir);

// Every file and folder below dir, as paths relative to it.
std::set<std::string> listTree(const fs::path& dir);

// Runs body in a forked child inside workDir, with its standard output and
// error sent to the named files and umask 027. Returns the exit status, or
// 1000 + the signal number when the child was killed.
int runInChild(const fs::path& workDir, const fs::path& stdoutPath, const fs::path& stderrPath,
               const std::function<int()>& body);

// argv for the arguments with program in front, pointing into the strings.
std::vector<char*> makeArgv(std::string& program, std::vector<std::string>& arguments);
