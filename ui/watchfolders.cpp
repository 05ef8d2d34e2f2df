/*
 * Holds the editable list of folders and runs their watch on a background thread. TWindowWatch
 * starts the thread, where Watch() prepares the queueing once and then ticks the folder watchers
 * until told to stop. Files that arrive travel as a TWatchAsk, posted to the window's thread by
 * the arrived signal, while the watch thread waits on the ask's future; QueueAsked() fills in the
 * answers and Reply(), or dropping the ask, releases the wait. Both sides share a TWatchCore,
 * whose mutex guards the stop and ended flags and the pointer back to the TWindowWatch.
 */
#include "ui/watchfolders.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "jobs/vcfs.h"
#include "qt/text.h"
#include "wine/prefix.h"

namespace ost {

using qt::Q;
using qt::S;

TWatchFolders::TWatchFolders(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WatchFolders1"));
    // The caption above, the list indented below it, its buttons at its right: the window sizes
    // them for its face (TForm1Layout::FitToFont).
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(1);
    Label12 = new QLabel(QStringLiteral("Watch folders"), this);
    Label12->setObjectName(QStringLiteral("Label12"));
    lvWatchFolders = new QTreeWidget(this);
    lvWatchFolders->setObjectName(QStringLiteral("lvWatchFolders"));
    lvWatchFolders->setColumnCount(2);
    lvWatchFolders->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("With subfolders")});
    lvWatchFolders->setRootIsDecorated(false);
    lvWatchFolders->setUniformRowHeights(true);
    lvWatchFolders->setTextElideMode(Qt::ElideMiddle);
    lvWatchFolders->header()->setStretchLastSection(false);
    lvWatchFolders->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvWatchFolders->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    lvWatchFolders->setToolTip(
        QStringLiteral("While this window is open, each file that arrives in these folders is added to the video "
                       "list and queued into the job list"));
    bAddWatchFolder = new QPushButton(QStringLiteral("Add folder..."), this);
    bAddWatchFolder->setObjectName(QStringLiteral("bAddWatchFolder"));
    bAddWatchFolder->setAutoDefault(true);
    bRemoveWatchFolder = new QPushButton(QStringLiteral("Remove"), this);
    bRemoveWatchFolder->setObjectName(QStringLiteral("bRemoveWatchFolder"));
    bRemoveWatchFolder->setAutoDefault(true);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(bAddWatchFolder);
    buttons->addWidget(bRemoveWatchFolder);
    buttons->addStretch(1);
    indent = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    buttonGap = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Four columns: indent, list, gap, buttons. The two spacers start at width 0, and only the
    // list's column stretches, so it takes the spare width.
    grid->addWidget(Label12, 0, 0, 1, 4);
    grid->addItem(indent, 1, 0);
    grid->addWidget(lvWatchFolders, 1, 1);
    grid->addItem(buttonGap, 1, 2);
    grid->addLayout(buttons, 1, 3);
    grid->setColumnStretch(1, 1);

    connect(bAddWatchFolder, &QPushButton::clicked, this, [this] {
        const QString folder = ChooseFolder ? ChooseFolder() : QString();
        if (!folder.isEmpty()) AddFolder(folder, false);
    });
    // Deleting an item takes it out of the tree without an itemChanged, so the change is announced
    // by hand.
    connect(bRemoveWatchFolder, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = lvWatchFolders->currentItem()) {
            delete item;
            emit changed();
        }
    });
    // This fires for a ticked box, but also when the code itself sets up an item; filling_ tells
    // the two apart.
    connect(lvWatchFolders, &QTreeWidget::itemChanged, this, [this] {
        if (!filling_) emit changed();
    });
}

std::vector<TWatchFolders::Row> TWatchFolders::Rows() const {
    std::vector<Row> rows;
    for (int i = 0; i < lvWatchFolders->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvWatchFolders->topLevelItem(i);
        rows.push_back({S(item->text(0)), item->checkState(1) == Qt::Checked});
    }
    return rows;
}

std::vector<std::string> TWatchFolders::Items() const {
    std::vector<std::string> items;
    for (const Row& row : Rows()) items.push_back((row.deep ? "+" : "-") + row.folder);
    return items;
}

