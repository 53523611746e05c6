#pragma once
// The HTTP layer reaching up into the control API through its own folder: the compiler finds
// the file, since the layer's folder on its include path resolves "..", so only the check can
// refuse it. A header, as the check reads headers too.

#include "http/../service/hub/routes/route_chain.h"  // breaks: named relative to the file
#include "http/message.h"
