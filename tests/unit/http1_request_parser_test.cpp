// HTTP/1.1 request parsing into the layer's Request: every input is also fed byte by byte and
// split at every offset, as a socket may deliver it.

#include "http/http1_request_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace helper::http {
namespace {

namespace wire = boost::beast::http;
using boost::system::error_code;

// Presents `input` to `parser` in pieces that end at `cuts`, as reads from a socket would;
// the result is the first error other than need_more, need_more when the input ends first,
// or none once the message is complete.
error_code Feed(Http1RequestParser& parser, std::string_view input,
                std::vector<std::size_t> cuts) {
  cuts.push_back(input.size());
  std::string pending;
  std::size_t offset = 0;
  for (std::size_t cut : cuts) {
    pending.append(input.substr(offset, cut - offset));
    offset = cut;
    for (;;) {  // a piece may hold the end of the head and some of the body
      error_code error;
      const std::size_t used = parser.put(boost::asio::buffer(pending), error);
      pending.erase(0, used);
      if (error == wire::error::need_more) break;
      if (error) return error;  // before is_done: a refused head may count as complete
      if (parser.is_done()) return {};
      if (used == 0) break;
    }
  }
  return wire::error::need_more;
}

std::vector<std::size_t> EveryByte(std::string_view input) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < input.size(); ++i) cuts.push_back(i);
  return cuts;
}

// Runs `check` on the parse of `input` whole, byte by byte, and split in two at every offset.
using Check = std::function<void(Http1RequestParser&, error_code, std::string&)>;

void ForEverySplit(std::string_view input, const Check& check) {
  std::vector<std::vector<std::size_t>> splits = {{}, EveryByte(input)};
  for (std::size_t i = 1; i < input.size(); ++i) splits.push_back({i});
  for (const auto& cuts : splits) {
    SCOPED_TRACE("first cut at " + std::to_string(cuts.empty() ? 0 : cuts.front()) + " of " +
                 std::to_string(cuts.size()) + " cuts");
    Http1RequestParser parser;
    std::string body;
    parser.body = &body;
    const error_code error = Feed(parser, input, cuts);
    check(parser, error, body);
  }
}

TEST(Http1RequestParser, HeadBecomesTheRequest) {
  ForEverySplit(
      "GET /ping?x=1 HTTP/1.1\r\nHost: svc:47890\r\nX-B: 1\r\nx-a:  two \r\nX-B: 3\r\n\r\n",
      [](Http1RequestParser& parser, error_code error, std::string& body) {
        ASSERT_FALSE(error) << error.message();
        const Request& request = parser.request;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/ping");
        EXPECT_EQ(request.host_names, std::vector<std::string>{"svc:47890"});
        EXPECT_EQ(parser.version, 11);
        EXPECT_FALSE(parser.expects_continue);
        // Fault: repeated names grouped together, or names folded to one case.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Host", "svc:47890"}, {"X-B", "1"}, {"x-a", "two"}, {"X-B", "3"}};
        ASSERT_EQ(request.fields.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(request.fields[i].name, expected[i].first);
          EXPECT_EQ(request.fields[i].value, expected[i].second);
        }
        EXPECT_EQ(body, "");
      });
}

