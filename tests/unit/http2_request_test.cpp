// HTTP/2 request heads: which path and host names reach the application, and which heads the
// layer refuses, by the rules an HTTP/1.1 head follows.

#include "http/http2_request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace helper::http::h2 {
namespace {

// A request head: :method, :scheme and :path (none when `path` is null), :authority (none when
// null), then `regular`.
std::vector<Field> Head(const char* method, const char* path, const char* authority,
                        std::vector<Field> regular = {}) {
  std::vector<Field> fields{{":method", method}};
  if (path != nullptr) {
    fields.push_back({":scheme", "http"});
    fields.push_back({":path", path});
  }
  if (authority != nullptr) fields.push_back({":authority", authority});
  fields.insert(fields.end(), regular.begin(), regular.end());
  return fields;
}

std::vector<Field> Numbered(std::size_t count) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < count; ++i) fields.push_back({"x-f" + std::to_string(i), "v"});
  return fields;
}

std::vector<Field> Joined(std::vector<Field> first, const std::vector<Field>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Fault: a host name dropped, so that a foreign one goes unseen (the absolute :path's, the
// :authority beside a host field, a second host); CONNECT given another path or host name than
// over HTTP/1.1; the field count or the Host rule kept otherwise than by HTTP/1.1, for which
// :authority is the Host field it stands for and no Host field of its own.
TEST(Http2Request, HostNamesAndTheRulesOfTheHead) {
  const struct {
    const char* name;
    std::vector<Field> fields;
    const char* path;
    std::vector<std::string> host_names;
    LayerRefusal (*refusal)();  // null: none
  } cases[] = {
      {"absolute :path and :authority", Head("GET", "http://a.test/x", "b.test"), "/x",
       {"a.test", "b.test"}, nullptr},
      {"absolute :path and host", Head("GET", "http://a.test/x", nullptr, {{"host", "b.test"}}),
       "/x", {"a.test", "b.test"}, nullptr},
      {"user information", Head("GET", "http://user@a.test/x", "b.test"), "/x",
       {"a.test", "b.test"}, nullptr},
      {"empty authority in :path", Head("GET", "http:///x", "b.test"), "/x", {"", "b.test"},
       nullptr},
      {":authority and host", Head("GET", "/x", "b.test", {{"host", "c.test"}}), "/x",
       {"b.test", "c.test"}, nullptr},
      {"empty :authority and host", Head("GET", "/x", "", {{"host", "c.test"}}), "/x",
       {"", "c.test"}, nullptr},
      {"empty :authority", Head("GET", "/x", ""), "/x", {""}, nullptr},
      {"no host name", Head("GET", "/x", nullptr), "/x", {}, nullptr},
      {"two host fields", Head("GET", "/x", nullptr, {{"host", "b.test"}, {"host", "c.test"}}),
       "/x", {}, RepeatedHost},
      {"an empty host, then another",
       Head("GET", "/x", "a.test", {{"host", ""}, {"accept", "*/*"}, {"host", "c.test"}}), "/x",
       {}, RepeatedHost},
      {"CONNECT", Head("CONNECT", nullptr, "evil.example:443"), "/", {"evil.example:443"},
       nullptr},
      {"CONNECT and host", Head("CONNECT", nullptr, "127.0.0.1:1", {{"host", "c.test"}}), "/",
       {"127.0.0.1:1", "c.test"}, nullptr},
      {"fields at the limit with :authority", Head("GET", "/x", "a", Numbered(FieldLimit - 1)),
       "/x", {"a"}, nullptr},
      {"a field past the limit with :authority", Head("GET", "/x", "a", Numbered(FieldLimit)),
       "/x", {}, TooManyFields},
      {"fields at the limit", Head("GET", "/x", nullptr, Numbered(FieldLimit)), "/x", {},
       nullptr},
      {"fields at the limit with CONNECT", Head("CONNECT", nullptr, "a:1", Numbered(FieldLimit)),
       "/", {"a:1"}, nullptr},
      {"a second host past the field limit",
       Head("GET", "/x", nullptr,
            Joined(Joined({{"host", "a"}}, Numbered(FieldLimit - 1)), {{"host", "b"}})),
       "/x", {}, TooManyFields},
      {"a second host before the field limit",
       Head("GET", "/x", nullptr, Joined({{"host", "a"}, {"host", "b"}}, Numbered(FieldLimit))),
       "/x", {}, RepeatedHost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto head = MakeRequestHead(c.fields);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->request.path, c.path);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(head->refusal);
      EXPECT_EQ(head->request.host_names, c.host_names);
    } else {
      ASSERT_TRUE(head->refusal);
      EXPECT_EQ(head->refusal->status, c.refusal().status);
      EXPECT_EQ(head->refusal->text, c.refusal().text);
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
