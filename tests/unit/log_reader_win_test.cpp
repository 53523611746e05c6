#include "service/hub/child/log_reader.h"

#include "service/hub/child/log_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace helper {
namespace {

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe MakePipe() {
  Pipe pipe;
  EXPECT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 0));
  return pipe;
}

bool WriteAll(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr)) {
      return false;
    }
    done += written;
  }
  return true;
}

// The reader thread as the start handler runs it, over the reading end of `pipe`.
HANDLE StartReader(const Pipe& pipe) {
  const HANDLE thread = CreateThread(nullptr, 0, LogReaderThread, pipe.read, 0, nullptr);
  EXPECT_NE(thread, nullptr);
  return thread;
}

void Finish(HANDLE thread) {
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

// The newest `count` entries.
std::vector<std::string> Newest(std::size_t count) {
  const std::vector<std::string> all = CopyLog();
  if (all.size() < count) return all;
  return {all.end() - static_cast<std::ptrdiff_t>(count), all.end()};
}

// Guards the reading of a real pipe: lines with their CR rules, a line longer than one read,
// a last line without newline, and the end when the writer closes.
TEST(LogReader, CopiesLinesUntilTheWriterCloses) {
  const Pipe pipe = MakePipe();
  const HANDLE thread = StartReader(pipe);
  const std::string long_line(20000, 'z');
  ASSERT_TRUE(WriteAll(pipe.write, "first\r\n\nthird\r\r\n" + long_line + "\nlast\r"));
  CloseHandle(pipe.write);
  Finish(thread);
  EXPECT_EQ(Newest(5), (std::vector<std::string>{"first\n", "\n", "third\r\n", long_line + "\n",
                                                 "last\r\n"}));
}

// Guards that a line that is not UTF-8 ends the reader while the child still writes, keeps
// what came before, and closes the reading end so the child's next write fails.
TEST(LogReader, InvalidLineEndsReaderAndClosesPipe) {
  AppendLog("marker");
  const Pipe pipe = MakePipe();
  const HANDLE thread = StartReader(pipe);
  ASSERT_TRUE(WriteAll(pipe.write, "kept\nbad \xff line\nnever\n"));
  Finish(thread);
  EXPECT_EQ(Newest(2), (std::vector<std::string>{"marker\n", "kept\n"}));
  EXPECT_FALSE(WriteAll(pipe.write, "after\n"));
  CloseHandle(pipe.write);
}

// Guards that a writer that writes nothing adds no entry.
TEST(LogReader, NothingWrittenAddsNothing) {
  AppendLog("before nothing");
  const Pipe pipe = MakePipe();
  CloseHandle(pipe.write);
  LogReader(pipe.read);
  EXPECT_EQ(Newest(1), (std::vector<std::string>{"before nothing\n"}));
}

}  // namespace
}  // namespace helper
