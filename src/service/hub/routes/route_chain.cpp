#include "service/hub/routes/route_chain.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace helper {
namespace {

enum class RouteName { Ping, Start, Stop, Logs };

struct Route {
  std::string_view method;
  std::string_view word;
  RouteName name;
};

constexpr std::array<Route, 4> Routes{{
    {"GET", "ping", RouteName::Ping},
    {"POST", "start", RouteName::Start},
    {"POST", "stop", RouteName::Stop},
    {"GET", "logs", RouteName::Logs},
}};

http::Reply Reply(unsigned status, std::string_view content_type, std::string body) {
  return http::Reply{status, {{"content-type", std::string(content_type)}}, std::move(body)};
}

http::Reply TextReply(std::string text) { return Reply(200, http::PlainTextType, std::move(text)); }

// Keeps only the preferred rejection of what has been combined so far: a pair's preferred
// rejection depends on nothing but the preferred rejections of its two halves, and a not-found
// or empty side gives way to the other, as PreferredRejection does.
Rejection Combine(Rejection later, std::optional<Rejection> earlier) {
  if (!earlier) return later;
  // The winner is moved out, not copied: this runs for every route of every request.
  return &PreferredRejection(later, *earlier) == &later ? std::move(later) : std::move(*earlier);
}

bool IsLoopbackAuthority(std::string_view authority) {
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!boost::algorithm::istarts_with(authority, host)) continue;
    std::string_view port = authority.substr(host.size());
    if (port.empty()) return true;
    if (port.front() != ':') continue;
    port.remove_prefix(1);
    if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

const Rejection& PreferredRejection(const Rejection& later, const Rejection& earlier) {
  const unsigned a = later.status;
  const unsigned b = earlier.status;
  if (b == 404) return later;
  if (a == 404) return earlier;
  if (b == 405) return later;
  if (a == 405) return earlier;
  return a < b ? earlier : later;
}

std::string_view PathWordAt(std::string_view path, std::size_t position) {
  if (position >= path.size()) return {};
  const std::string_view rest = path.substr(position);
  return rest.substr(0, rest.find('/'));
}

std::string JoinLog(const std::vector<std::string>& entries) {
  if (entries.empty()) return {};
  std::size_t length = entries.size() - 1;
  for (const std::string& entry : entries) length += entry.size();
  std::string body;
  body.reserve(length);
  body += entries.front();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    body.push_back('\n');
    body += entries[i];
  }
  return body;
}

boost::asio::awaitable<http::Reply> RouteRequest(const RouteActions& actions,
                                                 http::Request& request) {
  // Every route reads its word at the start position: the position goes back there before each
  // route, and the route whose word matches either takes the request or rejects it.
  const std::size_t start_position = request.path.starts_with('/') ? 1 : 0;
  std::optional<Rejection> combined;
  for (const Route& route : Routes) {
    Rejection rejection;
    if (request.method != route.method) {
      rejection = {405, "HTTP method not allowed"};
    } else if (PathWordAt(request.path, start_position) != route.word) {
      rejection = {404, ""};
    } else {
      switch (route.name) {
        case RouteName::Ping:
          co_return TextReply(std::string(actions.ping_text));
        case RouteName::Stop:
          co_return TextReply(actions.stop());
        case RouteName::Logs:
          co_return Reply(200, "text/plain", JoinLog(actions.copy_log()));
        case RouteName::Start: {
          auto params = co_await actions.read_start(request);
          if (params) co_return TextReply(actions.handle_start(std::move(*params)));
          rejection = params.error();  // a copy: this result hands out no reference
          break;
        }
      }
    }
    combined = Combine(std::move(rejection), std::move(combined));
  }
  co_return Reply(combined->status, http::PlainTextType, std::move(combined->text));
}

bool IsFromWebPage(const http::Request& request) {
  for (const http::Field& field : request.fields) {
    if (boost::algorithm::iequals(field.name, "origin")) return true;
  }
  // Any one foreign name makes it a web page's; an empty name, like none at all, is a local
  // client's that left it out.
  return std::any_of(request.host_names.begin(), request.host_names.end(),
                     [](const std::string& name) {
                       return !name.empty() && !IsLoopbackAuthority(name);
                     });
}

boost::asio::awaitable<http::Reply> HandleControlRequest(const RouteActions& actions,
                                                         http::Request& request) {
  if (IsFromWebPage(request)) {
    co_return Reply(403, http::PlainTextType, "Requests from web pages are not accepted");
  }
  co_return co_await RouteRequest(actions, request);
}

}  // namespace helper
