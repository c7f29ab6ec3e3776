#include "event_file.h"

#include <gtest/gtest.h>
#include <jansson.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>


namespace {

// A pipe (like a device) cannot be replaced by renaming a file over it; it
// must receive the text and stay a pipe. (Renaming over /dev/null once put
// a plain file in place of the device.)
TEST(EventFileTest, PipeIsWrittenIntoNotReplaced) {
  char folder[] = "/tmp/event_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pipe = std::string(folder) + "/EVENT.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  json_error_t error;
  json_t* root = json_loads(R"({"randomVariables": [], "Events": [{"type": "A", "dT": 0.1}]})", 0, &error);
  ASSERT_NE(root, nullptr);

  // The reading end is open before the write, so the writer neither waits
  // for a reader nor, the text being far smaller than the pipe's buffer,
  // for room; a writer that replaced the pipe leaves it empty.
  const int readingEnd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readingEnd, 0);
  EXPECT_TRUE(writeJsonFile(root, pipe.c_str()));
  std::string received;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(readingEnd, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<size_t>(count));
  }
  close(readingEnd);

  EXPECT_EQ(received, R"({"randomVariables": [], "Events": [{"type": "A", "dT": 0.10000000000000001}]})");
  struct stat info;
  ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  json_decref(root);
  unlink(pipe.c_str());
  EXPECT_EQ(rmdir(folder), 0) << "a temporary file was left in " << folder;
}

}  // namespace
