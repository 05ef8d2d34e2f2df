// Fuzz target for the Format reader: any bytes, no crash, no hang, never an error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ost::FormatOfBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)ost::LengthOfBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
