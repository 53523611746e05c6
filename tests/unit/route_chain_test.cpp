#include "service/hub/routes/route_chain.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace helper {
namespace {

constexpr std::string_view Digest =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view TextType = "text/plain; charset=utf-8";
constexpr std::string_view NotAllowed = "HTTP method not allowed";

// Route actions that count their calls; the start body's outcome is set per case.
struct FakeActions {
  int stops = 0;
  int copies = 0;
  int reads = 0;
  int starts = 0;
  std::vector<std::string> log;
  boost::system::result<StartParams, Rejection> body = StartParams{"C:\\p.exe", "x"};

  RouteActions Make() {
    return RouteActions{
        Digest,
        [this] {
          ++stops;
          return std::string();
        },
        [this] {
          ++copies;
          return log;
        },
        [this](http::Request&)
            -> boost::asio::awaitable<boost::system::result<StartParams, Rejection>> {
          ++reads;
          // Suspends as a real body read does, so the chain must resume where it left off.
          co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                     boost::asio::use_awaitable);
          co_return body;
        },
        [this](StartParams params) {
          ++starts;
          return "started " + params.path + " " + params.arg;
        },
    };
  }
};

http::Request MakeRequest(std::string method, std::string path) {
  http::Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  return request;
}

http::Reply Handle(const RouteActions& actions, http::Request request) {
  boost::asio::io_context context;
  std::optional<http::Reply> reply;
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        reply = co_await HandleControlRequest(actions, request);
      },
      boost::asio::detached);
  context.run();
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(http::Reply{});
}

void ExpectReply(const http::Reply& reply, unsigned status, std::string_view content_type,
                 std::string_view body) {
  EXPECT_EQ(reply.status, status);
  ASSERT_EQ(reply.fields.size(), 1u) << "the chain adds no header but the content type";
  EXPECT_EQ(reply.fields[0].name, "content-type");
  EXPECT_EQ(reply.fields[0].value, content_type);
  EXPECT_EQ(reply.body, body);
}

struct RouteCase {
  const char* method;
  const char* path;
  unsigned status;
  std::string_view body;
  int stops;
  int reads;
};

// Guards the matching: method before path, one exact word, no case folding, no decoding, the
// rest of the path ignored, and no handler running for a request its route does not take.
TEST(RouteChain, RouteTable) {
  const RouteCase cases[] = {
      {"GET", "/ping", 200, Digest, 0, 0},
      {"GET", "/ping/extra", 200, Digest, 0, 0},
      {"GET", "/ping/", 200, Digest, 0, 0},
      {"GET", "ping", 200, Digest, 0, 0},
      {"GET", "/PING", 405, NotAllowed, 0, 0},
      {"GET", "/", 405, NotAllowed, 0, 0},
      {"GET", "", 405, NotAllowed, 0, 0},
      {"GET", "//ping", 405, NotAllowed, 0, 0},
      {"GET", "/%70ing", 405, NotAllowed, 0, 0},
      {"GET", "/pingx", 405, NotAllowed, 0, 0},
      {"get", "/ping", 405, NotAllowed, 0, 0},
      {"POST", "/ping", 405, NotAllowed, 0, 0},
      {"PUT", "/stop", 405, NotAllowed, 0, 0},
      {"DELETE", "/logs", 405, NotAllowed, 0, 0},
      {"OPTIONS", "/ping", 405, NotAllowed, 0, 0},
      {"HEAD", "/ping", 405, NotAllowed, 0, 0},
      {"GET", "/stop", 405, NotAllowed, 0, 0},
      {"GET", "/start", 405, NotAllowed, 0, 0},
      {"POST", "/stop", 200, "", 1, 0},
      {"POST", "/stop/now", 200, "", 1, 0},
      {"POST", "/stopx", 405, NotAllowed, 0, 0},
      {"POST", "/logs", 405, NotAllowed, 0, 0},
      {"POST", "/start/extra", 200, "started C:\\p.exe x", 0, 1},
      {"POST", "/start", 200, "started C:\\p.exe x", 0, 1},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    FakeActions fake;
    const http::Reply reply = Handle(fake.Make(), MakeRequest(c.method, c.path));
    ExpectReply(reply, c.status, TextType, c.body);
    EXPECT_EQ(fake.stops, c.stops);
    EXPECT_EQ(fake.reads, c.reads);
    EXPECT_EQ(fake.starts, c.reads);
    EXPECT_EQ(fake.copies, 0);
  }
}

