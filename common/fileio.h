#pragma once
// A single video file opened for reading, every step checked and failing with the runtime's
// input/output error for the system's code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/platform.h"

namespace ost {

class InFile {
public:
    explicit InFile(const std::string& path);  // throws InOutError; a pipe or device gives code 5
    ~InFile();
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    std::int64_t Length();                         // a folder fails with code 5
    void ReadRecord(void* buf, std::size_t size);  // the whole record or code 100
    void Close();                                  // checked; the destructor closes unchecked

private:
    [[noreturn]] void Fail(int err);
    std::string path_;
    sys::File file_;
};

}  // namespace ost
