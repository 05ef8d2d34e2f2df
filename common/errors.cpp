/*
 * Builds the message texts carried by the error types, which pass them to their base class when
 * constructed. System error numbers go through the platform layer, either to become an
 * input/output code, which InOutMessage then words, or to become the system's own text after a
 * file name.
 */
#include "common/errors.h"

#include "common/paths.h"
#include "common/platform.h"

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
    return sys::InOutCode(err, path);
}

std::string SystemErrorText(int err) {
    return sys::ErrorText(err);
}

std::string FormatMessage(const char* pattern, const std::string& s) {
    std::string out = pattern;
    // Only the first "%s" is filled; a pattern without one comes back unchanged.
    auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, s);
    return out;
}

FileOpenError::FileOpenError(const std::string& path, int err)
    : Error("Cannot open file \"" + ExpandFileName(path) + "\". " + SystemErrorText(err)) {}

// Keeps the system's number beside the text, so a caller can still tell causes apart.
FileCreateError::FileCreateError(const std::string& path, int err)
    : Error("Cannot create file \"" + ExpandFileName(path) + "\". " + SystemErrorText(err)), error_(err) {}

WriteError::WriteError() : Error("Stream write error") {}

}  // namespace ost
