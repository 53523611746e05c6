// HTTP/2 request heads: which path and authority reach the application, by the rules an
// HTTP/1.1 head follows.

#include "http/http2_request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace helper::http::h2 {
namespace {

// Fault: an absolute-form :path whose authority is dropped, so that :authority or host names a
// different one than the same request over HTTP/1.1 would.
TEST(Http2Request, AuthorityComesFromThePathThenAuthorityThenTheFirstHost) {
  const struct {
    const char* path;
    const char* authority;       // the :authority field; null: none
    std::vector<Field> regular;  // after the pseudo-headers
    const char* expected;        // null: none named
  } cases[] = {
      {"http://a.test/x", "b.test", {}, "a.test"},
      {"http://a.test/x", nullptr, {{"host", "b.test"}}, "a.test"},
      {"http://user@a.test/x", "b.test", {}, "a.test"},
      {"http:///x", "b.test", {}, ""},
      {"/x", "b.test", {{"host", "c.test"}}, "b.test"},
      {"/x", nullptr, {{"host", "b.test"}, {"host", "c.test"}}, "b.test"},
      {"/x", "", {}, ""},
      {"/x", nullptr, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + (c.authority ? c.authority : "(none)"));
    std::vector<Field> fields{{":method", "GET"}, {":scheme", "http"}, {":path", c.path}};
    if (c.authority != nullptr) fields.push_back({":authority", c.authority});
    fields.insert(fields.end(), c.regular.begin(), c.regular.end());
    const auto head = MakeRequestHead(std::move(fields));
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->request.path, "/x");
    EXPECT_EQ(head->request.has_authority, c.expected != nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(head->request.authority, c.expected);
    }
  }
}

TEST(Http2Request, PathIsTheTargetsPathWithoutItsQuery) {
  // Fault: HTTP/2 cutting :path at "#" (a route the client did not name) or anywhere the
  // HTTP/1.1 target is not cut.
  const std::pair<const char*, const char*> cases[] = {
      {"/ping#x", "/ping#x"}, {"/logs#", "/logs#"}, {"/stop#a?b", "/stop#a"},
      {"/ping?x=1", "/ping"}, {"?x", "/"},          {"http://h/ping", "/ping"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    const auto head = MakeRequestHead(
        {{":method", "GET"}, {":scheme", "http"}, {":path", path}, {":authority", "a"}});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->request.path, expected);
  }
}

}  // namespace
}  // namespace helper::http::h2
