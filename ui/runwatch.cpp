#include "ui/runwatch.h"

#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <tuple>

#include "batch/outputs.h"
#include "batch/sharedrun.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "qt/text.h"

namespace ost {

// One reading of the list, made on the reader's thread and handed over whole.
struct TRunWatch::Reading {
    std::string path;
    TRunTrack track;
    bool indexed = false;  // the files' index is made already
    bool force = false;    // read even when the list looks unchanged
    sys::Stamp seen;       // the stamp the last reading was taken at
    TRunReading run;
    // Results.
    std::shared_ptr<const std::unordered_map<std::string_view, std::size_t>> index;  // when the files are new
    bool unchanged = false;  // the list is as it was: nothing read
    sys::Stamp stamp;
};

struct TRunWatch::Link {
    std::mutex mutex;
    std::condition_variable ended;
    TRunWatch* watch = nullptr;
    bool busy = false;
};

TRunWatch::TRunWatch(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    link_->watch = this;
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { StartReading(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { StartReading(); });
    poll_ = new QTimer(this);
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, &TRunWatch::Poll);
}

TRunWatch::~TRunWatch() {
    {
        std::unique_lock lock(link_->mutex);
        link_->watch = nullptr;
        // A reading held by a disk that does not answer is left to end on its own.
        link_->ended.wait_for(lock, std::chrono::seconds(1), [this] { return !link_->busy; });
    }
    if (reader_.joinable()) {
        std::lock_guard lock(link_->mutex);
        if (link_->busy)
            reader_.detach();
        else
            reader_.join();
    }
}

void TRunWatch::SetPollInterval(int ms) {
    poll_->setInterval(ms);
}

void TRunWatch::Track(const std::string& jobList, std::vector<std::string> files, int passes,
                      std::vector<std::uint64_t> ids, std::string outputFolder, bool keepLastOnly,
                      std::vector<std::string> skipped) {
    jobList_ = jobList;
    // The files are indexed, and the old ones freed, on the reading's thread: a hundred thousand
    // of them take a while.
    garbage_ = std::make_shared<std::tuple<TRunTrack, decltype(indexOf_), TRunReading>>(
        std::move(track_), std::move(indexOf_), std::move(last_));
    track_ = TRunTrack{};
    track_.files = std::make_shared<const std::vector<std::string>>(std::move(files));
    track_.passes = passes;
    track_.ids = ids.empty() ? nullptr : std::make_shared<const std::vector<std::uint64_t>>(std::move(ids));
    track_.outputFolder = std::move(outputFolder);
    track_.keepLastOnly = keepLastOnly;
    indexOf_.reset();
    last_ = TRunReading{};
    lengths_ = std::make_shared<TLengthCache>();
    progress_.clear();
    saidFailed_.clear();
    skipped_ = std::unordered_set<std::string>(std::make_move_iterator(skipped.begin()),
                                               std::make_move_iterator(skipped.end()));
    stamp_ = sys::Stamp{};
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    watcher_->addPath(qt::Q(jobList_));
    poll_->start();
    StartReading();
    emit statusChanged();
}

bool TRunWatch::Append(const std::string& jobList, const std::vector<std::string>& files, int passes,
                       const std::vector<std::uint64_t>& ids) {
    if (jobList != jobList_ || !track_.files || !track_.ids || track_.passes != passes ||
        ids.size() != files.size() * static_cast<std::size_t>(passes))
        return false;
    auto allFiles = std::make_shared<std::vector<std::string>>(*track_.files);
    allFiles->insert(allFiles->end(), files.begin(), files.end());
    auto allIds = std::make_shared<std::vector<std::uint64_t>>(*track_.ids);
    allIds->insert(allIds->end(), ids.begin(), ids.end());
    // The old files' places stay, so what the readings carry per file still holds; the index is
    // made again on the reading's thread.
    garbage_ = std::make_shared<std::tuple<decltype(track_.files), decltype(indexOf_)>>(std::move(track_.files),
                                                                                        std::move(indexOf_));
    track_.files = std::move(allFiles);
    track_.ids = std::move(allIds);
    indexOf_.reset();
    // Read again even when the list is as last read: that reading knew the old files only.
    stamp_ = sys::Stamp{};
    StartReading();
    return true;
}

void TRunWatch::TrackStored(const std::string& jobList, std::function<std::string(const std::string&)> toProgram) {
    Track(jobList, {}, 0);
    if (toProgram) {
        // Each input is named once: under Wine a name may be found through the prefix's drives
        // on the disk, and the list is read again at every change while VirtualDub works it. The
        // readings run one at a time, so the names they share need no lock.
        auto known = std::make_shared<std::unordered_map<std::string, std::string>>();
        track_.toProgram = [known, toProgram = std::move(toProgram)](const std::string& name) {
            const auto it = known->find(name);
            return it != known->end() ? it->second : known->emplace(name, toProgram(name)).first->second;
        };
    }
    StartReading();
}

void TRunWatch::Started(std::shared_ptr<sys::Process> process) {
    keeper_.reset();
    process_ = std::move(process);
    wasRunning_ = true;
    started_ = std::chrono::steady_clock::now();
    runBegan_ = FileTimeNow();
    poll_->start();
    StartReading();
}

void TRunWatch::Started(std::shared_ptr<TInstanceKeeper> keeper) {
    keeper_ = std::move(keeper);
    process_.reset();
    wasRunning_ = true;
    started_ = std::chrono::steady_clock::now();
    runBegan_ = FileTimeNow();
    poll_->start();
    StartReading();
}

bool TRunWatch::Running() const {
    if (keeper_) return !keeper_->Ended();
    return process_ && process_->Running();
}

TTimeLeftIn TRunWatch::TimeLeftIn() const {
    TTimeLeftIn in;
    in.runBegan = runBegan_;
    in.lengths = lengths_;
    in.progress = progress_;
    // The instances of ours that run now; the jobs other machines run count beside them.
    if (keeper_) in.instances = std::max<int>(1, static_cast<int>(keeper_->Processes().size()));
    return in;
}

void TRunWatch::Refresh() {
    StartReading();
}

void TRunWatch::Poll() {
    if (jobList_.empty()) return;
    if (wasRunning_ && !Running()) {
        wasRunning_ = false;
        endPending_ = true;
    }
    // Whether the list changed is asked on the reading's thread: a stat may wait on the disk.
    StartReading();
}

void TRunWatch::StartReading() {
    if (jobList_.empty()) return;
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    again_ = false;
    if (reader_.joinable()) reader_.join();
    auto r = std::make_shared<Reading>();
    r->path = jobList_;
    r->track = track_;
    r->indexed = indexOf_ != nullptr;
    r->force = wasRunning_ || endPending_ || !last_.whole;
    r->seen = stamp_;
    r->run.running = Running();
    r->run.localRuns = keeper_ ? keeper_->LocalRuns() : r->run.running;
    r->run.stopping = keeper_ && keeper_->Stopping();
    r->run.runningHere = last_.runningHere;
    r->run.warned = last_.warned;
    r->run.outputChecked = last_.outputChecked;
    r->run.outputBytes = last_.outputBytes;
    r->run.intermediatesGone = last_.intermediatesGone;
    r->run.seenQueued = last_.seenQueued;
    r->run.stoppedOff = last_.stoppedOff;
    r->run.timeLeft = TimeLeftIn();
    {
        std::lock_guard lock(link_->mutex);
        link_->busy = true;
    }
    reader_ = std::thread([r, link = link_, garbage = std::move(garbage_)]() mutable {
        garbage.reset();
        if (!r->indexed && r->track.files) {
            auto index = std::make_shared<std::unordered_map<std::string_view, std::size_t>>();
            index->reserve(r->track.files->size());
            for (std::size_t i = 0; i < r->track.files->size(); ++i) index->emplace((*r->track.files)[i], i);
            r->index = std::move(index);
        }
        r->stamp = sys::StampOf(r->path);
        if (!r->force && r->stamp == r->seen) {
            r->unchanged = true;
        } else {
            std::string bytes;
            try {
                bytes = ReadFileBytes(r->path);
            } catch (const std::exception&) {
                bytes.clear();  // away or held: read again at the next change or poll
            }
            // Only what was read between two equal stamps is one write.
            if (!(sys::StampOf(r->path) == r->stamp)) bytes.clear();
            ReadRun(bytes, r->track, r->run);
        }
        std::lock_guard lock(link->mutex);
        link->busy = false;
        link->ended.notify_all();
        if (TRunWatch* watch = link->watch)
            QMetaObject::invokeMethod(
                watch, [watch, r] { watch->Apply(r); }, Qt::QueuedConnection);
    });
}

void TRunWatch::Apply(std::shared_ptr<Reading> r) {
    reading_ = false;
    if (reader_.joinable()) reader_.join();
    // Files deleted are said even by a reading of a list no longer tracked: they are gone.
    for (const std::string& line : r->run.deletedLines) emit logLine(qt::Q(line));
    const bool current = r->track.files == track_.files;
    if (current && r->index && !indexOf_) indexOf_ = std::move(r->index);
    if (current && !r->unchanged) {
        if (r->run.whole) {
            stamp_ = r->stamp;
            // What is replaced goes to the next reading's thread to be freed.
            auto old = std::make_shared<TRunReading>(std::move(last_));
            garbage_ = garbage_
                           ? std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(garbage_, old)
                           : std::shared_ptr<void>(old);
            last_ = std::move(r->run);
            // Every failure's whole message goes to the Log once, with its file: the cell has room
            // for its start only.
            if (track_.files && last_.statuses.size() == track_.files->size()) {
                saidFailed_.resize(last_.statuses.size(), 0);
                for (std::size_t f = 0; f < last_.statuses.size(); ++f) {
                    const FileStatus& st = last_.statuses[f];
                    const bool failed = st.kind == FileStatus::Error || st.kind == FileStatus::Aborted ||
                                        st.kind == FileStatus::Interrupted;
                    if (failed && !saidFailed_[f]) emit logLine(qt::Q("\"" + (*track_.files)[f] + "\": " + st.text));
                    saidFailed_[f] = failed;
                }
            }
            estimate_ = last_.running && last_.secondsLeft >= 0
                            ? QStringLiteral("about %1 left").arg(qt::Q(ClockText(last_.secondsLeft)))
                            : QString();
            emit statusChanged();
        } else {
            stamp_ = sys::Stamp{};  // a write under way: the next poll reads again
        }
        if (r->run.whole) tornSaid_.clear();
        if (r->run.torn) {
            const std::string message = TornListError(jobList_, *r->run.torn).what();
            if (message != tornSaid_) {
                tornSaid_ = message;
                emit listTorn(qt::Q(message));
            }
        }
        // A watcher loses a file that was replaced; and Wine or a network folder may not tell at
        // all, which the poll covers.
        if (r->stamp.exists && !watcher_->files().contains(qt::Q(jobList_))) watcher_->addPath(qt::Q(jobList_));
    }
    if (again_) {
        StartReading();
        return;
    }
    // The end is said with the list's last whole reading; a keeping that failed, or a list that
    // stays unreadable, is said all the same, so that its failure reaches the user.
    if (endPending_ && current && !r->unchanged) {
        const bool failed = keeper_ && !keeper_->Failure().empty();
        if (r->run.whole || failed || ++endTries_ >= 5) {
            endPending_ = false;
            endTries_ = 0;
            emit runEnded();
        }
    }
}

QString TRunWatch::StatusOf(const std::string& path) const {
    if (track_.passes <= 0) {
        const auto it = last_.byInput.find(path);
        return it == last_.byInput.end() ? QString() : qt::Q(it->second.text);
    }
    if (skipped_.count(path) > 0) return QStringLiteral("Done earlier: its output exists");
    if (!indexOf_) return {};
    auto it = indexOf_->find(path);
    if (it == indexOf_->end() || it->second >= last_.statuses.size()) return {};
    return qt::Q(last_.statuses[it->second].text);
}

std::vector<std::size_t> TRunWatch::JobsToRetry() const {
    return ost::JobsToRetry(track_, last_);
}

std::vector<std::size_t> TRunWatch::JobsToRetryOf(const std::string& path) const {
    std::vector<std::size_t> jobs;
    if (!indexOf_ || track_.passes <= 0) return jobs;
    const auto it = indexOf_->find(path);
    if (it == indexOf_->end()) return jobs;
    const auto passes = static_cast<std::size_t>(track_.passes), first = it->second * passes;
    std::unordered_set<std::size_t> mine;
    for (std::size_t at = first; at < first + passes; ++at) {
        if (!track_.ids)
            mine.insert(at);
        else if (at < last_.jobIndex.size() && last_.jobIndex[at] >= 0)
            mine.insert(static_cast<std::size_t>(last_.jobIndex[at]));
    }
    for (const std::size_t j : ost::JobsToRetry(track_, last_))
        if (mine.count(j) > 0) jobs.push_back(j);
    return jobs;
}

std::vector<std::uint64_t> TRunWatch::IdsOf(const std::string& path) const {
    if (!indexOf_ || !track_.ids || track_.passes <= 0) return {};
    const auto it = indexOf_->find(path);
    if (it == indexOf_->end()) return {};
    const auto passes = static_cast<std::size_t>(track_.passes), first = it->second * passes;
    if (first + passes > track_.ids->size()) return {};
    return {track_.ids->begin() + static_cast<std::ptrdiff_t>(first),
            track_.ids->begin() + static_cast<std::ptrdiff_t>(first + passes)};
}

std::unordered_set<std::uint64_t> TRunWatch::Warned() const {
    std::unordered_set<std::uint64_t> ids;
    for (const auto& [id, warned] : last_.warned)
        if (warned) ids.insert(id);
    return ids;
}

QString TRunWatch::Summary() const {
    if (jobList_.empty()) return {};
    QString text = qt::Q(RunCounts(track_, last_));
    if (last_.bytesWritten > 0) text += QStringLiteral(", %1 written").arg(qt::Q(BytesText(last_.bytesWritten)));
    if (Running()) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
        text += QStringLiteral(" \u2013 %1 elapsed").arg(qt::Q(ClockText(seconds)));
        if (keeper_ && keeper_->Held() == TInstanceKeeper::Hold::Paused)
            text += QStringLiteral(" \u2013 Paused");
        else if (keeper_ && keeper_->Held() == TInstanceKeeper::Hold::StopAfter && !keeper_->Stopping())
            text += QStringLiteral(" \u2013 Stopping after the running jobs");
        else if (!estimate_.isEmpty())
            text += QStringLiteral(", ") + estimate_;
    }
    return text;
}

}  // namespace ost
