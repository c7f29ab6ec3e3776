/*
 * Checks the replaceable handlers for messages and fatal ends. The installed pair gathers text in
 * a shared string and turns a fatal end into an exception; SetUp empties the string and TearDown
 * restores the defaults, so no test inherits another's handlers.
 */
#include "rt_failure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "rt_alloc.h"

namespace {

struct FatalEnd {
  int status;
};

std::string collected;

void collect(const char* message) {
  collected += message;
}

[[noreturn]] void throwFatalEnd(int status) {
  throw FatalEnd{status};
}

void returnFromFatalEnd(int) {}

class FailureHandlersTest : public testing::Test {
 protected:
  void SetUp() override {
    collected.clear();
  }
  void TearDown() override {
    rt_setFailureHandlers(nullptr, nullptr);
  }
};

TEST_F(FailureHandlersTest, InstalledHandlersGetWholeMessagesAndTheStatus) {
  rt_setFailureHandlers(collect, throwFatalEnd);
  // Far longer than a usual formatting buffer, so a truncated message would show.
  const std::string longName(70000, 'y');
  rt_reportMessage("Failed to parse %s unit: %s!!!\n", "length", longName.c_str());
  EXPECT_EQ(collected, "Failed to parse length unit: " + longName + "!!!\n");
  collected.clear();
  try {
    rt_outOfMemory();
    FAIL() << "rt_outOfMemory returned";
  } catch (const FatalEnd& end) {
    EXPECT_EQ(end.status, -1);
  }
  EXPECT_EQ(collected, "out of memory\n");
}

TEST_F(FailureHandlersTest, DefaultsWriteToStandardErrorAndExit) {
  rt_setFailureHandlers(collect, throwFatalEnd);
  // Null must bring the default back even after other handlers were installed. The default's
  // status -1 appears as 255 because only its low eight bits are kept.
  rt_setFailureHandlers(nullptr, nullptr);
  EXPECT_EXIT(
      {
        rt_reportMessage("Unknown %s unit!!!\n", "length");
        rt_endRun(-1);
      },
      testing::ExitedWithCode(255), "^Unknown length unit!!!\n$");
  EXPECT_TRUE(collected.empty());
}

TEST_F(FailureHandlersTest, FatalHandlerThatReturnsAborts) {
  rt_setFailureHandlers(collect, returnFromFatalEnd);
  EXPECT_EXIT(rt_endRun(-1), testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
