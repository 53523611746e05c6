#include "service/hub/child/open_checked_file.h"

#include "platform/wide_text.h"

#include <string>

namespace helper {

boost::system::result<OwnedHandle, DWORD> OpenCheckedFile(std::string_view path) {
  using Result = boost::system::result<OwnedHandle, DWORD>;
  const std::wstring wide_path = WideFromUtf8(path);
  // The name ends at the first NUL for CreateFileW; that would be another file.
  if (wide_path.find(L'\0') != std::wstring::npos) {
    return Result(boost::system::in_place_error, static_cast<DWORD>(ERROR_INVALID_NAME));
  }
  // No security attributes: the handle is not inheritable.
  OwnedHandle file(CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return Result(boost::system::in_place_error, GetLastError());
  return file;
}

}  // namespace helper
