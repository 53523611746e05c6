#pragma once
// One thread of the worker pool, made by the platform's thread facility: on Windows CreateThread,
// so that a refusal comes with its Windows error code.

#include <boost/asio/io_context.hpp>

#ifdef _WIN32
#include "platform/fail_fast.h"
#include "platform/owned_handle.h"

#include <windows.h>
#else
#include <thread>
#endif

#include <string_view>

namespace helper::http {

// How the failure message of a worker thread that the system refuses to create begins; the
// system's error text follows.
inline constexpr std::string_view WorkerSpawnRefused = "OS can't spawn worker thread: ";

#ifdef _WIN32
using WorkerThread = OwnedHandle;

// WorkerSpawnRefused followed by the Windows error text of `code`, formed without the heap: the
// refusal may be for want of memory.
FailureMessageText WorkerSpawnFailure(DWORD code);
#else
using WorkerThread = std::thread;
#endif

// A worker's body: runs `context` until it is stopped. What escapes the run ends the process.
void RunWorker(boost::asio::io_context& context) noexcept;

// Starts a thread that runs RunWorker(context). A thread that the system refuses to create ends
// the process at once, with WorkerSpawnRefused and the system's error text.
WorkerThread StartWorkerThread(boost::asio::io_context& context);

// Waits until `thread` has ended.
void JoinWorkerThread(WorkerThread& thread);

}  // namespace helper::http
