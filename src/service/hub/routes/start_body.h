#pragma once
// The last stage of the start route: content type, body collection, decoding.

#include "http/message.h"
#include "service/hub/json/start_params.h"
#include "service/hub/routes/rejection.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace helper {

// The three ways this stage refuses a request.
// 415: the Content-Type field names something other than JSON; the body is left unread.
Rejection ContentTypeRejected();
// 400: the HTTP layer failed while the body was read; `cause` is its description.
Rejection BodyReadRejected(std::string_view cause);
// 400: the body is not a StartParams.
Rejection BodyDecodeRejected(const StartParamsError& error);

// True when `value`, the first Content-Type field, is a well-formed media type whose type and
// subtype (without its "+suffix") are application/json in any letter case; parameters are only
// checked for their form.
bool IsJsonContentType(std::string_view value);

// Content type first (a refused one leaves the body unread), then the whole body, then decoding.
boost::asio::awaitable<boost::system::result<StartParams, Rejection>> ReadStartParams(
    http::Request& request);

}  // namespace helper
