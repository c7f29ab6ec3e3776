/*
 * Fills a fresh working folder from a case, runs a body there in a forked child with its streams
 * captured in files, and reads files and folder trees back for comparison. Unreadable files and
 * failed forks or waits are thrown as exceptions in the parent, while a child that cannot be set
 * up ends with status 126.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string readFileOr(const fs::path& path, const std::string& fallback) {
  return fs::exists(path) ? readFile(path) : fallback;
}

std::vector<std::string> readArguments(const fs::path& path) {
  std::vector<std::string> arguments;
  std::istringstream lines(readFile(path));
  // An empty line becomes an empty argument, while a final line end adds none.
  for (std::string line; std::getline(lines, line);)
    arguments.push_back(line);
  return arguments;
}

void prepareWorkDir(const fs::path& caseDir, const fs::path& workDir) {
  fs::remove_all(workDir);
  fs::create_directories(workDir);
  const fs::path inputDir = caseDir / "input";
  if (!fs::exists(inputDir))
    return;
  for (const fs::directory_entry& entry : fs::directory_iterator(inputDir))
    fs::copy(entry.path(), workDir / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::set<std::string> listTree(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(entry.path(), dir).string());
  return names;
}

static void redirect(int stream, const fs::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, stream) < 0)
    _exit(126);
  close(fd);
}

int runInChild(const fs::path& workDir, const fs::path& stdoutPath, const fs::path& stderrPath,
               const std::function<int()>& body) {
  // Whatever the parent still buffers would otherwise be written twice.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    redirect(STDOUT_FILENO, stdoutPath);
    redirect(STDERR_FILENO, stderrPath);
    // Follows the redirects, so relative capture paths still resolve against the parent's folder.
    if (chdir(workDir.c_str()) != 0)
      _exit(126);
    umask(027);
    const int status = body();
    // _exit does not flush stdio, so text still buffered by the body would be lost without these
    // calls.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    throw std::runtime_error("waitpid failed");
  // A body returning -1 is seen as 255; death by SIGKILL (9) gives 1009, beyond any exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The strings must outlive the result and stay unmodified in size, since it points into their
// storage. The closing null that execv needs makes its size argc + 1.
std::vector<char*> makeArgv(std::string& program, std::vector<std::string>& arguments) {
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}
