// Bytes from a peer into the HTTP/2 session, with handlers played inline: each request's
// body is polled and answered as the input decides, and time passes if it says so. Drives
// every stream state, flow-control path, deadline and error the session has, without a socket.

#include "http/connection_timeouts.h"
#include "http/http2_frame.h"
#include "http/http2_session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace helper::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choices = data[0];      // how handlers behave
  const std::size_t piece = data[1] + 1;     // the size of each piece fed
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  h2::Session session;
  session.date = "Thu, 01 Jan 1970 00:00:00 GMT";
  h2::SessionStart(session, false);
  std::string settings;
  h2::AppendSettings(settings, nullptr, 0);
  h2::SessionReceive(session, settings);

  std::vector<std::uint32_t> waiting;  // handlers in read_body
  unsigned round = 0;
  while (!rest.empty() && !session.going_away) {
    const std::string_view input = rest.substr(0, piece);
    rest.remove_prefix(input.size());
    h2::SessionReceive(session, input);
    for (std::uint32_t id : session.started) {
      if (choices & 1) {
        waiting.push_back(id);
        h2::SessionPollBody(session, id);
      } else {
        Reply reply;
        reply.body.assign((choices >> 1) * 1000u, 'r');
        h2::SessionSubmitReply(session, id, std::move(reply));
      }
    }
    session.started.clear();
    session.body_events.clear();
    for (auto it = waiting.begin(); it != waiting.end();) {
      const h2::BodyPoll poll = h2::SessionPollBody(session, *it);
      if (poll.state == h2::BodyPoll::State::Pending) {
        ++it;
        continue;
      }
      Reply reply;
      reply.body = poll.state == h2::BodyPoll::State::Done ? poll.body : poll.cause;
      h2::SessionSubmitReply(session, *it, std::move(reply));
      it = waiting.erase(it);
    }
    h2::SessionFillData(session, 64 * 1024);
    if (++round % 4 == 0) session.out.clear();  // the writer took it
    if (choices & 0x80) {  // time passes: waits on the peer run out
      session.now += IdleTimeout() / 3;
      h2::SessionEndOverdueStreams(session);
    }
    if (session.streams.size() > h2::MaxConcurrentStreams) __builtin_trap();
  }
  h2::SessionConnectionLost(session, "end of input");
  for (std::uint32_t id : waiting) {
    if (h2::SessionPollBody(session, id).state == h2::BodyPoll::State::Pending) __builtin_trap();
    h2::SessionSubmitReply(session, id, Reply{});
  }
  return 0;
}
