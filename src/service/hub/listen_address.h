#pragma once
// The address the control API listens on, written once as text: the listener binds the numbers
// read from it, and its failure reports name it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace helper {

inline constexpr std::string_view ListenAddress = "127.0.0.1:47890";

// An IPv4 address and port, in host byte order.
struct Ipv4Endpoint {
  std::uint32_t host = 0;
  std::uint16_t port = 0;
};

// The numbers of an "a.b.c.d:port" text. At compile time only, so that a text of any other
// form does not build.
consteval Ipv4Endpoint ReadIpv4Endpoint(std::string_view text) {
  // The decimal number that `text` starts with, at most `max`; `text` moves on past it.
  const auto take_number = [&text](std::uint32_t max) {
    std::size_t digits = 0;
    std::uint32_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[digits++] - '0');
      if (value > max) throw "number too large";
    }
    if (digits == 0) throw "number expected";
    text.remove_prefix(digits);
    return value;
  };
  const auto take = [&text](char separator) {
    if (!text.starts_with(separator)) throw "separator expected";
    text.remove_prefix(1);
  };
  Ipv4Endpoint endpoint;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet != 0) take('.');
    endpoint.host = endpoint.host << 8 | take_number(0xFF);
  }
  take(':');
  endpoint.port = static_cast<std::uint16_t>(take_number(0xFFFF));
  if (!text.empty()) throw "text after the port";
  return endpoint;
}

inline constexpr Ipv4Endpoint ListenEndpoint = ReadIpv4Endpoint(ListenAddress);

}  // namespace helper
