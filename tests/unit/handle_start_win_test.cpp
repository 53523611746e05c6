// The digest of the checked file, the way it is held open while its program starts, and the
// creation of that program with only its standard handles inherited.

#include "platform/owned_handle.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"
#include "service/hub/child/error_pipe.h"
#include "service/hub/child/handle_start.h"
#include "service/hub/child/open_checked_file.h"
#include "service/hub/child/start_process.h"
#include "service/hub/expected_digest.h"
#include "service/hub/sha256/file_sha256.h"
#include "service/hub/sha256/digest_hex.h"
#include "service/hub/sha256/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace helper {
namespace {

std::string HexDigest(const std::vector<std::uint8_t>& bytes) {
  Sha256Hasher hasher = Sha256Start();
  Sha256Update(hasher, bytes.data(), bytes.size());
  return DigestHex(Sha256Finish(hasher));
}

// Differs at every offset, so a lost, repeated or reordered read changes the digest.
std::vector<std::uint8_t> Pattern(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return bytes;
}

// A fresh file in the temporary folder, removed again by the destructor.
struct TempFile {
  std::wstring path;
  explicit TempFile(const std::vector<std::uint8_t>& contents) {
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    EXPECT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    EXPECT_NE(GetTempFileNameW(folder, L"hst", 0, name), 0u);
    path = name;
    OwnedHandle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(file.Valid());
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()),
                          &written, nullptr));
    EXPECT_EQ(written, contents.size());
  }
  ~TempFile() { DeleteFileW(path.c_str()); }
  std::string Utf8() const { return Utf8FromWide(path); }
};

TEST(ComputeFileSha256, EqualsOnePassDigestAroundTheReadSize) {
  // Guards against a partial last read lost or a full read hashed twice at 4096-byte edges.
  for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
    const std::vector<std::uint8_t> contents = Pattern(size);
    TempFile temp(contents);
    auto file = OpenCheckedFile(temp.Utf8());
    ASSERT_TRUE(file.has_value()) << size;
    auto digest = ComputeFileSha256(file->Get());
    ASSERT_TRUE(digest.has_value()) << size;
    EXPECT_EQ(*digest, HexDigest(contents)) << size;
  }
}

TEST(ComputeFileSha256, EmptyFileGivesTheDigestOfTheEmptyMessage) {
  TempFile temp({});
  auto file = OpenCheckedFile(temp.Utf8());
  ASSERT_TRUE(file.has_value());
  auto digest = ComputeFileSha256(file->Get());
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(*digest,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ComputeFileSha256, PipeEndsWhenItsWriterHasGone) {
  // A pipe ends with ERROR_BROKEN_PIPE, not a zero-byte read; that is the end, not a failure.
  const std::vector<std::uint8_t> contents = Pattern(5000);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 16384));
  OwnedHandle reader(read_end);
  {
    OwnedHandle writer(write_end);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer.Get(), contents.data(), static_cast<DWORD>(contents.size()),
                          &written, nullptr));
  }
  auto digest = ComputeFileSha256(reader.Get());
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(*digest, HexDigest(contents));
}

