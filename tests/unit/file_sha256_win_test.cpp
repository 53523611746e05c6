// The digest of an open file, read to its end: across read-size edges, from a pipe, and with a
// read that fails.

#include "service/hub/sha256/file_sha256.h"

#include "platform/owned_handle.h"
#include "service/hub/child/open_checked_file.h"
#include "service/hub/sha256/digest_hex.h"
#include "service/hub/sha256/sha256.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace helper {
namespace {

std::string HexDigest(const std::vector<std::uint8_t>& bytes) {
  Sha256Hasher hasher = Sha256Start();
  Sha256Update(hasher, bytes.data(), bytes.size());
  return DigestHex(Sha256Finish(hasher));
}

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

}  // namespace
}  // namespace helper
