#pragma once
// POST start: the digest check of the named file and the start of exactly that file. Windows only.

#include "service/hub/json/start_params.h"

#include <string>

namespace helper {

// The reply text: empty on success, else the refusal text or the error text of a failed start.
std::string HandleStart(StartParams params);

}  // namespace helper
