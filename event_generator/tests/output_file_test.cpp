#include "output_file.h"

#include <gtest/gtest.h>
#include <jansson.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "file_text.h"

namespace {

// root in jansson's default encoding, as the driver writes it.
int writeJsonFile(const json_t* root, const char* path) {
  return writeOutputFile(path, [root](json_dump_callback_t emit, void* sink) {
    return json_dump_callback(root, emit, sink, 0) == 0;
  });
}

// A pipe (like a device) cannot be replaced by renaming a file over it; it
// must receive the text and stay a pipe. (Renaming over /dev/null once put
// a plain file in place of the device.)
TEST(OutputFileTest, PipeIsWrittenIntoNotReplaced) {
  char folder[] = "/tmp/output_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pipe = std::string(folder) + "/EVENT.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  json_error_t error;
  json_t* root =
      json_loads(R"({"randomVariables": [], "Events": [{"type": "A", "dT": 0.1}]})", 0, &error);
  ASSERT_NE(root, nullptr);

  // The reading end is open before the write, so the writer neither waits
  // for a reader nor, the text being far smaller than the pipe's buffer,
  // for room; a writer that replaced the pipe leaves it empty.
  const int readingEnd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readingEnd, 0);
  EXPECT_EQ(writeJsonFile(root, pipe.c_str()), 0);
  std::string received;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(readingEnd, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<size_t>(count));
  }
  close(readingEnd);

  EXPECT_EQ(received,
            R"({"randomVariables": [], "Events": [{"type": "A", "dT": 0.10000000000000001}]})");
  struct stat info;
  ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  json_decref(root);
  unlink(pipe.c_str());
  EXPECT_EQ(rmdir(folder), 0) << "a temporary file was left in " << folder;
}

// The text reaches the file in blocks: pieces that end exactly at a block's
// end, straddle it, or (a long string) are larger than a block must all
// come out in order and whole.
TEST(OutputFileTest, TextLargerThanSeveralBlocksIsWrittenWhole) {
  json_t* root = json_object();
  json_t* before = json_array();
  json_t* after = json_array();
  for (int i = 0; i < 150000; ++i) {
    json_array_append_new(before, json_real(i * 0.37));
    json_array_append_new(after, json_integer(i));
  }
  json_object_set_new(root, "before", before);
  json_object_set_new(root, "long", json_string(std::string(3 << 20, 'x').c_str()));
  json_object_set_new(root, "after", after);
  char* expected = json_dumps(root, 0);
  ASSERT_NE(expected, nullptr);

  char folder[] = "/tmp/output_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/EVENT.json";
  EXPECT_EQ(writeJsonFile(root, path.c_str()), 0);
  const std::string written = readFile(path);
  EXPECT_GT(written.size(), size_t{5} << 20);
  EXPECT_TRUE(written == expected)
      << "written " << written.size() << " bytes, expected " << std::strlen(expected);
  free(expected);
  json_decref(root);
  unlink(path.c_str());
  EXPECT_EQ(rmdir(folder), 0) << "a temporary file was left in " << folder;
}

// A text whole in memory goes out byte for byte, whether it is empty, fits
// a block, or is larger than one (it then bypasses the block).
TEST(OutputFileTest, BytesInMemoryAreWrittenExactly) {
  char folder[] = "/tmp/output_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/EVENT.json";
  std::string large((1 << 20) + 3, 'y');
  large[0] = '\0';
  for (const std::string& text : {std::string(), std::string("{\"a\": 1}"), large}) {
    writeFile(path, "earlier text, longer than some");
    EXPECT_EQ(writeOutputBytes(path.c_str(), text.data(), text.size()), 0);
    EXPECT_TRUE(readFile(path) == text) << text.size() << " bytes";
  }
  unlink(path.c_str());
  EXPECT_EQ(rmdir(folder), 0) << "a temporary file was left in " << folder;
}

// A text that cannot be made, whether its maker gives up or throws (a
// fatal handler of a program running Ventrix in its own process), leaves
// the earlier file as it was and no temporary beside it.
TEST(OutputFileTest, TextThatCannotBeMadeLeavesTheEarlierFile) {
  char folder[] = "/tmp/output_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/EVENT.json";
  writeFile(path, "earlier");
  const auto halfThenGiveUp = [](json_dump_callback_t emit, void* sink) {
    return emit("{\"half\"", 7, sink) == 0 && false;
  };
  EXPECT_EQ(writeOutputFile(path.c_str(), halfThenGiveUp), ENOMEM);
  const auto halfThenThrow = [](json_dump_callback_t emit, void* sink) -> bool {
    emit("{\"half\"", 7, sink);
    throw std::runtime_error("the run ends");
  };
  EXPECT_THROW(writeOutputFile(path.c_str(), halfThenThrow), std::runtime_error);
  EXPECT_EQ(readFile(path), "earlier");
  unlink(path.c_str());
  EXPECT_EQ(rmdir(folder), 0) << "a temporary file was left in " << folder;
}

}  // namespace
