/*
 * Sorts names by whatever comparison the locale supplies, and compares byte by byte for
 * FixedLocale.
 */
#include "media/locale.h"

#include <algorithm>

#include "common/text.h"

namespace ost {

void ILocale::SortNoCase(std::vector<std::string>& texts) const {
    std::sort(texts.begin(), texts.end(),
              [this](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
}

int FixedLocale::CompareNoCase(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 128 up sort after ASCII.
        int d = static_cast<unsigned char>(AsciiLower(a[i])) - static_cast<unsigned char>(AsciiLower(b[i]));
        if (d != 0) return d;
    }
    // With a common prefix the shorter comes first: "ab" before "abc".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace ost
