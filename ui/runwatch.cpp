#include "ui/runwatch.h"

#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QTimer>
#include <tuple>
#include <unordered_set>

#include "common/paths.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"
#include "ui/sharedrun.h"
#include "ui/text.h"

namespace ost {

namespace {

QString Clock(long long seconds) {
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

std::uint64_t StampKey(const sys::Stamp& st) {
    return st.exists ? (st.modified * 1000003u) ^ (st.size * 7919u) ^ st.inode : 0;
}

}  // namespace

// One reading of the list, made on the reader's thread and handed over whole.
struct TRunWatch::Reading {
    std::string path;
    std::shared_ptr<const std::vector<std::string>> files;
    int passes = 0;
    std::shared_ptr<const std::vector<std::uint64_t>> ids;
    bool running = false, localRuns = false, stopping = false;
    std::unordered_map<std::uint64_t, std::string> runningHere;  // kept up to date by the reading
    std::vector<long long> jobIndex;
    std::vector<char> outputChecked;
    // Results.
    std::shared_ptr<const std::unordered_map<std::string_view, std::size_t>> index;  // when the files are new
    bool whole = false;
    std::vector<JobRecord> jobs;
    std::vector<FileStatus> statuses;
    int done = 0, failed = 0, waiting = 0, runningCount = 0;
    long long secondsLeft = -1;
};

TRunWatch::TRunWatch(QObject* parent) : QObject(parent) {
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { StartReading(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { StartReading(); });
    poll_ = new QTimer(this);
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, &TRunWatch::Poll);
}

TRunWatch::~TRunWatch() {
    if (reader_.joinable()) reader_.join();
}

void TRunWatch::SetPollInterval(int ms) {
    poll_->setInterval(ms);
}

void TRunWatch::Track(const std::string& jobList, std::vector<std::string> files, int passes,
                      std::vector<std::uint64_t> ids) {
    jobList_ = jobList;
    ids_ = ids.empty() ? nullptr : std::make_shared<const std::vector<std::uint64_t>>(std::move(ids));
    jobIndex_.clear();
    // The files are indexed on the reading's thread: a hundred thousand of them take a while.
    garbage_ = std::make_shared<
        std::tuple<decltype(files_), decltype(indexOf_), std::vector<FileStatus>, std::vector<JobRecord>>>(
        std::move(files_), std::move(indexOf_), std::move(statuses_), std::move(jobs_));
    files_ = std::make_shared<const std::vector<std::string>>(std::move(files));
    indexOf_.reset();
    statuses_.clear();
    jobs_.clear();
    passes_ = passes;
    known_ = true;
    outputChecked_.clear();
    stamp_ = 0;
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    watcher_->addPath(qt::Q(jobList_));
    poll_->start();
    StartReading();
    emit statusChanged();
}

void TRunWatch::TrackStored(const std::string& jobList) {
    Track(jobList, {}, 0);
    known_ = false;
}

void TRunWatch::Started(std::int64_t pid) {
    keeper_.reset();
    pid_ = pid;
    wasRunning_ = true;
    started_ = std::chrono::steady_clock::now();
    poll_->start();
    StartReading();
}

void TRunWatch::Started(std::shared_ptr<TInstanceKeeper> keeper) {
    keeper_ = std::move(keeper);
    pid_ = 0;
    wasRunning_ = true;
    started_ = std::chrono::steady_clock::now();
    poll_->start();
    StartReading();
}

bool TRunWatch::Running() const {
    if (keeper_) return !keeper_->Ended();
    return pid_ > 0 && sys::ProcessRuns(pid_);
}

void TRunWatch::Refresh() {
    StartReading();
}

void TRunWatch::Poll() {
    if (jobList_.empty()) return;
    if (wasRunning_ && !Running()) {
        wasRunning_ = false;
        endPending_ = true;
        StartReading();
        return;
    }
    // A watcher loses a file that was replaced; and Wine or a network folder may not tell at all.
    if (!watcher_->files().contains(qt::Q(jobList_))) watcher_->addPath(qt::Q(jobList_));
    if (StampKey(sys::StampOf(jobList_)) != stamp_ || wasRunning_) StartReading();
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
    r->files = files_;
    r->passes = known_ ? passes_ : 0;
    r->running = Running();
    r->localRuns = keeper_ ? keeper_->LocalRuns() : r->running;
    r->stopping = keeper_ && keeper_->Stopping();
    if (ids_) r->runningHere = runningHere_;
    r->ids = ids_;
    r->outputChecked = outputChecked_;
    stamp_ = StampKey(sys::StampOf(jobList_));
    const bool indexed = indexOf_ != nullptr;
    reader_ = std::thread([this, r, indexed, garbage = std::move(garbage_)]() mutable {
        garbage.reset();
        if (!indexed) {
            auto index = std::make_shared<std::unordered_map<std::string_view, std::size_t>>();
            index->reserve(r->files->size());
            for (std::size_t i = 0; i < r->files->size(); ++i) index->emplace((*r->files)[i], i);
            r->index = std::move(index);
        }
        std::string bytes;
        try {
            bytes = ReadFileBytes(r->path);
        } catch (const std::exception&) {
            bytes.clear();  // away or held: read again at the next change or poll
        }
        if (auto jobs = ReadJobStates(bytes)) {
            r->whole = true;
            r->jobs = std::move(*jobs);
            const int p = r->passes;
            auto count = [&](FileStatus::Kind kind) {
                switch (kind) {
                    case FileStatus::Done:
                    case FileStatus::DoneWarnings: ++r->done; break;
                    case FileStatus::Error:
                    case FileStatus::Aborted:
                    case FileStatus::Interrupted: ++r->failed; break;
                    case FileStatus::Running: ++r->runningCount; break;
                    case FileStatus::Waiting:
                    case FileStatus::Postponed: ++r->waiting; break;
                    case FileStatus::None: break;
                }
            };
            if (p > 0 && r->ids) {
                // A shared list: each job found by id; a later pass held back until the pass
                // before it is done is waiting as far as anyone can tell.
                const std::vector<long long> before = PassesBefore(r->jobs);
                std::unordered_map<std::uint64_t, std::size_t> byId;
                byId.reserve(r->jobs.size());
                std::unordered_set<std::uint64_t> died;
                for (std::size_t j = 0; j < r->jobs.size(); ++j) {
                    JobRecord& job = r->jobs[j];
                    byId.emplace(job.id, j);
                    if (job.state == JobState::Postponed && before[j] >= 0) job.state = JobState::Waiting;
                    if (job.state == JobState::InProgress && IsLocalMachine(job.runner)) {
                        r->runningHere[job.id] = job.runner;
                    } else if (const auto seen = r->runningHere.find(job.id);
                               seen != r->runningHere.end() && job.state == JobState::Aborted && !r->stopping) {
                        job.state = JobState::InProgress;
                        job.runner = seen->second;
                        died.insert(job.id);
                    }
                }
                const bool localRuns = r->localRuns;
                const auto running = [localRuns, &died](const JobRecord& job) {
                    if (died.count(job.id) > 0) return false;
                    return IsLocalMachine(job.runner) ? localRuns : true;  // another machine's: not ours to judge
                };
                const std::vector<std::uint64_t>& ids = *r->ids;
                r->jobIndex.assign(ids.size(), -1);
                r->statuses.reserve(r->files->size());
                std::vector<const JobRecord*> mine(static_cast<std::size_t>(p));
                for (std::size_t f = 0; f < r->files->size(); ++f) {
                    const std::string& file = (*r->files)[f];
                    for (int k = 0; k < p; ++k) {
                        const std::size_t at = f * static_cast<std::size_t>(p) + static_cast<std::size_t>(k);
                        const auto it = at < ids.size() ? byId.find(ids[at]) : byId.end();
                        mine[static_cast<std::size_t>(k)] = it == byId.end() ? nullptr : &r->jobs[it->second];
                        if (it != byId.end()) r->jobIndex[at] = static_cast<long long>(it->second);
                    }
                    auto outputOk = [&](int k) {
                        std::string output;
                        for (int i = 0; i <= k; ++i) output = PassOutputPath(file, output, i);
                        const sys::Stamp st = sys::StampOf(output);
                        return st.exists && st.size > 0;
                    };
                    FileStatus status = StatusOfPasses(mine, running, outputOk);
                    if (status.kind != FileStatus::None && status.kind != FileStatus::Waiting &&
                        status.kind != FileStatus::Postponed) {
                        const JobRecord* last = mine[static_cast<std::size_t>(std::max(status.pass, 1) - 1)];
                        if (last && !last->runner.empty()) status.text += " (" + last->runner + ")";
                    }
                    r->statuses.push_back(std::move(status));
                    count(r->statuses.back().kind);
                }
            } else if (p > 0) {
                r->outputChecked.resize(r->jobs.size(), 0);
                r->statuses.reserve(r->files->size());
                for (std::size_t f = 0; f < r->files->size(); ++f) {
                    const std::string& file = (*r->files)[f];
                    const std::size_t first = f * static_cast<std::size_t>(p);
                    auto outputOk = [&](int k) {
                        const std::size_t job = first + static_cast<std::size_t>(k);
                        if (job < r->outputChecked.size() && r->outputChecked[job]) return true;
                        std::string output;
                        for (int i = 0; i <= k; ++i) output = PassOutputPath(file, output, i);
                        const sys::Stamp st = sys::StampOf(output);
                        const bool ok = st.exists && st.size > 0;
                        if (ok && job < r->outputChecked.size()) r->outputChecked[job] = 1;
                        return ok;
                    };
                    r->statuses.push_back(StatusOfFile(r->jobs, first, p, r->running, outputOk));
                    count(r->statuses.back().kind);
                }
            } else {
                // The files are not known: the jobs are counted one by one.
                for (std::size_t j = 0; j < r->jobs.size(); ++j)
                    count(StatusOfFile(r->jobs, j, 1, r->running, {}).kind);
            }
            // The time left, from the jobs that finished: their mean time for each one to come.
            std::uint64_t spent = 0;
            long long finished = 0, left = 0;
            for (const auto& job : r->jobs) {
                if ((job.state == JobState::Done || job.state == JobState::Error) && job.end > job.start && job.start) {
                    spent += job.end - job.start;
                    ++finished;
                }
                if (job.state == JobState::Waiting || job.state == JobState::InProgress) ++left;
            }
            if (finished > 0) r->secondsLeft = static_cast<long long>(spent / finished / 10000000u) * left;
        }
        QMetaObject::invokeMethod(
            this, [this, r] { Apply(r); }, Qt::QueuedConnection);
    });
}

void TRunWatch::Apply(std::shared_ptr<Reading> r) {
    reading_ = false;
    if (reader_.joinable()) reader_.join();
    if (r->files == files_ && r->index && !indexOf_) indexOf_ = std::move(r->index);
    if (r->files == files_ && r->whole) {
        // The lists replaced go to the next reading's thread to be freed.
        auto old = std::make_shared<std::pair<std::vector<JobRecord>, std::vector<FileStatus>>>();
        std::swap(old->first, jobs_);
        jobs_ = std::move(r->jobs);
        if (known_) {
            std::swap(old->second, statuses_);
            statuses_ = std::move(r->statuses);
        }
        garbage_ = garbage_ ? std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(garbage_, old)
                            : std::shared_ptr<void>(old);
        outputChecked_ = std::move(r->outputChecked);
        jobIndex_ = std::move(r->jobIndex);
        if (ids_) runningHere_ = std::move(r->runningHere);
        done_ = r->done, failed_ = r->failed, waiting_ = r->waiting, running_ = r->runningCount;
        estimate_ =
            r->running && r->secondsLeft >= 0 ? QStringLiteral("about %1 left").arg(Clock(r->secondsLeft)) : QString();
        emit statusChanged();
    } else if (!r->whole) {
        stamp_ = 0;  // a torn write: the next poll reads again
    }
    if (again_) {
        StartReading();
        return;
    }
    if (endPending_ && r->whole) {
        endPending_ = false;
        emit runEnded();
    }
}

QString TRunWatch::StatusOf(const std::string& path) const {
    if (!indexOf_) return {};
    auto it = indexOf_->find(path);
    if (it == indexOf_->end() || it->second >= statuses_.size()) return {};
    return qt::Q(statuses_[it->second].text);
}

std::vector<std::size_t> TRunWatch::JobsToRetry() const {
    std::vector<std::size_t> jobs;
    if (!known_) {
        for (std::size_t j = 0; j < jobs_.size(); ++j) {
            const JobState s = jobs_[j].state;
            if (s == JobState::Error || s == JobState::Aborted || s == JobState::Aborting ||
                s == JobState::InProgress || s == JobState::Starting)
                jobs.push_back(j);
        }
        return jobs;
    }
    for (std::size_t f = 0; f < statuses_.size(); ++f) {
        const FileStatus& st = statuses_[f];
        if (st.kind != FileStatus::Error && st.kind != FileStatus::Aborted && st.kind != FileStatus::Interrupted)
            continue;
        for (int k = st.pass - 1; k < passes_; ++k) {
            const std::size_t at = f * static_cast<std::size_t>(passes_) + static_cast<std::size_t>(k);
            if (!ids_) {
                jobs.push_back(at);
            } else if (at < jobIndex_.size() && jobIndex_[at] >= 0) {
                jobs.push_back(static_cast<std::size_t>(jobIndex_[at]));
            }
        }
    }
    return jobs;
}

QString TRunWatch::Summary() const {
    if (jobList_.empty()) return {};
    QString text = QStringLiteral("%1 done, %2 failed, %3 waiting").arg(done_).arg(failed_).arg(waiting_);
    if (!known_) text = QStringLiteral("Jobs: ") + text;
    if (running_ > 0) text += QStringLiteral(", %1 running").arg(running_);
    if (Running()) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
        text += QStringLiteral(" \u2013 %1 elapsed").arg(Clock(seconds));
        if (!estimate_.isEmpty()) text += QStringLiteral(", ") + estimate_;
    }
    return text;
}

}  // namespace ost
