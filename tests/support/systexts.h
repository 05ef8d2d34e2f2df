#pragma once
// The system's own texts for the failures tests provoke, per system: the program shows what the
// system says, so the tests expect what this system says.

#include <cerrno>
#include <string>

#include "common/platform.h"

namespace ost::test {

#ifdef _WIN32
// Windows' codes by number: <windows.h> would turn the window's key names (VK_RETURN) into macros.
inline const int kFolderOpenedAsFile = 5;  // ERROR_ACCESS_DENIED
inline const int kMissingFolder = 3;       // ERROR_PATH_NOT_FOUND
inline const int kMissingFile = 2;         // ERROR_FILE_NOT_FOUND
inline const int kTooLarge = sys::kFileTooLarge;
#else
inline const int kFolderOpenedAsFile = EISDIR;
inline const int kMissingFolder = ENOENT;
inline const int kMissingFile = ENOENT;
inline const int kTooLarge = EFBIG;
#endif

inline std::string SystemText(int code) {
    return sys::ErrorText(code);
}

}  // namespace ost::test
