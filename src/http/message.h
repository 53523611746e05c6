#pragma once
// What the HTTP layer hands to the application and takes back: one request, one reply.
// Both protocols (HTTP/1.1 and HTTP/2) meet the application only through these types.

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace helper::http {

struct Field {
  std::string name;
  std::string value;
};

// Why a request body could not be read. `text` is "error reading a body from connection",
// followed by ": " and the cause when there is one.
struct BodyReadError {
  std::string text;
};

// The error of a body read that failed because of `cause`.
inline BodyReadError BodyReadFailure(std::string_view cause) {
  return BodyReadError{"error reading a body from connection: " + std::string(cause)};
}

using BodyResult = boost::system::result<std::string, BodyReadError>;

struct Request {
  std::string method;  // exactly as received
  std::string path;    // the target's path without its query; an absolute-form target by its path
                       // alone; "/" when the path is empty, and for CONNECT
  std::vector<Field> fields;  // header fields in arrival order; HTTP/2 pseudo-headers left out
  // Every host name the request carries, each as it came (an empty one too): the target's
  // authority (absolute or authority form; HTTP/2's :path, or for CONNECT its :authority), then
  // HTTP/2's :authority, then the Host field. A request has at most one Host field: the layer
  // refuses one with more.
  std::vector<std::string> host_names;
  // Collects the whole body into one buffer (transfer coding removed, DATA frames joined).
  // Called at most once; suspends the calling coroutine, without holding a thread, while
  // bytes arrive. A request whose body is never read is the layer's to finish.
  std::function<boost::asio::awaitable<BodyResult>()> read_body;
};

struct Reply {
  unsigned status = 200;
  std::vector<Field> fields;  // lower-case names; the layer adds "content-length" and "date"
  std::string body;           // always sent whole with its length, never in chunks
};

// The content type of a plain text body, as the layer's own replies carry it.
inline constexpr std::string_view PlainTextType = "text/plain; charset=utf-8";

// Called once for each request (for HTTP/2, once for each stream) on a worker thread of the
// runtime. It runs synchronously and may block that thread; it suspends only in read_body.
using Handler = std::function<boost::asio::awaitable<Reply>(Request&)>;
using SharedHandler = std::shared_ptr<const Handler>;

}  // namespace helper::http
