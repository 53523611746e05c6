#include "service/hub/sha256/file_sha256.h"

#include "service/hub/sha256/digest_hex.h"
#include "service/hub/sha256/sha256.h"

#include <array>
#include <cstdint>

namespace helper {

boost::system::result<std::string, DWORD> ComputeFileSha256(HANDLE file) {
  Sha256Hasher hasher = Sha256Start();
  // Zeroed once; every read lands here and goes to the hasher straight from it.
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      const DWORD error = GetLastError();
      // The end of a file, or of a pipe whose writer has gone.
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) break;
      // Never retried: the caller refuses with an empty digest.
      return boost::system::result<std::string, DWORD>(boost::system::in_place_error, error);
    }
    if (read == 0) break;
    Sha256Update(hasher, buffer.data(), read);
  }
  return DigestHex(Sha256Finish(hasher));
}

}  // namespace helper
