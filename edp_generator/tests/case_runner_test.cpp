// Runs the built Quillon on every folder under cases/ and compares what it
// leaves behind, byte for byte, with the folder's expected_* files.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(CASES_DIR)) {
    if (entry.is_directory())
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> readIfPresent(const fs::path& path) {
  if (!fs::exists(path))
    return std::nullopt;
  return readFile(path);
}

class QuillonCase : public testing::TestWithParam<std::string> {};

// The EDP file of a run is always edp.json in the working folder; cases that
// must not produce it name another path or expect none.
TEST_P(QuillonCase, LeavesExpectedFilesAndStreams) {
  const fs::path caseDir = fs::path(CASES_DIR) / GetParam();
  const fs::path runDir = fs::path(WORK_DIR) / GetParam();
  const fs::path workDir = runDir / "work";
  prepareWorkDir(caseDir, workDir);
  std::set<std::string> expectedTree = listTree(workDir);
  const std::optional<std::string> earlierEdp = readIfPresent(workDir / "edp.json");
  // A replaced file keeps its mode; a new one gets 0666 less the umask 027.
  struct stat earlierInfo;
  const mode_t expectedMode =
      stat((workDir / "edp.json").c_str(), &earlierInfo) == 0 ? earlierInfo.st_mode & 07777 : 0640;

  std::string program = QUILLON_PATH;
  std::vector<std::string> arguments = readArguments(caseDir / "args");
  const int status = runInChild(workDir, runDir / "stdout", runDir / "stderr", [&] {
    std::vector<char*> argv = makeArgv(program, arguments);
    execv(argv[0], argv.data());
    return 127;
  });

  EXPECT_EQ(status, std::stoi(readFile(caseDir / "expected_status")));
  EXPECT_EQ(readFile(runDir / "stdout"), readFileOr(caseDir / "expected_stdout", ""));
  EXPECT_EQ(readFile(runDir / "stderr"), readFileOr(caseDir / "expected_stderr", ""));

  const fs::path edpPath = workDir / "edp.json";
  const std::optional<std::string> expectedEdp = readIfPresent(caseDir / "expected_edp.json");
  if (expectedEdp) {
    EXPECT_EQ(readIfPresent(edpPath), expectedEdp);
    struct stat info;
    ASSERT_EQ(stat(edpPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, expectedMode);
    expectedTree.insert("edp.json");
  } else {
    EXPECT_EQ(readIfPresent(edpPath), earlierEdp) << "an earlier EDP file must stay as it was";
  }
  EXPECT_EQ(listTree(workDir), expectedTree) << "no other file may be left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, QuillonCase, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