// Guards that a rejected start body wins over 405 and that /start/stop never reaches stop,
// because every route reads its word from the start of the path again.
TEST(RouteChain, RejectedStartBody) {
  const struct {
    const char* path;
    Rejection rejection;
  } cases[] = {
      {"/start", {415, "The request's content-type is not supported"}},
      {"/start", {400, "Request body deserialize error: EOF at line 1 column 0"}},
      {"/start/stop", {400, "Request body read error: error reading a body from connection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FakeActions fake;
    fake.body = c.rejection;
    const http::Reply reply = Handle(fake.Make(), MakeRequest("POST", c.path));
    ExpectReply(reply, c.rejection.status, TextType, c.rejection.text);
    EXPECT_EQ(fake.reads, 1);
    EXPECT_EQ(fake.starts, 0);
    EXPECT_EQ(fake.stops, 0);
  }
}

// Guards the join: one newline between neighbours, none added at the ends, and the logs
// reply's own content type.
TEST(RouteChain, LogsJoin) {
  const struct {
    std::vector<std::string> entries;
    std::string_view body;
  } cases[] = {
      {{}, ""},
      {{"a\n"}, "a\n"},
      {{"a\n", "b\n"}, "a\n\nb\n"},
      {{"\n", "\n", "c\r\n"}, "\n\n\n\nc\r\n"},
  };
  for (const auto& c : cases) {
    FakeActions fake;
    fake.log = c.entries;
    for (int round = 1; round <= 2; ++round) {
      const http::Reply reply = Handle(fake.Make(), MakeRequest("GET", "/logs"));
      ExpectReply(reply, 200, "text/plain", c.body);
      EXPECT_EQ(fake.copies, round);
    }
  }
}

// Guards the choice among rejections: not found never wins, 405 loses to any other status,
// the higher status wins, and on a tie the later route's.
TEST(RouteChain, PreferredRejection) {
  const struct {
    unsigned later, earlier;
    const char* chosen;
  } cases[] = {
      {404, 404, "later"},   {404, 405, "earlier"}, {405, 404, "later"},
      {405, 405, "later"},   {400, 405, "later"},   {405, 415, "earlier"},
      {400, 415, "earlier"}, {415, 400, "later"},   {400, 400, "later"},
      {404, 400, "earlier"}, {415, 404, "later"},
  };
  for (const auto& c : cases) {
    const Rejection later{c.later, "later"};
    const Rejection earlier{c.earlier, "earlier"};
    EXPECT_EQ(PreferredRejection(later, earlier).text, c.chosen) << c.later << " " << c.earlier;
  }
}

TEST(RouteChain, PathWord) {
  EXPECT_EQ(PathWordAt("/ping/extra", 1), "ping");
  EXPECT_EQ(PathWordAt("/", 1), "");
  EXPECT_EQ(PathWordAt("//ping", 1), "");
  EXPECT_EQ(PathWordAt("ping", 0), "ping");
  EXPECT_EQ(PathWordAt("/start/stop", 7), "stop");
}

// Guards that a web page cannot drive the service: an Origin field or any one foreign host name
// is refused before any route runs; loopback names, empty names and requests without host names
// pass.
TEST(RouteChain, WebPagesRefused) {
  const struct {
    std::vector<std::string> host_names;
    std::optional<std::string> origin;
    bool refused;
  } cases[] = {
      {{}, std::nullopt, false},
      {{"127.0.0.1:47890"}, std::nullopt, false},
      {{"127.0.0.1"}, std::nullopt, false},
      {{"localhost"}, std::nullopt, false},
      {{"LocalHost:47890"}, std::nullopt, false},
      {{"[::1]:47890"}, std::nullopt, false},
      {{"[::1]"}, std::nullopt, false},
      {{""}, std::nullopt, false},
      {{"", "localhost:47890", "[::1]"}, std::nullopt, false},
      {{"127.0.0.1:47890"}, "http://evil.example", true},
      {{}, "null", true},
      {{"evil.example:47890"}, std::nullopt, true},
      {{"evil.example"}, std::nullopt, true},
      {{"127.0.0.1.evil.example"}, std::nullopt, true},
      {{"localhost.evil.example:47890"}, std::nullopt, true},
      {{"127.0.0.2:47890"}, std::nullopt, true},
      {{"[::1]x"}, std::nullopt, true},
      {{"localhost:80x"}, std::nullopt, true},
      {{"127.0.0.1", "evil.example"}, std::nullopt, true},
      {{"evil.example", "127.0.0.1"}, std::nullopt, true},
      {{"", "evil.example"}, std::nullopt, true},
      {{"localhost", "", "evil.example:443"}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const std::string& name : c.host_names) names += "[" + name + "]";
    SCOPED_TRACE(names + " / " + c.origin.value_or("(none)"));
    FakeActions fake;
    http::Request request = MakeRequest("POST", "/stop");
    request.host_names = c.host_names;
    if (c.origin) request.fields.push_back({"Origin", *c.origin});
    EXPECT_EQ(IsFromWebPage(request), c.refused);
    const http::Reply reply = Handle(fake.Make(), std::move(request));
    if (c.refused) {
      ExpectReply(reply, 403, TextType, "Requests from web pages are not accepted");
      EXPECT_EQ(fake.stops, 0);
    } else {
      ExpectReply(reply, 200, TextType, "");
      EXPECT_EQ(fake.stops, 1);
    }
  }
}

TEST(RouteChain, OriginFieldNameIgnoresCase) {
  http::Request request = MakeRequest("GET", "/ping");
  request.fields.push_back({"oRiGiN", "http://127.0.0.1:47890"});
  EXPECT_TRUE(IsFromWebPage(request));
}

}  // namespace
}  // namespace helper
