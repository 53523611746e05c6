// The start route's last stage: content-type check, body collection, decoding, and the three
// rejections with their statuses and texts.

#include "service/hub/routes/start_body.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {
namespace {

// One run of the stage folded into a flag and a text, so each case checks with one comparison plus
// whether the body reader was reached.
struct Outcome {
  bool body_read = false;
  std::string text;  // "ok path=... arg=..." or "<status> <reply text>"
};

// Runs ReadStartParams on a request whose read_body yields `body` (after one suspension, as a
// real body read would) and records whether it was called.
Outcome RunStage(std::vector<http::Field> fields, http::BodyResult body) {
  // The context, request and outcome live on this frame, and read_body captures outcome by
  // reference; that holds only because io.run() below ends every handler before the function
  // returns.
  boost::asio::io_context io;
  Outcome outcome;
  http::Request request;
  request.method = "POST";
  request.path = "/start";
  request.fields = std::move(fields);
  request.read_body = [&]() -> boost::asio::awaitable<http::BodyResult> {
    outcome.body_read = true;
    // Posting to the coroutine's own executor and waiting forces a real suspension, so the body
    // arrives only through a resumption, as from a connection, and never as an already finished
    // value.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
    co_return body;
  };
  std::optional<boost::system::result<StartParams, Rejection>> result;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> { result = co_await ReadStartParams(request); },
      boost::asio::detached);
  // run() returns once no work is left; a coroutine still suspended then leaves result empty,
  // which is reported as "did not finish" instead of hanging the test.
  io.run();
  if (!result) {
    outcome.text = "did not finish";
  } else if (*result) {
    outcome.text = "ok path=" + (*result)->path + " arg=" + (*result)->arg;
  } else {
    // A rejection reads as its numeric status, a space, then its text, for example "415 The
    // request's content-type is not supported".
    outcome.text = std::to_string(result->error().status) + " " + result->error().text;
  }
  return outcome;
}

// Wraps bytes as a successful read; std::string copies them, so the view may refer to a literal or
// a temporary.
http::BodyResult Body(std::string_view bytes) {
  return http::BodyResult(boost::system::in_place_value, std::string(bytes));
}

// The doubled backslash in the JSON decodes to one, so the record shows the path with a single
// backslash.
constexpr std::string_view GoodBody = R"({"path":"C:\\x.exe","arg":"-v"})";
constexpr std::string_view GoodRecord = R"(ok path=C:\x.exe arg=-v)";
// The one reply every refused content-type must give, with status 415.
constexpr std::string_view UnsupportedReply = "415 The request's content-type is not supported";

struct TypeCase {
  std::string_view value;
  bool json;
};

// The media-type form, case by case: each row guards one rule of type, subtype, suffix or
// parameters.
const std::vector<TypeCase> TypeCases = {
    {"application/json", true},
    {"Application/JSON", true},
    {"APPLICATION/Json", true},
    {"application/json; charset=utf-8", true},
    {"application/json;charset=latin1", true},
    {"application/json;", true},
    {"application/json; ", true},
    {"application/json; charset=", true},
    {"application/json+xml", true},
    {"application/json+", true},
    {"application/json;  a=b;   c=d", true},
    {"application/json; a=\"x y;z\"", true},
    {"application/json; a=\"x\"  ; b=c", true},
    {"application/json; a=\"\"\"", true},     // a quote right after the opening one is content
    {"application/json; a=\"\\\"", true},     // a backslash escapes nothing
    {"application/json; a=\"x\" ", true},
    {"application/json;a=b;", true},
    {"text/plain", false},
    {"application/vnd.api+json", false},
    {"application/json+a+b", false},           // the last "+" starts the suffix
    {"application/+json", false},              // a leading "+" is part of the subtype
    {"application/x-json", false},
    {"application/", false},                   // well-formed, empty subtype
    {"application/javascript", false},
    {"*/*", false},
    {"application/*", false},
    {"application", false},
    {"/json", false},
    {"", false},
    {"application/json ; charset=utf-8", false},  // space before ";"
    {" application/json", false},
    {"application/json ", false},
    {"application/json;;", false},
    {"application/json; ;", false},
    {"application/json;charset", false},         // parameter without "="
    {"application/json;charset =utf-8", false},
    {"application/json;charset= utf-8", false},
    {"application/json;=utf-8", false},
    {"application/json;charset=;a=b", false},    // empty value before ";"
    {"application/json;charset=\"\"", false},    // unterminated: the second quote is content
    {"application/json;charset=\"utf-8", false},
    {"application/json;charset=\"a\"b", false},
    {"application/json;charset=a\"b\"", false},
    {"application/json;charset=utf-8 ", false},
    {"application/json\t", false},
    {"application/json;\tcharset=utf-8", false},
    {"application/json;charset=\"a\tb\"", false},
    {"application/json/x", false},
    {"application/;json", false},
    {"appli cation/json", false},
    {"application/json;a=b c", false},
    {"application/json\x7F", false},
    {"application/json;a=\"\xC3\xA9\"", false},
};

