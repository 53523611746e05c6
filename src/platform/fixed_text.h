#pragma once
// Text in a buffer of its own, for what is written where memory may have run out (a failure
// report): appending never allocates, and what does not fit is dropped.

#include <array>
#include <charconv>
#include <cstddef>
#include <span>
#include <string_view>

namespace helper {

template <std::size_t Capacity>
class FixedText {
 public:
  void Append(std::string_view text) {
    const std::size_t fits = text.size() < Capacity - size_ ? text.size() : Capacity - size_;
    text.copy(bytes_.data() + size_, fits);
    size_ += fits;
  }

  void Append(unsigned number) {
    std::array<char, 10> digits;  // the most a 32-bit number needs
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    Append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }

  // The room after the text, for a writer that fills it in place; Grow then takes `count` of
  // its bytes as text.
  std::span<char> Rest() { return {bytes_.data() + size_, Capacity - size_}; }
  void Grow(std::size_t count) { size_ += count < Room() ? count : Room(); }

  std::size_t Room() const { return Capacity - size_; }
  std::string_view View() const { return std::string_view(bytes_.data(), size_); }

 private:
  std::array<char, Capacity> bytes_;
  std::size_t size_ = 0;
};

}  // namespace helper
