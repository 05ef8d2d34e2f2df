// Fuzz target for the registry-export text reader: other programs write these files. Any bytes:
// no crash, no hang; what parses is written again and parses to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/regtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ost::KeyTree tree;
    if (!ost::ParseRegText(std::string(reinterpret_cast<const char*>(data), size), tree)) return 0;
    std::string once, twice;
    ost::WriteRegText(tree, once);
    ost::KeyTree again;
    if (!ost::ParseRegText(once, again)) std::abort();
    ost::WriteRegText(again, twice);
    if (once != twice) std::abort();
    return 0;
}
