#pragma once
// Watches the job list the window wrote while VirtualDub works it: re-reads it on a thread of its
// own when it changes (a file-system watcher, and a poll each second, since Wine and network
// folders may not notify), believes only whole writes, and keeps each written file's status and
// the run's summary.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "batch/runreading.h"
#include "batch/timeleft.h"
#include "common/platform.h"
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
    // machine that ran each file's last pass is named. The outputs are in `outputFolder` ("":
    // beside the files); with `keepLastOnly` a finished file's intermediate outputs are deleted.
    // `skipped`: files left out of the list because their result is there, said so in their rows.
    void Track(const std::string& jobList, std::vector<std::string> files, int passes,
               std::vector<std::uint64_t> ids = {}, std::string outputFolder = {}, bool keepLastOnly = false,
               std::vector<std::string> skipped = {});
    // Files whose jobs (`ids`, `passes` a file) were added since to the shared list tracked: their
    // rows show their status too, and what was read of the others is kept. False, with nothing
    // changed, when the list tracked is not that list with files known of `passes` jobs.
    bool Append(const std::string& jobList, const std::vector<std::string>& files, int passes,
                const std::vector<std::uint64_t>& ids);
    // Whether a finished file's intermediate outputs are deleted, from now on.
    void SetKeepLastOnly(bool on) { track_.keepLastOnly = on; }
    // A job list found at start, whose files are not known: its jobs are counted alone, and each
    // row shows the last chain of its file, found by its input through `toProgram` (how this
    // program opens a file VirtualDub names so).
    void TrackStored(const std::string& jobList, std::function<std::string(const std::string&)> toProgram = {});
    // VirtualDub was started on the queue as `process`.
    void Started(std::shared_ptr<sys::Process> process);
    // Several instances were started on the shared list, and are kept by `keeper`.
    void Started(std::shared_ptr<TInstanceKeeper> keeper);
    const std::shared_ptr<TInstanceKeeper>& Keeper() const { return keeper_; }
    const std::vector<JobRecord>& Jobs() const { return last_.jobs; }
    bool Running() const;
    // Reads the list again now.
    void Refresh();
    // How far the running jobs are, as VirtualDub's dialogs last said, one reading per instance:
    // the time left is measured from them from the next reading on.
    void SetProgress(std::vector<TJobProgress> progress) { progress_ = std::move(progress); }

    // The "Status" text of the file at `path`; "" when no job list was written for it.
    QString StatusOf(const std::string& path) const;
    // The jobs to put back to Waiting for "Retry failed": those that failed, were aborted or
    // interrupted, and the later passes of their files.
    std::vector<std::size_t> JobsToRetry() const;
    // The same for the file at `path` alone, in a list whose files are known.
    std::vector<std::size_t> JobsToRetryOf(const std::string& path) const;
    // The ids of the jobs made for the file at `path`, in a shared list; none otherwise.
    std::vector<std::uint64_t> IdsOf(const std::string& path) const;
    const std::string& JobList() const { return jobList_; }
    // The ids of the jobs made for the files tracked, in a shared list; null otherwise.
    std::shared_ptr<const std::vector<std::uint64_t>> Ids() const { return track_.ids; }
    // "12 done, 1 failed, 3 waiting", the bytes written so far, with the time so far and an
    // estimate of the time left while VirtualDub runs.
    QString Summary() const;
    int Failed() const { return last_.failed; }
    // "12 done, 1 failed, 3 waiting", as the summary begins.
    std::string Counts() const { return RunCounts(track_, last_); }
    // The files (or jobs) that ended, done, failed or stopped, and all of them.
    int EndedCount() const { return last_.done + last_.failed + last_.stopped; }
    int TotalCount() const { return EndedCount() + last_.waiting + last_.runningCount; }
    // The jobs seen with warnings, which an instance that saves an older copy of a job drops.
    std::unordered_set<std::uint64_t> Warned() const;

    // For tests: how long to wait between polls.
    void SetPollInterval(int ms);

signals:
    void statusChanged();
    // VirtualDub has ended; the summary is final.
    void runEnded();
    // A line for the Log: intermediate outputs deleted.
    void logLine(const QString& line);
    // The list is torn, as `message` says; said once for each damage found.
    void listTorn(const QString& message);

private:
    struct Reading;
    void Poll();
    void StartReading();
    void Apply(std::shared_ptr<Reading> reading);
    // What the time left is made from, besides the list.
    TTimeLeftIn TimeLeftIn() const;

    std::string jobList_;
    TRunTrack track_;
    std::shared_ptr<const std::unordered_map<std::string_view, std::size_t>> indexOf_;
    std::shared_ptr<TInstanceKeeper> keeper_;
    // The last whole reading; its carried parts go into the next one.
    TRunReading last_;
    std::shared_ptr<sys::Process> process_;
    bool wasRunning_ = false;
    std::chrono::steady_clock::time_point started_{};
    std::uint64_t runBegan_ = 0;  // a Windows file time
    // The files' lengths read from their headers, read once for each list tracked; the readings
    // that fill it run one at a time.
    std::shared_ptr<TLengthCache> lengths_ = std::make_shared<TLengthCache>();
    std::vector<TJobProgress> progress_;
    QString estimate_;
    std::vector<char> saidFailed_;  // per file: its failure is in the Log
    std::unordered_set<std::string> skipped_;

    QFileSystemWatcher* watcher_;
    QTimer* poll_;
    // The reading under way runs on a thread of its own, which a list on a dead share may hold:
    // it reports through `link_`, which the watch cuts as it goes, and is left behind then.
    struct Link;
    std::shared_ptr<Link> link_;
    std::thread reader_;
    bool reading_ = false, again_ = false, endPending_ = false;
    int endTries_ = 0;  // readings since the end that were not whole
    sys::Stamp stamp_;  // of the list last read
    std::string tornSaid_;
    // What a reading replaced, freed on the next reading's thread, not on the window's.
    std::shared_ptr<void> garbage_;
};

}  // namespace ost
