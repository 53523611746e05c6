#include "platform/thread_name.h"

namespace helper {

// The host's threads go unnamed: the reports of the native builds say "failure".
ThreadNameText ThisThreadName() noexcept { return {}; }

}  // namespace helper
