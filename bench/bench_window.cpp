// What the window adds to the video list's own work: a drop of 30,000 files and "Sort and remove
// duplicates" over 100,000 rows, against the same operations on the headless list, and the
// longest the window's thread went without serving its events meanwhile.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <random>

#include "benchsupport.h"
#include "settings/regfile.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/qtlocale.h"
#include "ui/videomodel.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

struct FailingDialogs : IDialogs {
    bool Confirm(const QString&) override { return true; }
    void ShowMessage(const QString&) override {}
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void ShowError(const QString& m) override { qFatal("unexpected error: %s", qPrintable(m)); }
};

const Folder& Files() {
    static Folder folder;
    return folder;
}
const std::vector<std::string>& Paths(int count) {
    static std::vector<std::string> all = [] {
        auto paths = Files().VideoFiles(100000);
        std::shuffle(paths.begin(), paths.end(), std::mt19937(7));
        return paths;
    }();
    static std::vector<std::string> part(all.begin(), all.begin() + 30000);
    return count == 30000 ? part : all;
}

std::unique_ptr<TForm1> MakeWindow() {
    TForm1Options options;
    options.dialogs = std::make_unique<FailingDialogs>();
    options.store = std::make_shared<RegFileStore>(Files().path() + "/user.reg");
    options.programPath = "ostrevin";
    auto form = std::make_unique<TForm1>(std::move(options));
    form->show();
    QApplication::processEvents();
    return form;
}

// What a file manager hands over: made before the drop, as the drag carries it.
std::unique_ptr<QMimeData> Dragged(const std::vector<std::string>& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(paths.size()));
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(p));
    mime->setUrls(urls);
    return mime;
}

void DropOn(QWidget* target, const QMimeData& mime) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Runs `start`, then serves the window's events until the list work ends; the longest gap between
// two ticks of a 1 ms timer is the longest the window could not repaint or take input.
double RunWatched(TForm1& form, const std::function<void()>& start, double& maxStallMs) {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    QEventLoop loop;
    QObject::connect(&form.ListRunner(), &TListRunner::busyChanged, &loop, [&](bool busy) {
        if (!busy) loop.quit();
    });
    tick.start(1);
    clock.start();
    double t = Seconds([&] {
        start();
        if (form.ListRunner().Busy()) loop.exec();
        QApplication::processEvents();  // the view catches up as a user would see it
    });
    worst = std::max(worst, clock.nsecsElapsed() - last);
    maxStallMs = std::max(maxStallMs, static_cast<double>(worst) / 1e6);
    return t;
}

void BM_WindowDrop(benchmark::State& state) {
    const auto& paths = Paths(30000);
    auto form = MakeWindow();
    QtLocale locale;
    double window = 0, headless = 0, stall = 0;
    for (auto _ : state) {
        form->VideoList().ClearFiles();
        QApplication::processEvents();
        const auto mime = Dragged(paths);
        double t = RunWatched(
            *form, [&] { DropOn(form->ListView1->viewport(), *mime); }, stall);
        window += t;
        if (form->VideoList().Count() != 30000) state.SkipWithError("the drop did not add the files");
        TVideoList list(locale);
        headless += Seconds([&] { list.AddFiles(paths); });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = window / headless;
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_WindowDrop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowSort(benchmark::State& state) {
    const auto& paths = Paths(100000);
    auto form = MakeWindow();
    QtLocale locale;
    double window = 0, headless = 0, stall = 0;
    for (auto _ : state) {
        form->VideoList().ClearFiles();
        form->VideoList().AddFiles(paths);
        QApplication::processEvents();
        double t = RunWatched(
            *form, [&] { form->bsort->click(); }, stall);
        window += t;
        TVideoList list(locale);
        list.AddFiles(paths);
        headless += Seconds([&] { list.SortAndRemoveDuplicates(); });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = window / headless;
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_WindowSort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
