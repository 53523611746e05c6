// The HTTP layer reaching up into the control API by relative paths: both break the rule.

#include "../service/hub/json/start_params.h"  // breaks: named relative to the file
#include "./../service/hub/routes/route_chain.h"  // breaks: named relative to the file
#include "http/message.h"
