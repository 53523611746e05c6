#include "platform/standard_error.h"

#include "platform/owned_handle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace helper {
namespace {

// Guards the byte path of standard error: UTF-8 as given to a pipe, and a missing handle
// losing the text quietly.
TEST(StandardError, ToAPipeIsUtf8) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  OwnedHandle read(read_end), write(write_end);
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, write.Get());
  WriteStandardError("caf\xc3\xa9 \xe2\x82\xac\n");
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  WriteStandardError("lost\n");
  SetStdHandle(STD_ERROR_HANDLE, saved);
  write.Close();
  char bytes[64];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(read.Get(), bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(std::string(bytes, count), "caf\xc3\xa9 \xe2\x82\xac\n");
}

}  // namespace
}  // namespace helper
