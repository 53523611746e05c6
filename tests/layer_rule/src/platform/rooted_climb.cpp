// The bottom layer naming a layer above it from src/: breaks the rule.

#include "http/message.h"  // breaks: http is above platform
#include "platform/fail_fast.h"
#include <vector>
