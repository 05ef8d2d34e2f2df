#pragma once
// Runs the file work of the video list's long operations (a drop, the codec removal, the sort,
// and the totals after them) on a worker thread, and hands the results to the list on the
// window's thread, in batches, with the same rules as the list's own operations. One operation
// runs at a time; drops that come meanwhile wait their turn in order.

#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/videolist.h"

namespace ost {

class TListRunner : public QObject {
    Q_OBJECT
public:
    TListRunner(TVideoList& list, const ILocale& locale, QObject* parent = nullptr);
    ~TListRunner() override;

    void AddFiles(std::vector<std::string> paths);
    // A drop as the file manager handed it over: its "text/uri-list" bytes, read on the worker.
    void AddUriList(std::string uriList);
    // Appends the files of `folder` matching `mask` (with `deep`, its subfolders' too), listed on
    // the worker in natural order.
    void AddFolder(std::string folder, std::string mask, bool deep);
    void RemoveByCodec(std::string codec);
    void SortAndRemoveDuplicates();
    // Other work of the window's, run the same way: `work` runs on the worker, reports how far it
    // got through its KeepGoing and returns false when that said stop; `done` runs on the
    // window's thread when it finished. The progress says "<verb> <what>: n of N" ("Writing
    // jobs: 10 of 40"), a stop "Stopped after <doing> n of N <what>".
    void RunTask(QString verb, QString doing, QString what, std::size_t total,
                 std::function<bool(const ost::KeepGoing&)> work, std::function<void()> done = {});
    // Stops the running operation and drops those waiting; what was done stays.
    void Stop();
    // As Stop, and nothing more is reported: the window is closing.
    void Shutdown();

    bool Busy() const { return busy_; }
    // The work's size, once the work knows it; for the progress. Any thread.
    void SetTotal(std::size_t total) { total_ = total; }
    bool StopAsked() const { return stop_.load(); }
    // Called on the worker thread before each file; tests make the file system slow with it.
    void SetFileHook(std::function<void(std::size_t done)> hook) { fileHook_ = std::move(hook); }
    // Files read so far and to read in the current step.
    std::size_t Done() const { return done_.load(); }
    std::size_t Total() const { return total_.load(); }
    // What the progress says: "Reading files: 12 of 300".
    QString ProgressText() const;

signals:
    void busyChanged(bool busy);
    // An operation begins; with busyChanged(true) for the first of several queued.
    void started();
    // A probe failed: the error box's text. What was done before it stays.
    void failed(const QString& message);
    // The operation was stopped: one line for the log and the status bar. The totals describe
    // the rows that are there.
    void stopped(const QString& logLine);
    // A line for the Log about what an operation left out.
    void logLine(const QString& line);

private:
    using Operation = std::function<void()>;
    void Enqueue(Operation operation);
    void StartNext();
    void Finish();
    // Runs `work` on the worker thread, then `then` on the window's thread.
    void Run(std::size_t total, std::function<void()> work, std::function<void()> then);
    // Posts `step` to the window's thread.
    void Post(std::function<void()> step);
    bool KeepGoing(std::size_t done);
    void Totals(std::vector<VideoEntry> replaced = {});
    void Report(std::exception_ptr error, bool wasStopped);
    // The end of every operation: its outcome reported, then the next one started.
    void End(std::exception_ptr error, bool wasStopped);
    // Adds the files named by `paths`, or by `uriList` when it is given.
    // Probes `paths`; or, with `gather`, the paths it gives on the worker.
    void ProbeAll(std::shared_ptr<std::vector<std::string>> paths,
                  std::function<std::vector<std::string>()> gather = nullptr);

    TVideoList& list_;
    const ILocale& locale_;
    std::deque<Operation> waiting_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::function<void(std::size_t)> fileHook_;
    std::atomic<std::size_t> done_{0}, total_{0};
    void Describe(QString verb, QString doing, QString what);
    QString Grouped(std::size_t n) const;
    QString verb_, doing_, what_;  // changed only on the window's thread, between operations
    bool busy_ = false;
    bool closing_ = false;
};

}  // namespace ost
