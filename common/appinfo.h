#pragma once

namespace ost {

inline constexpr const char* kAppTitle = "Ostrevin";
inline constexpr const char* kAuthor = "the Ostrevin developers";
// Written into every job list header and shown by "About".
inline constexpr const char* kHomePage = "https://ostrevin.org/";

}  // namespace ost
