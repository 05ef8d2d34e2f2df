#pragma once
// Watches the job list the window wrote while VirtualDub works it: re-reads it on a thread of its
// own when it changes (a file-system watcher, and a poll each second, since Wine and network
// folders may not notify), believes only whole writes, and keeps each written file's status and
// the run's summary.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "jobs/jobstatus.h"

class QFileSystemWatcher;
class QTimer;

namespace ost {

class TInstanceKeeper;

class TRunWatch : public QObject {
    Q_OBJECT
public:
    explicit TRunWatch(QObject* parent = nullptr);
    ~TRunWatch() override;

    // The job list at `jobList` was written for `files` (the program's paths, in order) with
    // `passes` jobs each.
    // In a shared list (`ids` given: each job's, file by file) the jobs are found by id, and the
    // machine that ran each file's last pass is named.
    void Track(const std::string& jobList, std::vector<std::string> files, int passes,
               std::vector<std::uint64_t> ids = {});
    // A job list found at start, whose files are not known: its jobs are counted alone.
    void TrackStored(const std::string& jobList);
    // VirtualDub was started on the queue as process `pid`.
    void Started(std::int64_t pid);
    // Several instances were started on the shared list, and are kept by `keeper`.
    void Started(std::shared_ptr<TInstanceKeeper> keeper);
    const std::shared_ptr<TInstanceKeeper>& Keeper() const { return keeper_; }
    const std::vector<JobRecord>& Jobs() const { return jobs_; }
    bool Running() const;
    // Reads the list again now.
    void Refresh();

    // The "Status" text of the file at `path`; "" when no job list was written for it.
    QString StatusOf(const std::string& path) const;
    // The jobs to put back to Waiting for "Retry failed": those that failed, were aborted or
    // interrupted, and the later passes of their files.
    std::vector<std::size_t> JobsToRetry() const;
    const std::string& JobList() const { return jobList_; }
    // "12 done, 1 failed, 3 waiting", with the time so far and an estimate of the time left
    // while VirtualDub runs.
    QString Summary() const;
    int Failed() const { return failed_; }

    // For tests: how long to wait between polls.
    void SetPollInterval(int ms);

signals:
    void statusChanged();
    // VirtualDub has ended; the summary is final.
    void runEnded();

private:
    struct Reading;
    void Poll();
    void StartReading();
    void Apply(std::shared_ptr<Reading> reading);

    std::string jobList_;
    std::shared_ptr<const std::vector<std::string>> files_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<const std::unordered_map<std::string_view, std::size_t>> indexOf_;
    int passes_ = 0;
    std::shared_ptr<const std::vector<std::uint64_t>> ids_;
    std::vector<long long> jobIndex_;  // shared lists: per file and pass, the job's index in jobs_, or -1
    std::shared_ptr<TInstanceKeeper> keeper_;
    // Shared lists: jobs seen in progress on this machine, with their runner. VirtualDub makes one
    // whose process died Aborted when it next loads the list; it was interrupted, not stopped.
    std::unordered_map<std::uint64_t, std::string> runningHere_;
    std::vector<FileStatus> statuses_;
    std::vector<JobRecord> jobs_;
    std::vector<char> outputChecked_;  // per job: a Done job's output was seen, not empty
    int done_ = 0, failed_ = 0, waiting_ = 0, running_ = 0;
    std::int64_t pid_ = 0;
    bool wasRunning_ = false;
    std::chrono::steady_clock::time_point started_{};
    QString estimate_;

    QFileSystemWatcher* watcher_;
    QTimer* poll_;
    std::thread reader_;
    bool reading_ = false, again_ = false, endPending_ = false, known_ = false;
    std::uint64_t stamp_ = 0;  // of the list last read
    // What a reading replaced, freed on the next reading's thread, not on the window's.
    std::shared_ptr<void> garbage_;
};

}  // namespace ost
