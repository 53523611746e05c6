#pragma once
// The one child process the service supervises. Windows only.

#include "platform/owned_handle.h"

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

namespace helper {

// Owns both handles of one started child; releasing it closes them, nothing more.
struct ChildProcess {
  OwnedHandle process;
  OwnedHandle thread;
};

struct ChildSlot {
  std::mutex mutex;
  std::optional<ChildProcess> child;
};

// Exclusive use of the slot (created on first use) until the hold goes out of scope.
struct ChildSlotHold {
  std::unique_lock<std::mutex> lock;
  ChildSlot& slot;
};
ChildSlotHold HoldChildSlot();

// Kills the held child with exit code 1, waits for it without a time limit and releases it.
// Every failure is ignored. Does nothing when the slot is empty.
void StopHeldChild(ChildSlotHold& hold);

// Takes a hold, stops the child, returns "".
std::string StopChild();

}  // namespace helper
