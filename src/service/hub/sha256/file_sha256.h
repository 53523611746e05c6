#pragma once
// The digest of an open file, the one the start handler compares. Windows only.

#include <windows.h>

#include <boost/system/result.hpp>

#include <string>

namespace helper {

// 64 lowercase hex digits of the file's SHA-256, read from its current position to its end in
// 4096-byte reads; or the Windows error code of the first read that failed.
boost::system::result<std::string, DWORD> ComputeFileSha256(HANDLE file);

}  // namespace helper
