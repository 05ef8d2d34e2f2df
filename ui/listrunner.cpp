#include "ui/listrunner.h"

#include <QMetaObject>
#include <memory>

#include "common/numfmt.h"
#include "media/locale.h"

namespace ost {

namespace {

// Rows handed to the list at a time: small enough that the window never waits on one batch.
constexpr std::size_t kBatch = 256;

QString MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

TListRunner::TListRunner(TVideoList& list, const ILocale& locale, QObject* parent)
    : QObject(parent), list_(list), locale_(locale) {}

TListRunner::~TListRunner() {
    Shutdown();
}

void TListRunner::Shutdown() {
    closing_ = true;
    Stop();
    if (worker_.joinable()) worker_.join();
}

void TListRunner::Stop() {
    waiting_.clear();
    stop_ = true;
}

bool TListRunner::KeepGoing(std::size_t done) {
    done_ = done;
    if (fileHook_) fileHook_(done);
    return !stop_;
}

void TListRunner::Post(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void TListRunner::Run(std::size_t total, std::function<void()> work, std::function<void()> then) {
    if (worker_.joinable()) worker_.join();
    done_ = 0;
    total_ = total;
    worker_ = std::thread([this, work = std::move(work), then = std::move(then)] {
        work();
        Post([this, then] {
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
    stop_ = false;
    emit started();
    Operation next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
}

void TListRunner::Finish() {
    if (closing_) return;
    StartNext();
}

void TListRunner::Report(std::exception_ptr error, bool wasStopped) {
    if (closing_) return;
    if (wasStopped) {
        const std::string sep = locale_.ThousandSeparator();
        emit stopped(
            QStringLiteral("Stopped after reading %1 of %2 files")
                .arg(QString::fromLocal8Bit(FormatGroupedZero(static_cast<std::int64_t>(done_.load()), sep)),
                     QString::fromLocal8Bit(FormatGroupedZero(static_cast<std::int64_t>(total_.load()), sep))));
        waiting_.clear();
    } else if (error) {
        emit failed(MessageOf(error));
    }
}

void TListRunner::AddFiles(std::vector<std::string> paths) {
    Enqueue([this, paths = std::move(paths)]() mutable {
        auto all = std::make_shared<std::vector<std::string>>(std::move(paths));
        auto outcome = std::make_shared<ProbeRun>();
        Run(
            all->size(),
            [this, all, outcome] {
                // In batches, each handed over as soon as it is read.
                for (std::size_t from = 0; from < all->size(); from += kBatch) {
                    std::vector<std::string> part(
                        all->begin() + static_cast<std::ptrdiff_t>(from),
                        all->begin() + static_cast<std::ptrdiff_t>(std::min(all->size(), from + kBatch)));
                    ProbeRun run = ProbeEntries(part, locale_, [&](std::size_t i) { return KeepGoing(from + i); });
                    auto entries = std::make_shared<std::vector<VideoEntry>>(std::move(run.entries));
                    Post([this, entries] { list_.AppendEntries(std::move(*entries)); });
                    if (run.error || run.stopped) {
                        outcome->error = run.error;
                        outcome->stopped = run.stopped;
                        return;
                    }
                }
                done_ = all->size();
            },
            [this, outcome] {
                if (outcome->error || outcome->stopped) {
                    Report(outcome->error, outcome->stopped);
                    Finish();
                    return;
                }
                Totals();
            });
    });
}

void TListRunner::RemoveByCodec(std::string codec) {
    Enqueue([this, codec = std::move(codec)] {
        // The rows do not change while the worker reads their paths: every action that would
        // change them waits until the runner is idle.
        auto run = std::make_shared<CodecRun>();
        const std::size_t count = static_cast<std::size_t>(list_.Count());
        Run(
            count,
            [this, count, codec, run] {
                *run = MatchCodec(count, list_.EntryReader(), codec, [this](std::size_t i) { return KeepGoing(i); });
            },
            [this, run] {
                list_.RemoveRows(run->remove, run->removed);
                if (run->error || run->stopped) {
                    Report(run->error, run->stopped);
                    Finish();
                    return;
                }
                Totals();
            });
    });
}

void TListRunner::SortAndRemoveDuplicates() {
    Enqueue([this] {
        auto paths = std::make_shared<std::vector<std::string>>(list_.Paths());
        auto run = std::make_shared<ProbeRun>();
        auto sorting = std::make_shared<bool>(true);
        Run(
            paths->size(),
            [this, paths, run, sorting] {
                std::vector<std::string> kept = SortedExistingPaths(
                    std::move(*paths), locale_, [this](std::size_t i) { return KeepGoing(i); }, run->stopped);
                if (run->stopped) return;
                *sorting = false;
                done_ = 0;
                total_ = kept.size();
                *run = ProbeEntries(kept, locale_, [this](std::size_t i) { return KeepGoing(i); });
            },
            [this, run, sorting] {
                // Stopped while sorting, the list stays as it was; once rows are rebuilt, those
                // rebuilt stay, as after a failing probe.
                std::vector<VideoEntry> old;
                if (!*sorting) old = list_.ReplaceEntries(std::move(run->entries));
                if (run->error || run->stopped) {
                    Report(run->error, run->stopped);
                    Finish();
                    return;
                }
                Totals(std::move(old));
            });
    });
}

void TListRunner::Totals(std::vector<VideoEntry> replaced) {
    auto run = std::make_shared<TotalRun>();
    auto garbage = std::make_shared<std::vector<VideoEntry>>(std::move(replaced));
    const std::size_t count = static_cast<std::size_t>(list_.Count());
    Run(
        count,
        [this, count, run, garbage] {
            garbage->clear();  // rows a sort replaced are freed here, not on the window's thread
            *run = TotalLength(count, list_.PathReader(), [this](std::size_t i) { return KeepGoing(i); });
        },
        [this, run] {
            try {
                list_.SetTotals(*run);
            } catch (...) {
                Report(std::current_exception(), false);
            }
            if (run->stopped) Report(nullptr, true);
            Finish();
        });
}

}  // namespace ost
