// The owner both handle and socket owners are made of, over traits that record what it closes.

#include "platform/scoped_owner.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace helper {
namespace {

// Values 1 and up are objects; 0 is empty and -1 a failed call's result, neither to be closed.
struct RecordingTraits {
  using Value = int;
  static constexpr int Empty = 0;
  static bool Valid(int value) { return value > 0; }
  static void Close(int value) {
    closed.push_back(value);
    last_error = 99;  // as a system close may
  }
  static int LastError() { return last_error; }
  static void RestoreLastError(int error) { last_error = error; }

  static inline std::vector<int> closed;
  static inline int last_error = 0;
};

using Owner = ScopedOwner<RecordingTraits>;

class ScopedOwnerTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordingTraits::closed.clear();
    RecordingTraits::last_error = 0;
  }
  static const std::vector<int>& Closed() { return RecordingTraits::closed; }
};

// Guards against an object closed twice, or not at all, when ownership moves.
TEST_F(ScopedOwnerTest, MovingHandsOverAndOverwritingClosesTheOld) {
  {
    Owner first(1);
    Owner second(std::move(first));
    EXPECT_EQ(first.Get(), 0);
    EXPECT_EQ(second.Get(), 1);
    second = Owner(2);
    EXPECT_EQ(Closed(), std::vector<int>{1});
    Owner& same = second;
    second = std::move(same);
    EXPECT_EQ(second.Get(), 2) << "a move onto itself lost the object";
  }
  EXPECT_EQ(Closed(), (std::vector<int>{1, 2}));
}

// Guards against closing what was handed over, or a failed call's result.
TEST_F(ScopedOwnerTest, TakenOrInvalidValuesAreNotClosed) {
  {
    Owner taken(3);
    EXPECT_EQ(taken.Take(), 3);
    EXPECT_FALSE(taken.Valid());
    Owner failed(-1);
    EXPECT_FALSE(failed.Valid());
    failed.Close();
    EXPECT_EQ(failed.Get(), 0);
  }
  EXPECT_TRUE(Closed().empty());
}

// Guards the caller's view of the error of the call that made it give up: a close in between
// must not change it.
TEST_F(ScopedOwnerTest, CloseKeepsTheLastError) {
  Owner owner(4);
  RecordingTraits::last_error = 5;
  owner.Close();
  EXPECT_EQ(Closed(), std::vector<int>{4});
  EXPECT_EQ(RecordingTraits::last_error, 5);
  EXPECT_FALSE(owner.Valid());
}

}  // namespace
}  // namespace helper
