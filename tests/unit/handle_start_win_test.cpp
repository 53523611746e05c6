// The start handler as a whole: a read that fails after some of the checked file has been read.

#include "service/hub/child/handle_start.h"

#include "service/hub/expected_digest.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace helper {
namespace {

std::vector<std::uint8_t> FileBytes(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(HandleStart, ReadFailingAfterSomeBytesRefusesWithTheEmptyDigest) {
  // Guards against naming, or checking, the digest of the bytes read before the failed read.
  // They are the whole permitted program here, so such a digest would even allow the start.
  const std::vector<std::uint8_t> program = FileBytes(FixturePath(L"permitted_child.exe"));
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
