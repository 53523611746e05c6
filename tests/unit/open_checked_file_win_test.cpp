// The checked file's handle: what it lets others do while it is open, and what it refuses to
// open.

#include "service/hub/child/open_checked_file.h"

#include "platform/owned_handle.h"
#include "platform/wide_text.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace helper {
namespace {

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
  EXPECT_FALSE(OpenCheckedFile(Utf8FromWide(folder)).has_value()) << "a directory opens";
}

}  // namespace
}  // namespace helper
