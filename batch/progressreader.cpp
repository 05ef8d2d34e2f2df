#include "batch/progressreader.h"

#include <thread>

#include "batch/listpolicy.h"
#include "common/platform.h"
#include "common/text.h"
#include "wine/prefix.h"
#ifdef _WIN32
#include "common/dialogreader.h"
#endif

namespace ost {

namespace {

constexpr int kGiveUpAfter = 3;  // helpers in a row that gave no reading

#ifdef _WIN32
std::vector<TJobProgress> ReadHere() {
    std::vector<TJobProgress> readings;
    for (sys::StatusDialog& d : sys::ReadStatusDialogs()) {
        TDialogTexts t;
        t.pid = d.pid;
        t.title = std::move(d.title);
        t.fields = std::move(d.fields);
        t.bar = d.bar;
        readings.push_back(ParseProgress(t));
    }
    return readings;
}
#endif

std::vector<TJobProgress> Parsed(const std::vector<TDialogTexts>& dialogs) {
    std::vector<TJobProgress> readings;
    readings.reserve(dialogs.size());
    for (const TDialogTexts& d : dialogs) readings.push_back(ParseProgress(d));
    return readings;
}

// A path's last part, whichever system's separators it has.
std::string_view LastPart(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

TProgressReader::TProgressReader(const TWineSetup& setup, int everyMs) : everyMs_(everyMs) {
#ifndef _WIN32
    wineMode_ = setup.WineMode() && setup.Prefix() != nullptr;
    if (wineMode_) {
        helper_ = sys::ProgramFolder() + sys::kPathSeparator + "ostrevin-progress.exe";
        wine_ = sys::FindOnPath("wine");
        prefix_ = setup.Prefix()->Folder();
    }
#else
    (void)setup;
#endif
}

TProgressReader::~TProgressReader() {
    EndHelper();
}

void TProgressReader::EndHelper() {
    if (!process_) return;
    process_->Kill();
    process_->Wait(5000);
    process_.reset();
    buffer_.clear();
}

bool TProgressReader::Available() const {
#ifdef _WIN32
    return true;
#else
    return wineMode_ && !wine_.empty() && failures_ < kGiveUpAfter && sys::IsRegularFile(helper_);
#endif
}

std::optional<std::vector<TJobProgress>> TProgressReader::Next(const std::function<bool()>& keepWaiting) {
    if (!Available()) return std::nullopt;
#ifdef _WIN32
    const auto due = last_ + std::chrono::milliseconds(everyMs_);
    while (std::chrono::steady_clock::now() < due) {
        if (keepWaiting && !keepWaiting()) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            due - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
    }
    last_ = std::chrono::steady_clock::now();
    return ReadHere();
#else
    if (!process_) {
        sys::ProcessSpec launch;
        launch.program = wine_;
        launch.arguments = {helper_, std::to_string(everyMs_)};
        launch.environment = {{"WINEPREFIX", prefix_}, {"WINEDEBUG", "-all"}};
        launch.pipes = true;
        process_ = std::make_unique<sys::Process>();
        std::string why;
        if (sys::StartProcess(launch, *process_, why) != 0) {
            process_.reset();
            ++failures_;
            return std::nullopt;
        }
        process_->CloseInput();
        // Wine may take a while to start a program when its server is new.
        last_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    }
    const auto until = std::max(last_, std::chrono::steady_clock::now()) + std::chrono::milliseconds(3 * everyMs_);
    std::vector<TDialogTexts> dialogs;
    for (;;) {
        bool taken = false;
        // Only the newest of the readings that came meanwhile counts.
        while (TakeReading(buffer_, dialogs)) taken = true;
        if (taken) {
            failures_ = 0;
            last_ = std::chrono::steady_clock::now();
            return Parsed(dialogs);
        }
        bool ended = false;
        if (!process_->ReadSome(buffer_, 100, ended)) {
            if (ended || std::chrono::steady_clock::now() >= until) {
                EndHelper();
                ++failures_;
                return std::nullopt;
            }
            if (keepWaiting && !keepWaiting()) return std::nullopt;
        }
        // A helper that writes no end of a reading is as good as none.
        if (buffer_.size() > (1u << 20)) {
            EndHelper();
            ++failures_;
            return std::nullopt;
        }
    }
#endif
}

std::vector<TJobProgress> ReadProgressOnce(const TWineSetup& setup) {
#ifdef _WIN32
    (void)setup;
    return ReadHere();
#else
    if (!setup.WineMode() || setup.Prefix() == nullptr) return {};
    const std::string helper = sys::ProgramFolder() + sys::kPathSeparator + "ostrevin-progress.exe";
    const std::string wine = sys::FindOnPath("wine");
    if (wine.empty() || !sys::IsRegularFile(helper)) return {};
    sys::ProcessSpec launch;
    launch.program = wine;
    launch.arguments = {helper};
    launch.environment = {{"WINEPREFIX", setup.Prefix()->Folder()}, {"WINEDEBUG", "-all"}};
    launch.pipes = true;
    sys::Process process;
    std::string why;
    if (sys::StartProcess(launch, process, why) != 0) return {};
    process.CloseInput();
    std::string buffer;
    std::vector<TDialogTexts> dialogs;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ended = false;
    while (!TakeReading(buffer, dialogs)) {
        if ((!process.ReadSome(buffer, 100, ended) && ended) || std::chrono::steady_clock::now() >= until) {
            process.Kill();
            process.Wait(5000);
            return {};
        }
    }
    if (!process.Wait(5000)) {
        process.Kill();
        process.Wait(5000);
    }
    return Parsed(dialogs);
#endif
}

std::unordered_map<std::uint32_t, TJobProgress> ByProcess(std::vector<TJobProgress> readings) {
    std::unordered_map<std::uint32_t, TJobProgress> by;
    for (TJobProgress& p : readings)
        if (p.pid != 0) by.insert_or_assign(p.pid, std::move(p));
    return by;
}

const TJobProgress* ProgressOf(const std::unordered_map<std::uint32_t, TJobProgress>& readings, std::uint32_t process,
                               const std::string& input) {
    if (process == 0) return nullptr;
    const auto it = readings.find(process);
    if (it == readings.end()) return nullptr;
    const std::string_view title = it->second.title;
    const std::size_t open = title.find(" - ["), close = title.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 4) return nullptr;
    if (!SameNoCase(LastPart(title.substr(open + 4, close - open - 4)), LastPart(input))) return nullptr;
    return &it->second;
}

std::string ProgressLine(const std::vector<JobRecord>& jobs,
                         const std::unordered_map<std::uint32_t, TJobProgress>& readings) {
    std::string line;
    for (const JobRecord& job : jobs) {
        if (job.state != JobState::InProgress || (!job.runner.empty() && !IsLocalMachine(job.runner))) continue;
        const TJobProgress* progress = ProgressOf(readings, job.RunnerProcess(), job.input);
        const std::string how = progress ? ProgressText(*progress) : std::string();
        if (how.empty()) continue;
        if (!line.empty()) line += "; ";
        line += std::string(LastPart(job.input)) + ": " + how;
    }
    return line;
}

}  // namespace ost
