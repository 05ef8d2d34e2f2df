// The window's handlers of its watch folders: the watch begun with the Settings page's settings,
// and the files it finds queued into the job list and shown in the video list.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <cmath>
#include <unordered_set>

#include "common/appinfo.h"
#include "common/paths.h"
#include "qt/text.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/runwatch.h"
#include "ui/watchfolders.h"
#include "wine/prefix.h"

namespace ost {

using qt::Q;
using qt::S;

namespace {

// A number of seconds as the settings keep it; `fallback` for anything else.
std::chrono::milliseconds Seconds(const QString& text, int fallback) {
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 86400) return std::chrono::seconds(fallback);
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

}  // namespace

void TForm1::WatchSettingsChanged() {
    if (shown_ && !closed_) watchRestart_->start();
}

void TForm1::RestartWatch() {
    watchRestart_->stop();  // what changed before is taken now
    folderWatch_.reset();
    if (!shown_ || closed_) return;
    TWatchOptions shallow, deep;
    shallow.mask = deep.mask = addMask_.isEmpty() ? std::string(kDefaultVideoMask) : S(addMask_);
    shallow.settle = deep.settle = Seconds(watchSettle_, 30);
    shallow.scan = deep.scan = Seconds(watchScan_, 10);
    deep.deep = true;
    for (const TWatchFolders::Row& row : WatchFolders1->Rows())
        (row.deep ? deep : shallow).folders.push_back(ExpandFileName(row.folder));
    if (shallow.folders.empty() && deep.folders.empty()) return;
    // Copies of what the page shows, resolved on the watch's thread: the prefix and a list on a
    // share may be slow to answer.
    TMakeRequest settings;
    for (int i = 0; i < ListBox2->count(); ++i) settings.sourceRows.push_back(S(ListBox2->item(i)->text()));
    settings.jobList = S(virtualdubjobs->text());
    settings.virtualDub = S(vdubPath->text());
    settings.shared = SharedSettings();
    settings.winePrefix = qgetenv("WINEPREFIX").toStdString();
    settings.home = S(QDir::homePath());
    settings.outputs.folder = S(outputFolder->text());
    settings.outputs.keepLastOnly = keepLastOnly->isChecked();
    settings.outputs.skipDone = skipDone->isChecked();
    settings.outputs.checkSpace = true;
    folderWatch_ = std::make_unique<TWindowWatch>(std::vector<TWatchOptions>{shallow, deep}, std::move(settings));
    connect(folderWatch_.get(), &TWindowWatch::logLine, this, [this](const QString& line) { LogLine(S(line)); });
    connect(folderWatch_.get(), &TWindowWatch::arrived, this,
            [this](std::shared_ptr<TWatchAsk> ask) { Guard([this, &ask] { WatchArrived(std::move(ask)); }); });
}

void TForm1::WatchArrived(std::shared_ptr<TWatchAsk> ask) {
    // After the list's work queued before it, Make's among them, so that a list Make writes whole
    // holds every file shown; and never while a VirtualDub of one list writes the list whole.
    runner_->RunTask(
        QStringLiteral("Queueing"), QStringLiteral("queueing"), QStringLiteral("files"), ask->files.size(),
        [ask, plain = plainRun_](const KeepGoing&) {
            if (*plain) {
                for (TQueueAnswer& a : ask->answers)
                    a = {TQueueAnswer::Later, "VirtualDub is working the job list; it is queued once it has ended"};
                return true;
            }
            QueueAsked(*ask);
            return true;
        },
        [this, ask] {
            WatchQueued(*ask);
            ask->Reply();
        });
}

void TForm1::WatchQueued(const TWatchAsk& ask) {
    std::vector<std::string> files;
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < ask.files.size(); ++i) {
        const TQueueAnswer::Kind kind = ask.answers[i].kind;
        if (kind != TQueueAnswer::Queued && kind != TQueueAnswer::QueuedAlready) continue;
        files.push_back(ask.files[i]);
        ids.insert(ids.end(), ask.ids[i].begin(), ask.ids[i].end());
    }
    if (files.empty()) return;
    // Each file that is not in the video list yet comes as a drop would bring it.
    const std::vector<std::string> shown = videoList_.Paths();
    const std::unordered_set<std::string> listed(shown.begin(), shown.end());
    std::vector<std::string> fresh;
    for (const std::string& file : files)
        if (listed.count(file) == 0) fresh.push_back(file);
    if (!fresh.empty()) runner_->AddFiles(std::move(fresh));
    // Their status: beside the files of the list tracked when it is the one; else the list is
    // tracked anew, unless VirtualDub works another.
    if (watch_->Append(ask.list, files, ask.passes, ids) || watch_->Running()) return;
    if (watch_->JobList() == ask.list)
        watch_->TrackStored(ask.list, ProgramNames(Wine()));  // every row by its input
    else
        watch_->Track(ask.list, std::move(files), ask.passes, std::move(ids), ask.outputFolder, ask.keepLastOnly);
}

}  // namespace ost
