#pragma once
// The number patterns shown to the user, with the locale's thousands separator.

#include <cstdint>
#include <string>

namespace ost {

// "#,#": digits grouped by three; zero gives the empty text.
std::string FormatGrouped(std::int64_t value, const std::string& separator);
// "#,##0": as above, but zero gives "0".
std::string FormatGroupedZero(std::int64_t value, const std::string& separator);

}  // namespace ost