// Entries without a leading sign, or with nothing after it, are passed over. AddFolder() announces
// its own additions, so changed() comes once for each folder added, and not at all when none is.
void TWatchFolders::SetItems(const std::vector<std::string>& items) {
    filling_ = true;
    lvWatchFolders->clear();
    filling_ = false;
    for (const std::string& item : items)
        if (item.size() > 1 && (item[0] == '+' || item[0] == '-')) AddFolder(Q(item.substr(1)), item[0] == '+');
}

// The comparison is exact, so "/in" and "/in/" are two rows. When the folder is already listed,
// its row keeps its own subfolder tick, whatever `deep` says.
void TWatchFolders::AddFolder(const QString& folder, bool deep) {
    for (int i = 0; i < lvWatchFolders->topLevelItemCount(); ++i)
        if (lvWatchFolders->topLevelItem(i)->text(0) == folder) return;
    // Setting the check state and tooltip would emit itemChanged; held back here, they give way to
    // the single changed() at the end.
    filling_ = true;
    auto* item = new QTreeWidgetItem(lvWatchFolders, {folder, QString()});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(1, deep ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(0, folder);
    filling_ = false;
    emit changed();
}

// What the watch's thread and the window share: a thread a disk holds outlives the watch.
struct TWatchCore {
    // Guards stop, ended and watch; wake is notified when either flag is set. It is not recursive,
    // so Say() must not be called with it held.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false, ended = false;
    TWindowWatch* watch = nullptr;  // cut as the watch goes

    // Made on the thread before it watches; then used by QueueAsked while the thread waits for
    // the answers, one ask at a time.
    std::mutex queueing;
    // The queue keeps pointers to this setup and to passes, so both must stay in place for as long
    // as the core lives.
    std::optional<TWineSetup> setup;
    std::optional<TListUpdater> updater;
    std::optional<TListOutputs> outputs;
    tVCFs passes;
    TWatchQueue queue;
    bool keepLastOnly = false;

    // The lock is held from the check to the post: the TWindowWatch destructor needs the same
    // mutex to clear the pointer, so the object cannot go in between. Qt drops a posted call whose
    // receiver is destroyed before it runs.
    void Say(const std::string& line) {
        const std::lock_guard lock(mutex);
        if (TWindowWatch* w = watch)
            QMetaObject::invokeMethod(
                w, [w, text = Q(line)] { emit w->logLine(text); }, Qt::QueuedConnection);
    }
};

// Every file begins as Later, so an ask dropped before it was queued still carries one valid
// answer for each file.
TWatchAsk::TWatchAsk(std::vector<std::string> asked) : files(std::move(asked)) {
    answers.assign(files.size(), TQueueAnswer{TQueueAnswer::Later, "the window has not queued it yet"});
    ids.resize(files.size());
}

// Without this, a dropped ask would break its promise, and get() on the waiting thread would
// throw.
TWatchAsk::~TWatchAsk() {
    Reply();
}

// A promise takes its value once, so a second call does nothing. The answers are copied at this
// moment; later changes to them do not reach the waiting thread.
void TWatchAsk::Reply() {
    if (replied_) return;
    replied_ = true;
    reply_.set_value(answers);
}

// Needs a core that Prepare() has finished, as asks made by Watch() have. It only fills in answers
// and ids; the waiting thread goes on when Reply() is called or the ask is dropped.
void QueueAsked(TWatchAsk& ask) {
    TWatchCore& core = *ask.core;
    const std::lock_guard lock(core.queueing);
    ask.answers = QueueArrived(ask.files, core.queue, *core.updater, *core.outputs, &ask.ids);
}

namespace {

// Owns its rows, so whatever is written through SetRow() leaves the settings untouched.
class TRowsOf : public ISourceRows {
public:
    explicit TRowsOf(std::vector<std::string> rows) : rows_(std::move(rows)) {}
    int Count() const override { return static_cast<int>(rows_.size()); }
    std::string Row(int i) const override { return rows_[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& text) override { rows_[static_cast<std::size_t>(i)] = text; }

private:
    std::vector<std::string> rows_;
};

// Reading the sources says its own lines when Make reads them; the watch says only what stops it.
class TQuietLog : public ILog {
public:
    void Clear() override {}
    void LogLine(const std::string&) override {}
};

// Makes what the queueing needs from the settings; throws Error for what stops the watch.
std::string Prepare(TWatchCore& core, const TMakeRequest& settings) {
    const TWineSetup& setup = core.setup.emplace(settings.virtualDub, settings.winePrefix, settings.home);
    TWatchQueue& q = core.queue;
    q.setup = &setup;
    q.shared = settings.shared;
    // The list changes while VirtualDub works it, so the jobs go in as a shared list's do.
    q.target = SharedTarget(setup, settings.shared, settings.jobList, settings.virtualDub);
    TRowsOf rows(settings.sourceRows);
    TResolvedRows resolved(rows, setup);
    TQuietLog log;
    ParseVCFsClick(core.passes, resolved, log);
    if (core.passes.Count() == 0)
        throw Error(
            "No settings source could be read, so nothing would be queued. Name a VirtualDub settings file (.vcf) "
            "or a job list (.jobs) on the Settings page");
    q.passes = &core.passes;
    q.options = settings.outputs;
    // Checked before the watch begins, so a missing output folder ends it with one message. With
    // no folder named, the check is skipped.
    if (!q.options.folder.empty()) {
        q.options.folder = ExpandFileName(setup.Resolve(q.options.folder));
        if (!sys::IsFolder(q.options.folder))
            throw Error("The output folder \"" + q.options.folder +
                        "\" was not found. Make it, or name another on the Settings page");
        q.sharedFolder = SharedNames({q.options.folder}, q.shared, setup)[0];
    }
    // The list name and program names are captured by value, because the queue keeps this function
    // after Prepare() has returned.
    if (q.options.skipDone)  // a result left by a job the list says did not end Done is no result
        q.options.unfinished = [list = q.target.list, names = ProgramNames(setup)] {
            return UnfinishedOutputs(list, names);
        };
    core.keepLastOnly = settings.outputs.keepLastOnly;
    core.updater.emplace(setup);
    core.outputs.emplace(q.target.list, ProgramNames(setup));
    return TWatchMemory::FileFor(q.target.list);
}

// Body of the watch thread. It returns when preparing fails, when no folder is left to watch, or
// when stop is set.
void Watch(const std::shared_ptr<TWatchCore>& core, std::vector<TWatchOptions> watches, const TMakeRequest& settings) {
    TWatchMemory memory;
    std::string memoryFile;
    try {
        memoryFile = Prepare(*core, settings);
        memory.Load(memoryFile);
    } catch (const std::exception& e) {
        core->Say(std::string("Watch folders: ") + e.what());
        return;
    }
    // Files remembered as queued are entered before the first tick, since the watchers ask outputs
    // whether it holds a path.
    for (const TWatchEntry& e : memory.Entries())
        if (e.verdict == TWatchVerdict::Queued)
            core->outputs->AddQueued(e.path, core->passes.Count(), core->queue.options.folder);
    // Looked at once, at the start: a folder missing now is named in the log and left out for the
    // whole of this watch.
    for (TWatchOptions& options : watches) {
        std::vector<std::string> folders;
        for (const std::string& folder : options.folders) {
            if (sys::IsFolder(folder))
                folders.push_back(folder);
            else
                core->Say("Watch folders: the folder \"" + folder + "\" was not found");
        }
        options.folders = std::move(folders);
    }

    // Called by the watchers on the watch thread, which it blocks until the window's side has
    // answered or the watch is stopped.
    auto queue = [core](const std::vector<std::string>& files) {
        const auto waits = [&] {
            return std::vector<TQueueAnswer>(files.size(), {TQueueAnswer::Later, "the watch has stopped"});
        };
        auto ask = std::make_shared<TWatchAsk>(files);
        ask->core = core;
        ask->list = core->queue.target.list;
        ask->passes = core->passes.Count();
        ask->outputFolder = core->queue.options.folder;
        ask->keepLastOnly = core->keepLastOnly;
        // Taken before the ask is moved away. This thread must keep no reference to the ask, or
        // dropping it on the window's side would not run its destructor and so would not answer.
        auto answered = ask->Answered();
        {
            const std::lock_guard lock(core->mutex);
            TWindowWatch* w = core->watch;
            if (core->stop || w == nullptr) return waits();
            // The window holds the ask from now on; dropped unanswered, it answers that they wait.
            QMetaObject::invokeMethod(
                w, [w, ask = std::move(ask)]() mutable { emit w->arrived(std::move(ask)); }, Qt::QueuedConnection);
        }
        // Waits in short steps because setting stop does not wake a future. Stop is noticed within
        // about 100 ms, and an answer that is ready is taken before stop is looked at.
        for (;;) {
            if (answered.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return answered.get();
            const std::lock_guard lock(core->mutex);
            if (core->stop) return waits();
        }
    };
    // Folders with their subfolders and folders without are watched by one watcher each, on one
    // memory: a file both find is handed over by the first, and the other finds it decided.
    TSystemDisk disk;
    std::vector<std::unique_ptr<TFolderWatcher>> watchers;
    std::chrono::milliseconds look{1000};
    for (const TWatchOptions& options : watches) {
        if (options.folders.empty()) continue;
        // All watchers share one loop, so the shortest interval rules, with one second as the
        // ceiling: 250 ms and 2000 ms give 250 ms.
        look = std::min(look, options.Look());
        watchers.push_back(std::make_unique<TFolderWatcher>(
            options, disk, memory, queue, [core](const std::string& path) { return core->outputs->Holds(path); },
            [core](const std::string& line) { core->Say(line); }));
    }
    if (watchers.empty()) return;
    std::string said;
    for (;;) {
        {
            // True means stop was set, which ends the wait at once. The lock is released before
            // the ticks, because they may reach Say() and the queue function, which take the same
            // mutex.
            std::unique_lock lock(core->mutex);
            if (core->wake.wait_for(lock, look, [&] { return core->stop; })) return;
        }
        try {
            bool changed = false;
            core->outputs->Look();
            // Tick() stands left of the ||, so it runs for every watcher even when an earlier one
            // has already reported a change.
            for (const auto& watcher : watchers) changed = watcher->Tick(WatchClock::now()) || changed;
            if (changed) memory.Save(memoryFile);
            // A round without an error forgets the last message, so the same trouble is reported
            // again if it comes back.
            said.clear();
        } catch (const std::exception& e) {
            // A list torn or out of reach is said once, and looked at again at the next tick.
            if (said != e.what()) core->Say(std::string("Watch folders: ") + (said = e.what()));
        }
    }
}

}  // namespace

TWindowWatch::TWindowWatch(std::vector<TWatchOptions> watches, TMakeRequest settings, QObject* parent)
    : QObject(parent), core_(std::make_shared<TWatchCore>()) {
    // Set before the thread starts, so no lock is needed yet.
    core_->watch = this;
    // The folders are copied out here because the next statement moves `watches` into the thread.
    for (const TWatchOptions& w : watches) folders_.insert(folders_.end(), w.folders.begin(), w.folders.end());
    // The thread holds its own share of the core and never touches `this`, so it can outlive the
    // object.
    thread_ = std::thread([core = core_, watches = std::move(watches), settings = std::move(settings)] {
        Watch(core, watches, settings);
        const std::lock_guard lock(core->mutex);
        core->ended = true;
        core->wake.notify_all();
    });
}

// Waits up to a second for the thread to report its end; wait_for releases the mutex meanwhile, so
// the thread can set ended. After that join() has next to nothing to wait for. A thread still busy
// is detached and finds stop set when it next looks.
TWindowWatch::~TWindowWatch() {
    bool ended = false;
    {
        std::unique_lock lock(core_->mutex);
        core_->stop = true;
        core_->watch = nullptr;
        core_->wake.notify_all();
        ended = core_->wake.wait_for(lock, std::chrono::seconds(1), [this] { return core_->ended; });
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

bool TWindowWatch::Ended() const {
    const std::lock_guard lock(core_->mutex);
    return core_->ended;
}

}  // namespace ost
