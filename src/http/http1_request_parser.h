#pragma once
// One HTTP/1.1 request read with Beast's parser straight into the layer's Request: the fields in
// arrival order (Beast's own field container groups repeated names), the path and host names
// from the target and Host, and the body into a text only while the handler reads it.

#include "http/message.h"
#include "http/request_limits.h"

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace helper::http {

struct Http1RequestParser final : boost::beast::http::basic_parser<true> {
  Http1RequestParser();

  // Complete once the head is in, except for read_body, which the connection provides.
  Request request;
  int version = 0;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  bool expects_continue = false;
  // Set with the header_limit error when the head has more than FieldLimit fields.
  bool too_many_fields = false;
  // Set with the bad_field error at a second Host field.
  bool repeated_host = false;
  // Where body bytes go while the body is read; null drops them (an unread body drained).
  std::string* body = nullptr;

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                       int version, error_code&) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, string_view name_string, string_view value,
                     error_code& error) override;
  void on_header_impl(error_code& error) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         error_code&) override;
  std::size_t on_body_impl(string_view data, error_code&) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view data, error_code&) override;
  void on_finish_impl(error_code&) override {}

  bool has_transfer_encoding_ = false;
  bool has_host_ = false;
};

}  // namespace helper::http