// Fault: a host name dropped, so that a foreign one goes unseen (an absolute or authority-form
// target's beside Host); CONNECT given another path than over HTTP/2; a second Host field let
// through, or one Host taken for two.
TEST(Http1RequestParser, HostNamesComeFromTheTargetAndTheOneHostField) {
  const struct {
    const char* head;
    const char* path;
    std::vector<std::string> host_names;
    bool repeated_host;
  } cases[] = {
      {"GET http://a.test/x HTTP/1.1\r\nHost: b.test\r\n\r\n", "/x", {"a.test", "b.test"}, false},
      {"GET http:///x HTTP/1.1\r\nHost: b.test\r\n\r\n", "/x", {"", "b.test"}, false},
      {"GET /x HTTP/1.1\r\nHost:\r\n\r\n", "/x", {""}, false},
      {"GET /x HTTP/1.1\r\n\r\n", "/x", {}, false},
      {"GET /x HTTP/1.0\r\n\r\n", "/x", {}, false},
      {"CONNECT evil.example:443 HTTP/1.1\r\n\r\n", "/", {"evil.example:443"}, false},
      {"CONNECT 127.0.0.1:1 HTTP/1.1\r\nHost: c.test\r\n\r\n", "/", {"127.0.0.1:1", "c.test"},
       false},
      {"GET /x HTTP/1.1\r\nHost: b.test\r\nX-Host: c.test\r\n\r\n", "/x", {"b.test"}, false},
      {"GET /x HTTP/1.1\r\nHost: b.test\r\nHost: c.test\r\n\r\n", "/x", {}, true},
      {"GET /x HTTP/1.1\r\nHost:\r\nAccept: */*\r\nhost: c.test\r\n\r\n", "/x", {}, true},
      {"GET /x HTTP/1.1\r\nHost: b.test\r\nHOST: b.test\r\n\r\n", "/x", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    Http1RequestParser parser;
    const error_code error = Feed(parser, c.head, {});
    EXPECT_EQ(parser.repeated_host, c.repeated_host);
    if (c.repeated_host) {
      EXPECT_EQ(error, wire::error::bad_field);
      continue;
    }
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(parser.request.path, c.path);
    EXPECT_EQ(parser.request.host_names, c.host_names);
  }
}

TEST(Http1RequestParser, ExpectContinueIsNoticedInAnyCase) {
  const struct {
    const char* field;
    bool expects;
  } cases[] = {{"Expect: 100-continue", true},
               {"expect: 100-Continue", true},
               {"Expect: 200-ok", false},
               {"X-Expect: 100-continue", false}};
  for (const auto& c : cases) {
    Http1RequestParser parser;
    const std::string head = std::string("POST /x HTTP/1.1\r\n") + c.field + "\r\n\r\n";
    ASSERT_FALSE(Feed(parser, head, {})) << c.field;
    EXPECT_EQ(parser.expects_continue, c.expects) << c.field;
  }
}

TEST(Http1RequestParser, BodyWithLengthIsCollected) {
  ForEverySplit("POST /start HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world",
                [](Http1RequestParser&, error_code error, std::string& body) {
                  ASSERT_FALSE(error) << error.message();
                  EXPECT_EQ(body, "hello world");
                });
}

TEST(Http1RequestParser, ChunkedBodyIsCollectedWithoutItsCoding) {
  ForEverySplit(
      "POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5;ext=1\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\nTrailer: t\r\n\r\n",
      [](Http1RequestParser&, error_code error, std::string& body) {
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(body, "hello world");
      });
}

TEST(Http1RequestParser, BodyWithoutASinkIsDropped) {
  Http1RequestParser parser;
  EXPECT_FALSE(Feed(parser, "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", {}));
  EXPECT_TRUE(parser.is_done());
}

TEST(Http1RequestParser, BadChunkSizeIsAnError) {
  ForEverySplit("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
                [](Http1RequestParser&, error_code error, std::string&) {
                  EXPECT_EQ(error, wire::error::bad_chunk);
                });
}

std::string HeadWithFields(std::size_t count) {
  std::string head = "GET /x HTTP/1.1\r\n";
  // Appended piece by piece: GCC 12 takes "F" + std::to_string(i) for an overlapping copy.
  for (std::size_t i = 0; i < count; ++i)
    head.append("F").append(std::to_string(i)).append(": v\r\n");
  return head + "\r\n";
}

TEST(Http1RequestParser, LimitsOfTheHead) {
  Http1RequestParser at_limit;
  EXPECT_FALSE(Feed(at_limit, HeadWithFields(FieldLimit), {}));
  EXPECT_EQ(at_limit.request.fields.size(), FieldLimit);

  Http1RequestParser too_many;
  EXPECT_EQ(Feed(too_many, HeadWithFields(FieldLimit + 1), {}), wire::error::header_limit);
  EXPECT_TRUE(too_many.too_many_fields);

  Http1RequestParser too_large;
  const std::string big = "GET /x HTTP/1.1\r\nX: " + std::string(HeadLimit, 'a') + "\r\n\r\n";
  EXPECT_EQ(Feed(too_large, big, EveryByte(big)), wire::error::header_limit);
  EXPECT_FALSE(too_large.too_many_fields);
}

TEST(Http1RequestParser, LimitOfTheBody) {
  Http1RequestParser announced;
  EXPECT_EQ(Feed(announced,
                 "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(BodyLimit + 1) +
                     "\r\n\r\n",
                 {}),
            wire::error::body_limit);

  Http1RequestParser exact;
  std::string body;
  exact.body = &body;
  EXPECT_FALSE(Feed(exact,
                    "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(BodyLimit) +
                        "\r\n\r\n" + std::string(BodyLimit, 'b'),
                    {}));
  EXPECT_EQ(body.size(), BodyLimit);

  // Fault: chunks that each fit while their sum does not.
  std::string chunked = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
  for (std::uint64_t sent = 0; sent <= BodyLimit; sent += 0x10000) chunked += chunk;
  Http1RequestParser summed;
  EXPECT_EQ(Feed(summed, chunked + "0\r\n\r\n", {}), wire::error::body_limit);
}

TEST(Http1RequestParser, BodyOfUnknowableLengthIsRefused) {
  // Fault: a request body taken as empty when its last coding is not chunked, which lets its
  // bytes pass for the next request.
  const struct {
    const char* head;
    bool refused;
  } cases[] = {
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", true},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", true},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", false},
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    Http1RequestParser parser;
    const error_code error = Feed(parser, c.head, {});
    EXPECT_EQ(error && error != wire::error::need_more, c.refused) << c.head << error.message();
  }
}

}  // namespace
}  // namespace helper::http
