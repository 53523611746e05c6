#pragma once
// Turns the decoded header list of an HTTP/2 request into a Request, checking the rules that
// make a request malformed (RFC 9113 8.2 and 8.3.1). Pure code.

#include "http/message.h"
#include "http/request_limits.h"

#include <boost/system/result.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace helper::http::h2 {

struct RequestHead {
  Request request;  // read_body left empty for the connection to fill
  std::optional<std::uint64_t> content_length;
  // Set when the fields break a rule of request_limits.h: the reply of the first field, in
  // arrival order, that breaks one, as HTTP/1.1 refuses the same head.
  std::optional<LayerRefusal> refusal;
};

// A malformed request is a stream error PROTOCOL_ERROR (8.1.1); the error is a fixed reason.
boost::system::result<RequestHead, const char*> MakeRequestHead(std::vector<Field> fields);

// Trailers: regular fields only, by the same field rules. Returns the reason when malformed.
const char* CheckTrailers(const std::vector<Field>& fields);

}  // namespace helper::http::h2
