#pragma once
// What the tests of the start's units and of the child slot open: bytes to fill a file with, a
// temporary file, a named pipe that opens like a file and breaks off, and the fixture programs
// built beside the tests. Windows only.

#include "platform/owned_handle.h"
#include "platform/wide_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace helper {

// Differs at every offset, so a lost, repeated or reordered read changes the digest.
inline std::vector<std::uint8_t> Pattern(std::size_t length) {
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
    name = L"\\\\.\\pipe\\pipe_breaking_off_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++count);
    server = OwnedHandle(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        1, 4096, 4096, 0, nullptr));
    EXPECT_TRUE(server.Valid()) << GetLastError();
    thread = std::thread([this, bytes = std::move(bytes)] {
      if (!ConnectNamedPipe(server.Get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        return;
      }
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

  std::string Utf8Name() const { return Utf8FromWide(name); }

  void Finish() {
    if (!thread.joinable()) return;
    // A reader that never came: connecting and leaving at once lets the server's calls end.
    OwnedHandle(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    thread.join();
  }
  ~PipeBreakingOff() { Finish(); }
};

// The fixture program `name`, built beside the running test.
inline std::wstring FixturePath(std::wstring_view name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + std::wstring(name);
}

}  // namespace helper
