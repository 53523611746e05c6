#include "service/hub/child/child_slot.h"

#include <utility>

namespace helper {

ChildSlotHold HoldChildSlot() {
  // Created by whichever thread comes first; the others wait for it.
  static ChildSlot slot;
  return ChildSlotHold{std::unique_lock(slot.mutex), slot};
}

void StopHeldChild(ChildSlotHold& hold) {
  std::optional<ChildProcess> child = std::exchange(hold.slot.child, std::nullopt);
  if (!child) return;
  // Windows refuses to terminate a process that has already ended; the wait below holds either way.
  TerminateProcess(child->process.Get(), 1);
  // A failed wait leaves nothing better to do than to release the child as well.
  WaitForSingleObject(child->process.Get(), INFINITE);
}  // releasing the record closes both handles

std::string StopChild() {
  ChildSlotHold hold = HoldChildSlot();
  StopHeldChild(hold);
  return "";
}

}  // namespace helper
