// The creation of the permitted program with its quoted argument, its standard error piped to
// the service and only its standard handles inherited.

#include "service/hub/child/start_process.h"

#include "platform/wide_text.h"
#include "platform/windows_error.h"
#include "service/hub/child/error_pipe.h"
#include "service/hub/child/open_checked_file.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace helper {
namespace {

// The child program the start tests run.
std::string PermittedChild() { return Utf8FromWide(FixturePath(L"permitted_child.exe")); }

// Everything in the pipe until every writer has gone; fails the test if a writer is still
// there when the deadline passes (a copy of the writing end left open somewhere).
std::string ReadUntilWritersGone(HANDLE pipe) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
      return bytes;
    }
    if (available > 0) {
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!ReadFile(pipe, chunk.data(), available, &read, nullptr)) return bytes;
      bytes.append(chunk, 0, read);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the writing end is still open somewhere";
      return bytes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream stream(bytes);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

DWORD WaitForExitCode(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

TEST(StartProcess, RunsTheFileWithItsQuotedArgumentAndPipesStandardError) {
  const std::string path = PermittedChild();
  auto started = StartProcess(path, "exit");
  ASSERT_TRUE(started.has_value()) << StartErrorText(started.error());
  // The pipe reports its end once the child has gone: the service kept no writing end.
  const std::vector<std::string> lines = Lines(ReadUntilWritersGone(started->error_read.Get()));
  EXPECT_TRUE(Contains(lines, "cmdline: \"" + path + "\" exit"));
  EXPECT_TRUE(Contains(lines, "argc: 2"));
  EXPECT_TRUE(Contains(lines, "argv[1]: exit"));
  EXPECT_FALSE(Contains(lines, "stdout line")) << "standard output went into the error pipe";
  EXPECT_EQ(WaitForExitCode(started->child.process.Get()), 0u);
}

TEST(StartProcess, KeepsOnlyTheReadingEndAndItIsNotInheritable) {
  auto started = StartProcess(PermittedChild(), "exit");
  ASSERT_TRUE(started.has_value());
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(started->error_read.Get(), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  WaitForExitCode(started->child.process.Get());
}

TEST(StartProcess, ChildInheritsItsThreeStandardHandlesAndNothingElse) {
  // Handles the service holds that are not the child's business: the checked file, another
  // child's error pipe, and the service's own standard handles.
  TempFile temp(Pattern(1));
  auto checked = OpenCheckedFile(temp.Utf8());
  ASSERT_TRUE(checked.has_value());
  auto other = CreateErrorPipe();
  ASSERT_TRUE(other.has_value());
  other->write.Close();

  auto started = StartProcess(PermittedChild(), "handles");
  ASSERT_TRUE(started.has_value());
  std::string bytes;
  {
    // The child sleeps after its list, so read up to its end marker rather than to the pipe's end.
    char chunk[4096];
    DWORD read = 0;
    while (bytes.find("handles end\n") == std::string::npos &&
           ReadFile(started->error_read.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0) {
      bytes.append(chunk, read);
    }
  }
  TerminateProcess(started->child.process.Get(), 1);
  WaitForExitCode(started->child.process.Get());

  const std::vector<std::string> lines = Lines(bytes);
  std::set<std::string> standard;
  std::set<std::string> inheritable;
  for (const std::string& line : lines) {
    for (const char* name : {"stdin: ", "stdout: ", "stderr: "}) {
      if (line.starts_with(name) && line != std::string(name) + "0") {
        standard.insert(line.substr(line.find(' ') + 1));
      }
    }
    if (line.starts_with("inheritable: ")) {
      inheritable.insert(line.substr(13, line.find(' ', 13) - 13));
    }
  }
  EXPECT_TRUE(Contains(lines, "handles end"));
  EXPECT_FALSE(standard.empty());
  EXPECT_EQ(inheritable, standard) << "the child inherited a handle besides its standard ones";
}

TEST(StartProcess, NulInTheArgumentFailsBeforeAnythingIsMade) {
  auto started = StartProcess(PermittedChild(), std::string("a\0b", 3));
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(std::holds_alternative<NulInArgument>(started.error()));
  EXPECT_EQ(StartErrorText(started.error()), "nul byte found in provided data");
}

TEST(StartProcess, FileThatIsNoProgramFailsWithItsWindowsError) {
  TempFile temp(Pattern(300));
  auto started = StartProcess(temp.Utf8(), "x");
  ASSERT_FALSE(started.has_value());
  ASSERT_TRUE(std::holds_alternative<DWORD>(started.error()));
  const DWORD code = std::get<DWORD>(started.error());
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(StartErrorText(started.error()), WindowsErrorText(code));
  EXPECT_TRUE(StartErrorText(started.error()).ends_with(" (os error 193)"));
}

TEST(StartProcess, NoSearchAndNoAddedExtension) {
  // "permitted_child" without ".exe" names no file, even though the program lies beside it.
  std::string bare = PermittedChild();
  bare.resize(bare.size() - 4);
  auto started = StartProcess(bare, "exit");
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(std::holds_alternative<DWORD>(started.error()));
}

}  // namespace
}  // namespace helper
