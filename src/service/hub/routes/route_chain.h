#pragma once
// The control API's routes, GET ping, POST start, POST stop and GET logs, tried in that order,
// and the check that keeps requests of web pages out. What each route does is handed in, so the
// routes run the same with the service's actions and with a test's.

#include "http/message.h"
#include "service/hub/json/start_params.h"
#include "service/hub/routes/rejection.h"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

using ReadStartAction = std::function<boost::asio::awaitable<
    boost::system::result<StartParams, Rejection>>(http::Request& request)>;

struct RouteActions {
  std::string_view ping_text;                           // GET ping: the reply text
  std::function<std::string()> stop;                    // POST stop: the reply text
  std::function<std::vector<std::string>()> copy_log;   // GET logs: every entry, oldest first
  ReadStartAction read_start;                           // POST start: its body
  std::function<std::string(StartParams)> handle_start; // POST start: the reply text
};

// Of a later route's rejection and the one preferred among the earlier routes' rejections, the
// one the reply is built from.
const Rejection& PreferredRejection(const Rejection& later, const Rejection& earlier);

// The bytes of `path` from `position` up to the next "/" after it, or up to its end.
std::string_view PathWordAt(std::string_view path, std::size_t position);

// The one reply to `request`: the reply of the first route that takes it, else the preferred
// rejection. Suspends only while the start route reads the body. `actions` must outlive it.
boost::asio::awaitable<http::Reply> RouteRequest(const RouteActions& actions,
                                                 http::Request& request);

// True for a request that a web page may have sent: one with an Origin field, or one with a
// host name (any of them) other than 127.0.0.1, localhost or [::1] (with or without a port).
bool IsFromWebPage(const http::Request& request);

// Every request of the control API: 403 for what IsFromWebPage finds, else RouteRequest.
boost::asio::awaitable<http::Reply> HandleControlRequest(const RouteActions& actions,
                                                         http::Request& request);

// GET logs' body: the entries with one newline between each two neighbours.
std::string JoinLog(const std::vector<std::string>& entries);

}  // namespace helper
