#pragma once
// POST start: the digest check of the named file and the start of exactly that file. Windows only.

#include "service/hub/start_params.h"

#include <windows.h>

#include <boost/system/result.hpp>

#include <string>

namespace helper {

// The reply text: empty on success, else the refusal text or the error text of a failed start.
std::string HandleStart(StartParams params);

// 64 lowercase hex digits of the file's SHA-256, read from its current position to its end in
// 4096-byte reads; or the Windows error code of the first read that failed.
boost::system::result<std::string, DWORD> ComputeFileSha256(HANDLE file);

}  // namespace helper