TEST(ComputeFileSha256, FailedReadIsTheError) {
  // A handle without read access: the read fails and is not taken for the end of the file.
  TempFile temp(Pattern(100));
  OwnedHandle write_only(CreateFileW(temp.path.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr));
  ASSERT_TRUE(write_only.Valid());
  auto digest = ComputeFileSha256(write_only.Get());
  ASSERT_FALSE(digest.has_value());
  EXPECT_EQ(digest.error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A named pipe that opens like a file, delivers `bytes` and then breaks off: once its reader has
// taken every byte, the server disconnects, so the reader's next read fails with
// ERROR_PIPE_NOT_CONNECTED. That is a read failing after a successful open and successful reads.
struct PipeBreakingOff {
  std::wstring name;
  OwnedHandle server;
  std::thread thread;
  bool all_read_then_disconnected = false;  // written by `thread`, read after Finish

  explicit PipeBreakingOff(std::vector<std::uint8_t> bytes) {
    static int count = 0;
    name = L"\\\\.\\pipe\\handle_start_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++count);
    server = OwnedHandle(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        1, 4096, 4096, 0, nullptr));
    EXPECT_TRUE(server.Valid()) << GetLastError();
    thread = std::thread([this, bytes = std::move(bytes)] {
      if (!ConnectNamedPipe(server.Get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      DWORD written = 0;
      if (!WriteFile(server.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) || written != bytes.size()) {
        return;
      }
      // Returns once the reader has taken every byte out of the pipe.
      if (!FlushFileBuffers(server.Get())) return;
      all_read_then_disconnected = DisconnectNamedPipe(server.Get()) != FALSE;
    });
  }

  std::string Utf8Name() const { return std::string(name.begin(), name.end()); }

  void Finish() {
    if (!thread.joinable()) return;
    // A reader that never came: connecting and leaving at once lets the server's calls end.
    OwnedHandle(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    thread.join();
  }
  ~PipeBreakingOff() { Finish(); }
};

TEST(ComputeFileSha256, PipeBrokenOffByItsServerIsAFailedRead) {
  // ERROR_PIPE_NOT_CONNECTED is not the end of the data: taking it for one would hash a part.
  PipeBreakingOff pipe(Pattern(5000));
  boost::system::result<std::string, DWORD> digest;
  {
    auto file = OpenCheckedFile(pipe.Utf8Name());
    ASSERT_TRUE(file.has_value()) << file.error();
    digest = ComputeFileSha256(file->Get());
  }
  pipe.Finish();
  EXPECT_TRUE(pipe.all_read_then_disconnected);
  ASSERT_FALSE(digest.has_value()) << *digest;
  EXPECT_EQ(digest.error(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

TEST(OpenCheckedFile, OthersMayReadButNotWriteRenameOrDelete) {
  // Guards the file that runs being the file that was hashed.
  TempFile temp(Pattern(64));
  auto checked = OpenCheckedFile(temp.Utf8());
  ASSERT_TRUE(checked.has_value());
  const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

  OwnedHandle reader(CreateFileW(temp.path.c_str(), GENERIC_READ, share_all, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader.Valid()) << "a reader is refused: " << GetLastError();
  reader.Close();

  OwnedHandle writer(CreateFileW(temp.path.c_str(), GENERIC_WRITE, share_all, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer.Valid()) << "the file can be written while it is checked";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  EXPECT_FALSE(DeleteFileW(temp.path.c_str())) << "the file can be deleted while it is checked";
  const std::wstring renamed = temp.path + L".renamed";
  EXPECT_FALSE(MoveFileW(temp.path.c_str(), renamed.c_str()))
      << "the file can be renamed while it is checked";
  DeleteFileW(renamed.c_str());

  // Released with the handle: the same operations succeed afterwards.
  checked->Close();
  OwnedHandle later(CreateFileW(temp.path.c_str(), GENERIC_WRITE, share_all, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(later.Valid());
}

TEST(OpenCheckedFile, HandleIsNotInheritable) {
  TempFile temp(Pattern(1));
  auto checked = OpenCheckedFile(temp.Utf8());
  ASSERT_TRUE(checked.has_value());
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(checked->Get(), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST(OpenCheckedFile, RefusesWhatCannotBeTheNamedFile) {
  TempFile temp(Pattern(1));
  // A NUL would otherwise cut the name short and open another file.
  EXPECT_FALSE(OpenCheckedFile(temp.Utf8() + std::string("\0x", 2)).has_value());
  EXPECT_FALSE(OpenCheckedFile("").has_value());
  EXPECT_FALSE(OpenCheckedFile(temp.Utf8() + ".missing").has_value());
  wchar_t folder[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring wide_folder = folder;
  EXPECT_FALSE(OpenCheckedFile(std::string(wide_folder.begin(), wide_folder.end())).has_value())
      << "a directory opens";
}

// The child program the start tests run; it is built beside this test.
std::wstring FixturePath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"permitted_child.exe";
}

std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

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
  const std::string path = Utf8(FixturePath());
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
  auto started = StartProcess(Utf8(FixturePath()), "exit");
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

  auto started = StartProcess(Utf8(FixturePath()), "handles");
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
  auto started = StartProcess(Utf8(FixturePath()), std::string("a\0b", 3));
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
  std::wstring bare = FixturePath();
  bare.resize(bare.size() - 4);
  auto started = StartProcess(Utf8(bare), "exit");
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(std::holds_alternative<DWORD>(started.error()));
}

std::vector<std::uint8_t> FileBytes(const std::wstring& path) {
  std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(HandleStart, ReadFailingAfterSomeBytesRefusesWithTheEmptyDigest) {
  // Guards against naming, or checking, the digest of the bytes read before the failed read.
  // They are the whole permitted program here, so such a digest would even allow the start.
  const std::vector<std::uint8_t> program = FileBytes(FixturePath());
  ASSERT_FALSE(program.empty());
  PipeBreakingOff pipe(program);
  const std::string reply = HandleStart({pipe.Utf8Name(), "exit"});
  pipe.Finish();
  EXPECT_TRUE(pipe.all_read_then_disconnected) << "the read did not fail after the bytes";
  EXPECT_EQ(reply,
            "The SHA256 hash of the program requesting execution is: . The helper program only "
            "allows execution of applications with the SHA256 hash: " +
                std::string(ExpectedDigest) + ".");
}

}  // namespace
}  // namespace helper
