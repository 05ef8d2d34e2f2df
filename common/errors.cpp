#include "common/errors.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "common/paths.h"

namespace ost {

std::string InOutMessage(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 100: return "Read beyond end of file";
        default: return "I/O error " + std::to_string(code);
    }
}

InOutError::InOutError(int code) : Error(InOutMessage(code)), code_(code) {}

int InOutCodeFromErrno(int err, const std::string& path) {
    switch (err) {
        case ENOENT: {
            // Windows tells a missing folder (3) from a missing file (2); so do we.
            std::string folder = ExtractFilePath(path);
            if (folder.empty()) return 2;
            struct stat st {};
            return (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 2 : 3;
        }
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EISDIR: return 5;
        default: return err;
    }
}

std::string SystemErrorText(int err) {
    return std::strerror(err);
}

std::string FormatMessage(const char* pattern, const std::string& s) {
    std::string out = pattern;
    auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, s);
    return out;
}

FileOpenError::FileOpenError(const std::string& path, int err)
    : Error("Cannot open file \"" + ExpandFileName(path) + "\". " + SystemErrorText(err)) {}

FileCreateError::FileCreateError(const std::string& path, int err)
    : Error("Cannot create file \"" + ExpandFileName(path) + "\". " + SystemErrorText(err)) {}

WriteError::WriteError() : Error("Stream write error") {}

}  // namespace ost
