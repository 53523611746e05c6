// The control API naming itself and the layers below it from src/: keeps the rule.

#include "service/hub/routes/route_chain.h"
#include "http/message.h"
#include "platform/fail_fast.h"
#include <boost/asio/awaitable.hpp>
