/*
 * Turns a signed integer into text with its digits grouped by threes; one function builds the
 * text, the other only puts an empty text in place of zero.
 */
#include "common/numfmt.h"

namespace ost {

std::string FormatGroupedZero(std::int64_t value, const std::string& separator) {
    // Work on the magnitude as unsigned so the most negative value survives.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * separator.size() + 1);
    if (value < 0) out += '-';
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: 1234567 breaks before
        // the 2 and the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::string FormatGrouped(std::int64_t value, const std::string& separator) {
    return value == 0 ? std::string() : FormatGroupedZero(value, separator);
}

}  // namespace ost
