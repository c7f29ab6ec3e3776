// Fails the k-th allocation of a whole run, for every k the run makes: the run
// must then either end with "out of memory" and status -1, leaving no file
// behind, or give exactly the result of an undisturbed run.
//
// The binary is linked with --wrap=malloc, so every malloc call in Quillon's
// own code (and the JSON library's, which Quillon routes through its own
// allocator) lands in __wrap_malloc below.
#include "quillon.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

extern "C" void* __real_malloc(size_t size);

namespace {

long allocationsBeforeFailure = -1;  // negative: never fail
long allocationsMade = 0;
bool counting = false;  // only the run itself, not the test's own code

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  if (counting) {
    if (allocationsBeforeFailure == 0)
      return nullptr;
    if (allocationsBeforeFailure > 0)
      --allocationsBeforeFailure;
    ++allocationsMade;
  }
  return __real_malloc(size);
}

namespace {

struct ChaosRun {
  fs::path caseDir;
  fs::path runDir;
  fs::path workDir;

  explicit ChaosRun(const std::string& caseName)
      : caseDir(fs::path(CASES_DIR) / caseName),
        runDir(fs::path(WORK_DIR) / caseName),
        workDir(runDir / "work") {}

  // Returns the exit status; a run that ends normally writes how many
  // allocations it made to the file "allocations".
  int run(long failAt) {
    prepareWorkDir(caseDir, workDir);
    std::vector<std::string> arguments = readArguments(caseDir / "args");
    std::string program = "Quillon";
    std::vector<char*> argv = makeArgv(program, arguments);
    const fs::path countPath = runDir / "allocations";
    return runInChild(workDir, runDir / "stdout", runDir / "stderr", [&] {
      allocationsBeforeFailure = failAt;
      counting = true;
      const int status = runQuillon(static_cast<int>(argv.size()) - 1, argv.data());
      counting = false;
      std::ofstream(countPath) << allocationsMade;
      return status;
    });
  }
};

TEST(QuillonAllocationFailure, EveryFailedAllocationEndsCleanlyOrChangesNothing) {
  ChaosRun chaos("two_wind_events");
  const std::string expectedEdp = readFile(chaos.caseDir / "output");
  const std::string expectedStderr = readFile(chaos.caseDir / "stderr");
  const std::string expectedStdout = readFileOr(chaos.caseDir / "stdout", "");
  const std::string outOfMemory = "out of memory\n";

  prepareWorkDir(chaos.caseDir, chaos.workDir);
  const std::set<std::string> inputs = listTree(chaos.workDir);
  ASSERT_EQ(chaos.run(-1), 0);
  const long allocations = std::stol(readFile(chaos.runDir / "allocations"));

  int cleanFailures = 0;
  for (long k = 0; k < allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations) +
                 " fails");
    const int status = chaos.run(k);
    const std::string err = readFile(chaos.runDir / "stderr");
    if (status == 255) {
      ++cleanFailures;
      ASSERT_GE(err.size(), outOfMemory.size()) << err;
      const size_t messageStart = err.size() - outOfMemory.size();
      EXPECT_EQ(err.substr(messageStart), outOfMemory);
      EXPECT_EQ(expectedStderr.compare(0, messageStart, err, 0, messageStart), 0)
          << "before the failure, standard error must hold what a full run writes: " << err;
      EXPECT_EQ(listTree(chaos.workDir), inputs) << "no file may be written";
    } else {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(err, expectedStderr);
      EXPECT_EQ(readFile(chaos.runDir / "stdout"), expectedStdout);
      EXPECT_EQ(readFile(chaos.workDir / "edp.json"), expectedEdp);
    }
  }
  EXPECT_GT(cleanFailures, 0) << "the failing allocator was never reached";
}

}  // namespace
