#pragma once
// Children inherit every inheritable handle the service holds at the moment they are created.
// A handle that is born inheritable (a socket that accept returns) is made private under a
// shared hold of this gate; process creation takes it exclusively, so it never sees such a
// handle in between.

#include <shared_mutex>

namespace helper {

inline std::shared_mutex& InheritanceGate() {
  static std::shared_mutex gate;
  return gate;
}

}  // namespace helper
