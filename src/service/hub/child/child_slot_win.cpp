#include "service/hub/child/child_slot.h"

#include <utility>

namespace helper {
namespace {

void CloseOwned(HANDLE handle) {
  // A handle this record owns cannot be closed twice; a failure leaves nothing to undo.
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

ChildProcess::ChildProcess(HANDLE process_handle, HANDLE thread_handle)
    : process(process_handle), thread(thread_handle) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process(std::exchange(other.process, nullptr)),
      thread(std::exchange(other.thread, nullptr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    CloseOwned(process);
    CloseOwned(thread);
    process = std::exchange(other.process, nullptr);
    thread = std::exchange(other.thread, nullptr);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  CloseOwned(process);
  CloseOwned(thread);
}

ChildSlotHold HoldChildSlot() {
  // Created by whichever thread comes first; the others wait for it.
  static ChildSlot slot;
  return ChildSlotHold{std::unique_lock(slot.mutex), slot};
}

void StopHeldChild(ChildSlotHold& hold) {
  std::optional<ChildProcess> child = std::exchange(hold.slot.child, std::nullopt);
  if (!child) return;
  // Windows refuses to terminate a process that has already ended; the wait below holds either way.
  TerminateProcess(child->process, 1);
  // A failed wait leaves nothing better to do than to release the child as well.
  WaitForSingleObject(child->process, INFINITE);
}  // releasing the record closes both handles

std::string StopChild() {
  ChildSlotHold hold = HoldChildSlot();
  StopHeldChild(hold);
  return "";
}

}  // namespace helper
