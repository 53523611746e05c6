#include "service/hub/child/log_reader.h"

#include "platform/owned_handle.h"
#include "service/hub/child/log_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace helper {
namespace {

struct Pipe {
  OwnedHandle read;
  OwnedHandle write;
};

Pipe MakePipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  return Pipe{OwnedHandle(read), OwnedHandle(write)};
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

// The reader thread as the start handler runs it, handed the reading end of `pipe`.
OwnedHandle StartReader(Pipe& pipe) {
  OwnedHandle thread(CreateThread(nullptr, 0, LogReaderThread, pipe.read.Take(), 0, nullptr));
  EXPECT_TRUE(thread.Valid());
  return thread;
}

void Finish(const OwnedHandle& thread) {
  EXPECT_EQ(WaitForSingleObject(thread.Get(), 30000), WAIT_OBJECT_0);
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
  Pipe pipe = MakePipe();
  const OwnedHandle thread = StartReader(pipe);
  const std::string long_line(20000, 'z');
  ASSERT_TRUE(WriteAll(pipe.write.Get(), "first\r\n\nthird\r\r\n" + long_line + "\nlast\r"));
  pipe.write.Close();
  Finish(thread);
  EXPECT_EQ(Newest(5), (std::vector<std::string>{"first\n", "\n", "third\r\n", long_line + "\n",
                                                 "last\r\n"}));
}

// Guards that a line that is not UTF-8 ends the reader while the child still writes, keeps
// what came before, and closes the reading end so the child's next write fails.
TEST(LogReader, InvalidLineEndsReaderAndClosesPipe) {
  AppendLog("marker");
  Pipe pipe = MakePipe();
  const OwnedHandle thread = StartReader(pipe);
  ASSERT_TRUE(WriteAll(pipe.write.Get(), "kept\nbad \xff line\nnever\n"));
  Finish(thread);
  EXPECT_EQ(Newest(2), (std::vector<std::string>{"marker\n", "kept\n"}));
  EXPECT_FALSE(WriteAll(pipe.write.Get(), "after\n"));
}

// Guards that a writer that writes nothing adds no entry.
TEST(LogReader, NothingWrittenAddsNothing) {
  AppendLog("before nothing");
  Pipe pipe = MakePipe();
  pipe.write.Close();
  LogReader(pipe.read.Take());
  EXPECT_EQ(Newest(1), (std::vector<std::string>{"before nothing\n"}));
}

}  // namespace
}  // namespace helper
