#pragma once

namespace ost {

inline constexpr const char* kAppTitle = "Ostrevin";
inline constexpr const char* kAuthor = "the Ostrevin developers";
// Written into every job list header and shown by "About".
inline constexpr const char* kHomePage = "https://ostrevin.org/";
inline constexpr const char* kVersion = "1.0";

// What the settings hold before anything was stored.
inline constexpr const char* kInitialSource = "c:\\programmi\\virtualdub\\virtualdub.vcf";
inline constexpr const char* kInitialJobList = "c:\\program files\\virtualdub\\virtualdub.jobs";
// The files a folder gives when no other mask was chosen.
inline constexpr const char* kDefaultVideoMask = "*.avi;*.mkv;*.mp4;*.mov;*.m4v;*.webm;*.mpg;*.wmv";
inline constexpr const char* kInitialVirtualDub = "c:\\program files\\virtualdub\\virtualdub.exe";

}  // namespace ost
