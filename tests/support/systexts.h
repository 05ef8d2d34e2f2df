#pragma once
// The system's own texts for the failures tests provoke, per system: the program shows what the
// system says, so the tests expect what this system says.

#include <string>

#include "common/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace ost::test {

#ifdef _WIN32
inline const int kFolderOpenedAsFile = ERROR_ACCESS_DENIED;
inline const int kMissingFolder = ERROR_PATH_NOT_FOUND;
inline const int kMissingFile = ERROR_FILE_NOT_FOUND;
inline const int kTooLarge = ERROR_FILE_TOO_LARGE;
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
