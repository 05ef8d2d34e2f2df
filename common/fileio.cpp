/*
 * Reads a file in exact-size records and turns each failure into an InOutError. A failed read or
 * size query drops the file before throwing.
 */
#include "common/fileio.h"

#include "common/errors.h"

namespace ost {

InFile::InFile(const std::string& path) : path_(path) {
    if (int err = sys::OpenForReading(path, file_)) throw InOutError(InOutCodeFromErrno(err, path_));
}

InFile::~InFile() = default;

void InFile::Fail(int err) {
    file_ = sys::File();
    throw InOutError(InOutCodeFromErrno(err, path_));
}

std::int64_t InFile::Length() {
    // A negative size means none was recorded at opening, so the file is asked.
    if (file_.SizeAtOpen() >= 0) return file_.SizeAtOpen();
    std::int64_t size = 0;
    if (int err = file_.Size(size)) Fail(err);
    return size;
}

void InFile::ReadRecord(void* buf, std::size_t size) {
    std::size_t have = 0;
    auto* out = static_cast<char*>(buf);
    // One read may return less than asked, so it repeats until the record is full; an early end
    // gives code 100.
    while (have < size) {
        std::size_t got = 0;
        if (int err = file_.Read(out + have, size - have, got)) Fail(err);
        if (got == 0) {
            file_ = sys::File();
            throw InOutError(100);
        }
        have += got;
    }
}

void InFile::Close() {
    if (int err = file_.Close()) throw InOutError(InOutCodeFromErrno(err, path_));
}

}  // namespace ost
