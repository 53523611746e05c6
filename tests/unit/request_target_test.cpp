// Request targets: which path and authority reach the application.

#include "http/request_target.h"

#include <gtest/gtest.h>

#include <string>

namespace helper::http {
namespace {

struct TargetCase {
  const char* target;
  const char* path;
  const char* authority;  // null: none named
  const char* method = "GET";
};

// Fault: a path cut at "#" (or anywhere but the query) names a route the client did not name;
// an absolute or authority form's authority leaking into its path, or lost; a CONNECT target
// given a path other than the one HTTP/2 gives CONNECT.
TEST(RequestTarget, SplitsPathAndAuthority) {
  const TargetCase cases[] = {
      {"/ping", "/ping", nullptr},
      {"/ping?x=1", "/ping", nullptr},  // the query is no part of the path
      {"/ping#x", "/ping#x", nullptr},  // "#" is a byte of the path: this is no `ping`
      {"/logs#", "/logs#", nullptr},
      {"/ping#x?y#z", "/ping#x", nullptr},  // the query ends the path, a "#" does not
      {"/stop#a?b", "/stop#a", nullptr},
      {"#x", "#x", nullptr},
      {"?x#y", "/", nullptr},
      {"/ping/extra/", "/ping/extra/", nullptr},
      {"//ping", "//ping", nullptr},  // not a scheme: no "scheme:" before it
      {"/%70ing", "/%70ing", nullptr},  // no percent-decoding
      {"", "/", nullptr},
      {"?x=1", "/", nullptr},  // an empty path counts as "/"
      {"ping", "ping", nullptr},  // no leading "/" is kept as it is
      {"*", "*", nullptr},
      {"http://example.test/ping", "/ping", "example.test"},
      {"HTTP://Example.Test:8080/ping?q", "/ping", "Example.Test:8080"},
      {"http://example.test", "/", "example.test"},
      {"http://example.test?x", "/", "example.test"},
      {"http://example.test/stop#a", "/stop#a", "example.test"},
      {"http://example.test#a", "#a", "example.test"},  // the authority still ends at "#"
      {"http://user:pw@example.test/p", "/p", "example.test"},  // user information dropped
      {"http:///p", "/p", ""},  // absolute form with an empty authority
      {"svc+x-1.2://h/p", "/p", "h"},
      {"1http://h/p", "1http://h/p", nullptr},  // a scheme starts with a letter
      {"ht tp://h/p", "ht tp://h/p", nullptr},
      {"/p?next=http://h/x", "/p", nullptr},
      // Only CONNECT takes the authority form, and then the whole target is the authority.
      {"evil.example:443", "/", "evil.example:443", "CONNECT"},
      {"127.0.0.1:47890", "/", "127.0.0.1:47890", "CONNECT"},
      {"http://h/p", "/", "http://h/p", "CONNECT"},
      {"/ping", "/", "/ping", "CONNECT"},
      {"evil.example:443", "evil.example:443", nullptr, "GET"},
      {"evil.example:443", "evil.example:443", nullptr, "connect"},  // methods keep their case
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const RequestTarget split = SplitRequestTarget(c.method, c.target);
    EXPECT_EQ(split.path, c.path);
    EXPECT_EQ(split.has_authority, c.authority != nullptr);
    if (c.authority != nullptr) {
      EXPECT_EQ(split.authority, c.authority);
    }
  }
}

}  // namespace
}  // namespace helper::http
