#pragma once
// How far a running job is, as VirtualDub's own status dialog says it. VirtualDub writes no
// progress to its list; while a job runs its dialog (hidden in job mode) holds the frames, times
// and speed. Read by the platform's window reader (natively on Windows, through a helper inside
// the prefix under Wine); parsed and shown here on any system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ost {

// One reading of one instance's status dialog. A field absent from the dialog (another tab is
// shown, or it says "N/A") is absent here, never zero.
struct TJobProgress {
    std::uint32_t pid = 0;  // the process that runs the job (low 32 bits of `$runner_id`)
    std::string title;      // the dialog's title: "VirtualDub Status - [name]"
    bool starting = false;  // frames say "Preloading..." or the times "N/A"
    std::optional<std::uint64_t> framesDone, framesTotal;   // video frames written, to write
    std::optional<long long> elapsedSeconds, totalSeconds;  // total is VirtualDub's estimate
    std::optional<double> fps;
    std::optional<int> bar;  // the dialog's progress bar, 0..8192
};

// The raw texts of one dialog as the reader took them: control id and text. Parsed by
// ParseProgress so the parsing is the same on every system.
struct TDialogTexts {
    std::uint32_t pid = 0;
    std::string title;
    std::vector<std::pair<int, std::string>> fields;  // 1000..1007
    std::optional<int> bar;
};

TJobProgress ParseProgress(const TDialogTexts& texts);

// Counted from the frames when both are known, else from the bar; none when neither is.
std::optional<int> ProgressPercent(const TJobProgress& progress);
// VirtualDub's total estimate less the time so far; none before it has one.
std::optional<long long> ProgressSecondsLeft(const TJobProgress& progress);
// "43%, 1,234 of 2,870 frames, 25 fps, 1:05 left" with what is known of it; "Starting" while
// VirtualDub has no figures yet; "" when the dialog said nothing of how far the job is.
std::string ProgressText(const TJobProgress& progress);

// The readings of every status dialog as one text, for a helper that reads them where this
// program cannot (under Wine): a line "dialog <pid> <title>", then "field <id> <text>" and
// "bar <position>" lines, for each dialog; "end" after the last. Texts are escaped ("\\", "\n",
// "\r") so that each stays on its line.
std::string ReadingText(const std::vector<TDialogTexts>& dialogs);
// Takes the first whole reading off the start of `buffer` into `dialogs`; false (and `buffer` as
// it was) while no reading has ended in it. Lines it does not know are passed over.
bool TakeReading(std::string& buffer, std::vector<TDialogTexts>& dialogs);

// "1:02:03" or "2:03".
std::string ClockText(long long seconds);

}  // namespace ost
