#pragma once
// A move-only owner of one system object, closed when its owner goes. `Traits` says what the
// object is:
//   Value                          the object's type
//   Empty                          the value an empty owner holds
//   Valid(Value)                   whether a value is an object to close
//   Close(Value)                   closes it
//   LastError(), RestoreLastError  the thread's last error, which a close must leave as it was

#include <utility>

namespace helper {

template <typename Traits>
class ScopedOwner {
 public:
  using Value = typename Traits::Value;

  ScopedOwner() = default;
  explicit ScopedOwner(Value owned) : value_(owned) {}
  ScopedOwner(ScopedOwner&& other) noexcept : value_(other.Take()) {}
  ScopedOwner& operator=(ScopedOwner&& other) noexcept {
    if (this != &other) {
      Close();
      value_ = other.Take();
    }
    return *this;
  }
  ScopedOwner(const ScopedOwner&) = delete;
  ScopedOwner& operator=(const ScopedOwner&) = delete;
  ~ScopedOwner() { Close(); }

  bool Valid() const { return Traits::Valid(value_); }
  Value Get() const { return value_; }

  // Hands the object over; this owner is empty afterwards.
  Value Take() { return std::exchange(value_, Traits::Empty); }

  // Closes without disturbing the last error, so a caller can still read the error of the call
  // that made it give up. A failed close leaves nothing to undo.
  void Close() {
    if (!Valid()) {
      value_ = Traits::Empty;
      return;
    }
    const auto error = Traits::LastError();
    Traits::Close(Take());
    Traits::RestoreLastError(error);
  }

 private:
  Value value_ = Traits::Empty;
};

}  // namespace helper