// Checked directly on the field value, so a failure here points at the media-type parser and not
// at the stage around it.
TEST(IsJsonContentType, FollowsTheMediaTypeForm) {
  for (const TypeCase& c : TypeCases) {
    EXPECT_EQ(IsJsonContentType(c.value), c.json) << '"' << c.value << '"';
  }
}

// A refused type must leave the body unread; an accepted one must decode it.
TEST(ReadStartParams, ContentTypeDecidesBeforeTheBodyIsRead) {
  // The same table through the whole stage: json decides both whether read_body ran and whether
  // the reply is the decoded record or the 415.
  for (const TypeCase& c : TypeCases) {
    const Outcome outcome = RunStage({{"Content-Type", std::string(c.value)}}, Body(GoodBody));
    EXPECT_EQ(outcome.body_read, c.json) << c.value;
    EXPECT_EQ(outcome.text, c.json ? GoodRecord : UnsupportedReply) << c.value;
  }
}

// Field names compare without regard to case, and the first match alone is judged. A later
// text/plain cannot spoil an earlier JSON type, and a later JSON type cannot rescue an earlier
// text/plain. No content-type at all is read as JSON, and a name that only starts with
// content-type does not count.
TEST(ReadStartParams, OnlyTheFirstContentTypeFieldCounts) {
  const std::vector<std::pair<std::vector<http::Field>, std::string_view>> cases = {
      {{}, GoodRecord},
      {{{"host", "x"}, {"accept", "text/plain"}}, GoodRecord},
      {{{"content-type", "application/json"}, {"Content-Type", "text/plain"}}, GoodRecord},
      {{{"CONTENT-TYPE", "text/plain"}, {"content-type", "application/json"}}, UnsupportedReply},
      {{{"cOnTeNt-TyPe", "application/json"}}, GoodRecord},
      {{{"content-types", "text/plain"}}, GoodRecord},
  };
  for (const auto& [fields, expected] : cases) {
    EXPECT_EQ(RunStage(fields, Body(GoodBody)).text, expected);
  }
}

// The layer's message is kept whole after the fixed prefix with status 400, and body_read shows
// the failure came from the read itself.
TEST(ReadStartParams, BodyReadFailureKeepsTheLayersText) {
  const Outcome outcome =
      RunStage({{"content-type", "application/json"}},
          http::BodyResult(boost::system::in_place_error,
                           "error reading a body from connection: invalid chunk size line"));
  EXPECT_TRUE(outcome.body_read);
  EXPECT_EQ(outcome.text,
            "400 Request body read error: error reading a body from connection: invalid chunk "
            "size line");
}

// Decoder messages keep their text and position behind the prefix; the last row shows a
// two-element array is an accepted body here too.
TEST(ReadStartParams, DecodingErrorsBecomeDeserializeErrors) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"", "400 Request body deserialize error: EOF while parsing a value at line 1 column 0"},
      {"{}", "400 Request body deserialize error: missing field `path` at line 1 column 2"},
      {"[1,\"b\"]",
       "400 Request body deserialize error: invalid type: integer `1`, expected a string at "
       "line 1 column 2"},
      {R"(["",""])", "ok path= arg="},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(RunStage({{"content-type", "application/json; charset=utf-8"}}, Body(body)).text, expected);
    // Without any content-type field the same bodies give the same texts, so a missing field is
    // handled exactly as a JSON one.
    EXPECT_EQ(RunStage({}, Body(body)).text, expected);
  }
}

}  // namespace
}  // namespace helper
