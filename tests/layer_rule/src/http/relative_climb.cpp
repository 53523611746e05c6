// The HTTP layer reaching up into the control API by relative paths: both break the rule.

#include "../service/hub/text/utf8.h"
#include "./../service/hub/routes/route_chain.h"
#include "http/message.h"
