#include "service/hub/child/handle_start.h"

#include "platform/fail_fast.h"
#include "platform/owned_handle.h"
#include "platform/windows_error.h"
#include "service/hub/child/child_slot.h"
#include "service/hub/child/log_buffer.h"
#include "service/hub/child/log_reader.h"
#include "service/hub/child/open_checked_file.h"
#include "service/hub/child/start_process.h"
#include "service/hub/expected_digest.h"
#include "service/hub/sha256/file_sha256.h"

#include <utility>

namespace helper {
namespace {

constexpr SIZE_T ReaderStackBytes = 2 * 1024 * 1024;

std::string RefusalText(std::string_view digest) {
  std::string text = "The SHA256 hash of the program requesting execution is: ";
  text += digest;
  text += ". The helper program only allows execution of applications with the SHA256 hash: ";
  text += ExpectedDigest;
  text += ".";
  return text;
}

}  // namespace

std::string HandleStart(StartParams params) {
  // The file stays open from its digest until its process exists, so the file that runs is the
  // file that was checked: others may read it meanwhile, but not write, rename or delete it.
  OwnedHandle file;
  std::string digest;  // empty when the file cannot be opened or read
  if (auto opened = OpenCheckedFile(params.path)) {
    file = std::move(*opened);
    if (auto computed = ComputeFileSha256(file.Get())) {
      digest = std::move(*computed);
    } else {
      file.Close();  // the read error is dropped: the refusal names an empty digest
    }
  }
  if (digest != ExpectedDigest) {
    return RefusalText(digest);
  }

  // One hold from the stop of the old child to the store of the new one: the slot never loses a
  // running child unstopped and never holds two.
  ChildSlotHold hold = HoldChildSlot();
  StopHeldChild(hold);
  auto started = StartProcess(params.path, params.arg);
  file.Close();
  if (!started) {
    std::string text = StartErrorText(started.error());
    AppendLog(text);
    return text;
  }

  const HANDLE error_read = started->error_read.Take();
  hold.slot.child.emplace(std::move(started->child));
  // The reader owns the pipe's reading end from here; nobody waits for it.
  const OwnedHandle reader(CreateThread(nullptr, ReaderStackBytes, LogReaderThread, error_read,
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!reader.Valid()) {
    // Ends the process at once; the child just stored keeps running. The message is formed
    // without the heap: the refusal may be for want of memory.
    FailFast(WindowsFailureMessage("failed to spawn thread: ", GetLastError()).View());
  }
  return {};
}

}  // namespace helper
