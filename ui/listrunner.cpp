/*
 * Queues long operations on the video list and runs them one at a time, each as steps that work on
 * a worker thread and finish on the window's thread. An operation starts a step and returns; the
 * step's end is posted back, where it changes the list, starts a further step such as the totals,
 * or ends the operation and lets the next one begin. Each path must therefore reach the finishing
 * call, or the queue stands still. The two threads share the atomic counters and the stop flag,
 * while the queue, the busy state and the progress words belong to the window's thread.
 */
#include "ui/listrunner.h"

#include <QMetaObject>
#include <memory>

#include "batch/outputs.h"
#include "common/errors.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/urilist.h"
#include "media/locale.h"
#include "qt/text.h"
#include "ui/dialogs.h"

namespace ost {

namespace {

// Rows handed to the list at a time: small enough that the window never waits on one batch.
constexpr std::size_t kBatch = 256;

// Rethrowing is the way to reach the exception's type and text. The pointer must not be null, so
// callers test for an error first.
QString MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return qt::Q(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// A failed read as the user can act on it: the system's text, the file, and how many of the
// files given after it were left out.
std::exception_ptr NamingTheFile(std::exception_ptr error, const std::string& path, std::size_t leftOut,
                                 const QString& leftOutText) {
    QString text = ErrorDisplayText(MessageOf(error)) + QStringLiteral("\n\"") + qt::Q(path) + QStringLiteral("\"");
    if (leftOut > 0)
        text += QStringLiteral("\n%1 %2 given after it %3 not added")
                    .arg(leftOutText, leftOut == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                         leftOut == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    // Wrapped again as an exception so that it travels the same way as other failures and Report
    // can take its text.
    return std::make_exception_ptr(Error(qt::S(text)));
}

}  // namespace

TListRunner::TListRunner(TVideoList& list, const ILocale& locale, QObject* parent)
    : QObject(parent), list_(list), locale_(locale) {}

TListRunner::~TListRunner() {
    Shutdown();
}

// closing_ is set first so that steps already posted report nothing and start no waiting
// operation. The join then blocks until the work returns, which for a stopped loop is at its next
// KeepGoing; a std::thread destroyed while joinable would end the program.
void TListRunner::Shutdown() {
    closing_ = true;
    Stop();
    if (worker_.joinable()) worker_.join();
}

void TListRunner::Stop() {
    waiting_.clear();
    stop_ = true;
}

// Called before a file is read, so `done` is the number finished: index 12 means twelve are done.
// A stop takes effect here, between files and not within one.
bool TListRunner::KeepGoing(std::size_t done) {
    done_ = done;
    if (fileHook_) fileHook_(done);
    return !stop_;
}

void TListRunner::Post(std::function<void()> step) {
    // Queued steps run in the order they were posted, so the rows of a batch reach the list before
    // the step's `then`.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void TListRunner::Run(std::size_t total, std::function<void()> work, std::function<void()> then) {
    // A thread object has to be joined before another is assigned to it.
    if (worker_.joinable()) worker_.join();
    done_ = 0;
    total_ = total;
    worker_ = std::thread([this, work = std::move(work), then = std::move(then)] {
        work();
        Post([this, then] {
            // Posting was the worker's last act, so this join is short. After it `then` can read
            // what the work wrote without a lock.
            if (worker_.joinable()) worker_.join();
            then();
        });
    });
}

void TListRunner::Enqueue(Operation operation) {
    if (closing_) return;
    waiting_.push_back(std::move(operation));
    if (!busy_) StartNext();
}

// busy_ stays true from one queued operation to the next, so busyChanged marks the ends of the
// whole run and not of each operation.
void TListRunner::StartNext() {
    if (waiting_.empty()) {
        if (busy_) {
            busy_ = false;
            emit busyChanged(false);
        }
        return;
    }
    if (!busy_) {
        busy_ = true;
        emit busyChanged(true);
    }
    // Clears an earlier Stop, which would otherwise end this operation at its first file.
    stop_ = false;
    Operation next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
    // After the operation has said what it does, so its first progress is its own.
    emit started();
}

void TListRunner::Finish() {
    if (closing_) return;
    StartNext();
}

QString TListRunner::Grouped(std::size_t n) const {
    return qt::Q(FormatGroupedZero(static_cast<std::int64_t>(n), locale_.ThousandSeparator()));
}

QString TListRunner::ProgressText() const {
    return QStringLiteral("%1 %2: %3 of %4").arg(verb_, what_, Grouped(done_.load()), Grouped(total_.load()));
}

void TListRunner::Report(std::exception_ptr error, bool wasStopped) {
    if (closing_) return;
    if (wasStopped) {
        // The totals describe the rows that are there, without reading the files again.
        list_.SetTotalsFromRows();
        emit stopped(QStringLiteral("Stopped after %1 %2 of %3 %4")
                         .arg(doing_, Grouped(done_.load()), Grouped(total_.load()), what_));
        // Also drops what was queued between the Stop and this point. A failure leaves the queue
        // alone, so the next drop still runs.
        waiting_.clear();
    } else if (error) {
        emit failed(MessageOf(error));
    }
}

void TListRunner::End(std::exception_ptr error, bool wasStopped) {
    // Reported first, because the next operation overwrites the words and counts the report is
    // made of.
    Report(error, wasStopped);
    Finish();
}

void TListRunner::AddFiles(std::vector<std::string> paths) {
    Enqueue([this, paths = std::move(paths)]() mutable {
        ProbeAll(std::make_shared<std::vector<std::string>>(std::move(paths)));
    });
}

void TListRunner::AddUriList(std::string uriList) {
    Enqueue([this, uriList = std::make_shared<std::string>(std::move(uriList))] {
        ProbeAll(std::make_shared<std::vector<std::string>>(), [uriList] { return LocalPathsOfUriList(*uriList); });
    });
}

void TListRunner::AddFolder(std::string folder, std::string mask, bool deep) {
    Enqueue([this, folder = std::move(folder), mask = std::move(mask), deep] {
        ProbeAll(std::make_shared<std::vector<std::string>>(), [this, folder, mask, deep] {
            std::string line;
            std::vector<std::string> videos = VideosInFolder(folder, mask, deep, line);
            if (!line.empty())
                QMetaObject::invokeMethod(
                    this, [this, line] { emit logLine(qt::Q(line)); }, Qt::QueuedConnection);
            return videos;
        });
    });
}

void TListRunner::ProbeAll(std::shared_ptr<std::vector<std::string>> all,
                           std::function<std::vector<std::string>()> gather) {
    // Sets the words here, when the operation's turn comes; at queueing time they would change the
    // progress of the one still running.
    Describe(QStringLiteral("Reading"), QStringLiteral("reading"), QStringLiteral("files"));
    auto outcome = std::make_shared<ProbeRun>();
    Run(
        all->size(),
        [this, all, gather = std::move(gather), outcome] {
            if (gather) {
                *all = gather();
                // The step began with a total of 0, since the paths were not known until now.
                total_ = all->size();
            }
            // In batches, each handed over as soon as it is read.
            for (std::size_t from = 0; from < all->size(); from += kBatch) {
                // With 600 paths the parts are 0 to 255, 256 to 511 and 512 to 599.
                std::vector<std::string> part(
                    all->begin() + static_cast<std::ptrdiff_t>(from),
                    all->begin() + static_cast<std::ptrdiff_t>(std::min(all->size(), from + kBatch)));
                // `from` is added so that the progress counts over the whole drop and not within
                // the batch.
                ProbeRun run = ProbeEntries(part, locale_, [&](std::size_t i) { return KeepGoing(from + i); });
                const std::size_t made = run.entries.size();
                auto entries = std::make_shared<std::vector<VideoEntry>>(std::move(run.entries));
                // The list is changed on the window's thread only. The rows are posted even when
                // the batch failed or was stopped, so those already read are kept.
                Post([this, entries] { list_.AppendEntries(std::move(*entries)); });
                if (run.error || run.stopped) {
                    outcome->stopped = run.stopped;
                    if (run.error) {
                        // The failing file is the last entry made.
                        const std::size_t failed = from + made - 1;
                        // If the second batch of 600 paths fails at its tenth file, `from` is 256
                        // and `made` 10: the failing index is 265, and 334 files were left out.
                        const std::size_t left = all->size() - failed - 1;
                        outcome->error = NamingTheFile(run.error, (*all)[failed], left, Grouped(left));
                    }
                    return;
                }
            }
            // KeepGoing last reported the index of the final file, one short of the total.
            done_ = all->size();
        },
        [this, outcome] {
            if (outcome->error || outcome->stopped) return End(outcome->error, outcome->stopped);
            Totals();
        });
}

void TListRunner::RemoveByCodec(std::string codec) {
    Enqueue([this, codec = std::move(codec)] {
        Describe(QStringLiteral("Reading"), QStringLiteral("reading"), QStringLiteral("files"));
        // The rows do not change while the worker reads their paths: every action that would
        // change them waits until the runner is idle.
        auto run = std::make_shared<CodecRun>();
        // Counted on the window's thread and handed over, so the worker need not ask the list.
        const std::size_t count = static_cast<std::size_t>(list_.Count());
        Run(
            count,
            [this, count, codec, run] {
                *run = MatchCodec(count, list_.EntryReader(), codec, [this](std::size_t i) { return KeepGoing(i); });
            },
            [this, run] {
                // Only rows tested and matched go; those after a stop or a failure stay.
                list_.RemoveRows(run->remove, run->removed);
                if (run->error || run->stopped) return End(run->error, run->stopped);
                Totals();
            });
    });
}

void TListRunner::SortAndRemoveDuplicates() {
    Enqueue([this] {
        Describe(QStringLiteral("Reading"), QStringLiteral("reading"), QStringLiteral("files"));
        // A copy, so the list keeps its rows and order until the rebuilt ones replace them.
        auto paths = std::make_shared<std::vector<std::string>>(list_.Paths());
        auto run = std::make_shared<ProbeRun>();
        Run(
            paths->size(),
            [this, paths, run] {
                std::vector<std::string> kept = SortedExistingPaths(
                    std::move(*paths), locale_, [this](std::size_t i) { return KeepGoing(i); }, run->stopped);
                if (run->stopped) return;
                // The second pass counts anew: if 280 of 300 paths are kept, the progress starts
                // again at 0 of 280.
                done_ = 0;
                total_ = kept.size();
                *run = ProbeEntries(kept, locale_, [this](std::size_t i) { return KeepGoing(i); });
            },
            [this, run] {
                // A stop leaves the list as it was before the sort: no row goes that the sort had
                // not yet rebuilt. A failing file ends the sort with the rows rebuilt up to it.
                if (run->stopped) return End(nullptr, true);
                std::vector<VideoEntry> old = list_.ReplaceEntries(std::move(run->entries));
                if (run->error) return End(run->error, false);
                // The old rows go along to be freed on the worker.
                Totals(std::move(old));
            });
    });
}

void TListRunner::Describe(QString verb, QString doing, QString what) {
    verb_ = std::move(verb);
    doing_ = std::move(doing);
    what_ = std::move(what);
}

void TListRunner::RunTask(QString verb, QString doing, QString what, std::size_t total,
                          std::function<bool(const ost::KeepGoing&)> work, std::function<void()> done) {
    Enqueue([this, verb = std::move(verb), doing = std::move(doing), what = std::move(what), total,
             work = std::move(work), done = std::move(done)] {
        Describe(verb, doing, what);
        auto outcome = std::make_shared<ProbeRun>();
        Run(
            total,
            [this, work, outcome] {
                try {
                    // The work answers true for finished, the opposite of `stopped`.
                    outcome->stopped = !work([this](std::size_t i) { return KeepGoing(i); });
                } catch (...) {
                    // An exception that left the thread's function would end the program, so it is
                    // carried over to End.
                    outcome->error = std::current_exception();
                }
            },
            [this, outcome, done] {
                // Runs while busy_ is still true, so an operation that `done` adds, as WatchQueued
                // does with AddFiles, joins the queue and starts after End.
                if (!outcome->error && !outcome->stopped && done && !closing_) done();
                End(outcome->error, outcome->stopped);
            });
    });
}

void TListRunner::Totals(std::vector<VideoEntry> replaced) {
    auto run = std::make_shared<TotalRun>();
    auto garbage = std::make_shared<std::vector<VideoEntry>>(std::move(replaced));
    // Taken once the rows have been added, removed or replaced, so it covers the list as it is
    // now.
    const std::size_t count = static_cast<std::size_t>(list_.Count());
    Run(
        count,
        [this, count, run, garbage] {
            garbage->clear();  // rows a sort replaced are freed here, not on the window's thread
            *run = TotalLength(count, list_.PathReader(), [this](std::size_t i) { return KeepGoing(i); });
        },
        [this, run] {
            if (run->stopped) return End(nullptr, true);
            try {
                list_.SetTotals(*run);
            } catch (...) {
                return End(std::current_exception(), false);
            }
            // Success has nothing to report, so this goes straight to the next operation without
            // End.
            Finish();
        });
}

}  // namespace ost
