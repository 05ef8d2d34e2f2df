// What the window adds to the video list's own work: a drop of 10,000 files and "Sort and remove
// duplicates" over 100,000 rows, against the same operations on the headless list.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <random>

#include "benchsupport.h"
#include "settings/regfile.h"
#include "ui/form1.h"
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
    static std::vector<std::string> ten(all.begin(), all.begin() + 10000);
    return count == 10000 ? ten : all;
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

void DropOn(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(paths.size()));
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(p));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void BM_WindowDrop(benchmark::State& state) {
    const auto& paths = Paths(10000);
    auto form = MakeWindow();
    QtLocale locale;
    double window = 0, headless = 0;
    for (auto _ : state) {
        form->VideoList().ClearFiles();
        QApplication::processEvents();
        double t = Seconds([&] {
            DropOn(form->ListView1->viewport(), paths);
            QApplication::processEvents();  // the view catches up as a user would see it
        });
        window += t;
        if (form->VideoList().Count() != 10000) state.SkipWithError("the drop did not add the files");
        TVideoList list(locale);
        headless += Seconds([&] { list.AddFiles(paths); });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = window / headless;
}
BENCHMARK(BM_WindowDrop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowSort(benchmark::State& state) {
    const auto& paths = Paths(100000);
    auto form = MakeWindow();
    QtLocale locale;
    double window = 0, headless = 0;
    for (auto _ : state) {
        form->VideoList().ClearFiles();
        form->VideoList().AddFiles(paths);
        QApplication::processEvents();
        double t = Seconds([&] {
            form->bsort->click();
            QApplication::processEvents();
        });
        window += t;
        TVideoList list(locale);
        list.AddFiles(paths);
        headless += Seconds([&] { list.SortAndRemoveDuplicates(); });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = window / headless;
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
