#pragma once
// The runtime's error types. Every failure the program reports is one of these; the message is
// exactly the text the user sees (the error display adds the closing "." rule itself).

#include <stdexcept>
#include <string>

namespace ost {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed open, read, length query or close on a single video file.
class InOutError : public Error {
public:
    explicit InOutError(int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Text for an input/output code: 2, 3, 4, 5, 100 have fixed texts, any other is "I/O error %d".
std::string InOutMessage(int code);

// Maps a system error met on `path` to the runtime's input/output code.
int InOutCodeFromErrno(int err, const std::string& path);

// "Cannot open file "%s". %s" — a text file that exists but cannot be read.
class FileOpenError : public Error {
public:
    FileOpenError(const std::string& path, int err);
};

// "Cannot create file "%s". %s" — an output file that cannot be created or replaced.
class FileCreateError : public Error {
public:
    FileCreateError(const std::string& path, int err);
    // The system's error number.
    int error() const noexcept { return error_; }

private:
    int error_;
};

// "Stream write error" — the output was created but not all of it could be written.
class WriteError : public Error {
public:
    WriteError();
};

// Work the user stopped before it changed anything.
class StoppedError : public Error {
public:
    StoppedError() : Error("Stopped") {}
};

// Store failures: "Invalid data type for '%s'" and the like.
class RegistryError : public Error {
public:
    using Error::Error;
};

// The store's file may not be written: one cause for every save of the run, said once.
class ReadOnlyStoreError : public RegistryError {
public:
    using RegistryError::RegistryError;
};

std::string SystemErrorText(int err);

// printf-style "%s" and "%d" filling for the fixed message texts (no <format> on this compiler).
std::string FormatMessage(const char* pattern, const std::string& s);

}  // namespace ost
