#pragma once
// The last stage of the start route: content type, body collection, decoding.

#include "http/message.h"
#include "service/hub/start_params.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace helper {

struct StartRejection {
  unsigned status;   // 415 or 400
  std::string text;  // reply body
};

// True when the first Content-Type field is absent or names application/json by the media-type rules.
bool IsJsonContentType(std::string_view value);

// Content type first (a refused one leaves the body unread), then the whole body, then decoding.
boost::asio::awaitable<boost::system::result<StartParams, StartRejection>> ReadStartParams(
    http::Request& request);

}  // namespace helper
