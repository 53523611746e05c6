// HTTP/1.1 reply heads: the framing fields belong to the layer alone.

#include "http/http1_reply.h"

#include <gtest/gtest.h>

namespace helper::http {
namespace {

// A fixed date, so that each expected head can be compared as one exact string.
constexpr const char* Date = "Sun, 06 Nov 1994 08:49:37 GMT";

// Fields keep their given order, then come content-length (taken from the length argument, 4 here)
// and date, then the blank line.
TEST(Http1Reply, HeadCarriesFieldsLengthAndDate) {
  const Reply reply{200, {{"content-type", "text/plain"}, {"x-a", "1"}}, "body"};
  EXPECT_EQ(FormatReplyHead(reply, 4, Date, ConnectionField::None),
            "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\nx-a: 1\r\ncontent-length: 4\r\n"
            "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
}

TEST(Http1Reply, EmptyBodyStillHasItsLength) {
  EXPECT_EQ(FormatReplyHead(Reply{405, {}, ""}, 0, Date, ConnectionField::None),
            "HTTP/1.1 405 Method Not Allowed\r\ncontent-length: 0\r\n"
            "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
}

TEST(Http1Reply, HandlerFramingFieldsAreDropped) {
  // Fault: a handler's own length or chunking reaching the wire beside the layer's.
  const Reply reply{200,
                    {{"Content-Length", "99"},
                     {"transfer-encoding", "chunked"},
                     {"date", "yesterday"},
                     {"connection", "upgrade"},
                     {"x-kept", "yes"}},
                    ""};
  // Content-Length is dropped whatever its case, as are transfer-encoding, date and connection.
  // Only x-kept survives, and the length written is the argument 7, not the handler's 99 or the
  // empty body's size.
  EXPECT_EQ(FormatReplyHead(reply, 7, Date, ConnectionField::None),
            "HTTP/1.1 200 OK\r\nx-kept: yes\r\ncontent-length: 7\r\n"
            "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
}

TEST(Http1Reply, ConnectionFieldOnlyWhenItMatters) {
  const Reply reply{200, {}, ""};
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n"
                           "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  // With None no connection line is written; Close and KeepAlive put theirs after date, just
  // before the closing blank line.
  EXPECT_EQ(FormatReplyHead(reply, 0, Date, ConnectionField::None), head + "\r\n");
  EXPECT_EQ(FormatReplyHead(reply, 0, Date, ConnectionField::Close),
            head + "connection: close\r\n\r\n");
  EXPECT_EQ(FormatReplyHead(reply, 0, Date, ConnectionField::KeepAlive),
            head + "connection: keep-alive\r\n\r\n");
}

TEST(Http1Reply, StatusLines) {
  const struct {
    unsigned status;
    const char* line;
  } cases[] = {
      {400, "HTTP/1.1 400 Bad Request\r\n"},
      {413, "HTTP/1.1 413 Payload Too Large\r\n"},
      {415, "HTTP/1.1 415 Unsupported Media Type\r\n"},
      {431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {299, "HTTP/1.1 299 \r\n"},  // unlisted: empty reason phrase
  };
  // Only the status line is compared. The unlisted 299 keeps its trailing space before an empty
  // reason phrase.
  for (const auto& c : cases)
    EXPECT_TRUE(FormatReplyHead(Reply{c.status, {}, ""}, 0, Date, ConnectionField::None)
                    .starts_with(c.line))
        << c.status;
}

}  // namespace
}  // namespace helper::http
