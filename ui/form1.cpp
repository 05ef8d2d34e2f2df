/*
 * Runs the main window: it wires the widgets to their handlers, keeps the video list in step with
 * files on disk, and stores the form's settings. The constructor builds layout, model, runner,
 * signal connections and settings storage in that order, since each step uses what an earlier one
 * made. The first show lets the storage do its part, and then starts the folder watch and a
 * background search for the stored job list. Longer work on the list is handed to runner_, while
 * the state of a VirtualDub run comes from watch_; both report back by signals, and UpdateActions
 * turns the two into what may be clicked. On the way out the folder watch and the runner are
 * stopped before the storage gets its turn.
 */
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScreen>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <thread>

#include "batch/make.h"
#include "batch/runreading.h"
#include "common/appinfo.h"
#include "common/errors.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"
#include "qt/text.h"
#include "settings/formstorage.h"
#include "settings/locator.h"
#include "settings/regfile.h"
#include "settings/store.h"
#include "ui/fileactions.h"
#include "ui/filedrop.h"
#include "ui/formhost.h"
#include "ui/listrunner.h"
#include "ui/progressstatus.h"
#include "ui/runwatch.h"
#include "ui/videomodel.h"
#include "ui/watchfolders.h"
#include "wine/prefix.h"

namespace ost {

namespace {

using qt::Q;
using qt::S;

// A window in its normal state, frame and all, moved and shrunk onto the screen's free area
// where it does not lie there (the designed place on a small screen).
void FitOntoScreen(QWidget& window) {
    // With a free area of 1280x720 at 0,0 and a frame of 400x300 at 1100,100, left is clamped to
    // 1280 - 400 = 880 and top stays 100, so the window slides left and keeps its size.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || window.isMaximized() || window.isMinimized() || window.isFullScreen()) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (room.contains(frame)) return;
    // What the frame adds around the window's inside. move() places the frame but resize() sets
    // the inside, so this is taken off again at the end; without it the window would come out
    // larger than the room by its title bar and borders.
    const QSize margins = frame.size() - window.geometry().size();
    QRect place = frame;
    // Shrinking comes before the clamps: a frame wider than the room would give std::clamp an
    // upper bound below its lower one, which is undefined. A frame 1400 wide in a room of 1280
    // becomes 1280 and can then lie at the room's left edge and nowhere else.
    place.setSize(place.size().boundedTo(room.size()));
    place.moveLeft(std::clamp(place.left(), room.left(), room.left() + room.width() - place.width()));
    place.moveTop(std::clamp(place.top(), room.top(), room.top() + room.height() - place.height()));
    window.move(place.topLeft());
    window.resize(place.size() - margins);
}

// The program's icon in every size it was drawn in at build time, so no size is scaled on screen.
QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/ostrevin-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

// The options let a caller supply its own dialogs, store and program path; what is left out is
// replaced by the Qt dialogs, the user's store and the running executable. Dialogs passed in are
// moved, so the form owns them from here on.
TForm1::TForm1(TForm1Options options) : videoList_(locale_) {
    dialogs_ = options.dialogs ? std::move(options.dialogs) : std::make_unique<QtDialogs>(this);
    notifier_ = DesktopNotifier(this);
    taskbar_ = TaskbarProgress(this);
    store_ = options.store ? options.store : OpenUserStore(qt::UserConfigFolder());
    const std::string program =
        options.programPath.empty() ? S(QCoreApplication::applicationFilePath()) : options.programPath;

    // Must come before all that touches a widget: the model hookup, BindEvents and the table of
    // stored properties below use the widget pointers as they are, without a null check.
    SetupLayout(this);
    // The dialogs are windows of their own: they take the window's face from the application.
    QApplication::setFont(font());
    setWindowIcon(AppIcon());
    QApplication::setWindowIcon(windowIcon());
    // The model and the runner are built over the same videoList_, and both must exist before
    // BindEvents, which connects to their signals.
    model_ = std::make_unique<TVideoListModel>(videoList_);
    runner_ = std::make_unique<TListRunner>(videoList_, locale_);
    ListView1->UseModel(model_.get());
    BindEvents();

    // Starting values for two settings that have no widget. They are set before the storage is
    // built, so they stand wherever nothing stored takes their place.
    addMask_ = QString::fromUtf8(kDefaultVideoMask);
    lastFolder_ = QDir::toNativeSeparators(QDir::homePath());
    // One entry for each stored value, tying its name in the store to the widget, member or pair
    // of functions that holds it. The entries point into this form, so the members they name must
    // live as long as host_. The watch folders go through functions because their items are read
    // and set by the control's own methods.
    host_ = std::make_unique<TQtFormHost>(
        *this, std::vector<TStoredProperty>{
                   {"ListBox2.Items", nullptr, ListBox2},
                   {"virtualdubjobs.Text", virtualdubjobs, nullptr},
                   {"vdubPath.Text", vdubPath, nullptr},
                   {"VideoMask.Text", nullptr, nullptr, &addMask_},
                   {"LastFolder.Text", nullptr, nullptr, &lastFolder_},
                   {"Instances.Text", nullptr, nullptr, nullptr, editInstances},
                   {"SharedJobList.Text", sharedJobs, nullptr},
                   {"PathMap.Items", nullptr, nullptr, nullptr, nullptr, pathMap},
                   {.name = "OutputFolder.Text", .text = outputFolder},
                   {.name = "KeepLastOnly.Checked", .check = keepLastOnly},
                   {.name = "SkipDone.Checked", .check = skipDone},
                   {.name = "WhenDone.ItemIndex", .choice = whenDone},
                   {.name = "DoneCommand.Text", .text = doneCommand},
                   {.name = "WatchFolders.Items",
                    .getItems = [this] { return WatchFolders1->Items(); },
                    .setItems = [this](const std::vector<std::string>& items) { WatchFolders1->SetItems(items); }},
                   {.name = "WatchSettle.Text", .value = &watchSettle_},
                   {.name = "WatchScan.Text", .value = &watchScan_}});
    FormStorage1 = std::make_unique<TFormStorage>(*store_, *host_, program);
    FormStorage1->IniSection = "Ostrevin";
    FormStorage1->UseRegistry = true;
    // The names are taken from the table above, so a new setting is added there and nowhere else
    // in this constructor.
    for (const auto& p : host_->StoredProperties()) FormStorage1->StoredProps.emplace_back(p.name);

    FormCreate();
}

// Does its own stopping instead of counting on closeEvent, since a form can be destroyed without
// having been closed. Each failure of the storage is caught here, because an exception that leaves
// a destructor ends the program.
TForm1::~TForm1() {
    closed_ = true;
    folderWatch_.reset();
    {
        // The thread begun in showEvent is detached and may still be running. It posts to the form
        // under this same lock, so either it finds null from now on, or its call is already queued
        // and Qt drops it together with the form.
        const std::lock_guard lock(reach_->mutex);
        reach_->form = nullptr;
    }
    runner_->Shutdown();
    try {
        FormStorage1->OnDestroy();
    } catch (const ReadOnlyStoreError& e) {
        // A store that may not be written is said once.
        if (!readOnlySaid_) dialogs_->ShowError(qt::Q(e.what()));
    } catch (const std::exception& e) {
        dialogs_->ShowError(qt::Q(e.what()));
    }
    FormDestroy();
}

// Handlers that can throw are called through Guard instead of being connected directly, since an
// exception must not pass from a slot into Qt's event loop. ListView1DblClick and bAddFolderClick
// count on this: they report trouble by throwing Error.
void TForm1::BindEvents() {
    connect(bAbout, &QPushButton::clicked, this, [this] { Guard([this] { bAboutClick(); }); });
    connect(bClear, &QPushButton::clicked, this, [this] { Guard([this] { bClearClick(); }); });
    connect(bRemove, &QPushButton::clicked, this, [this] { Guard([this] { bRemoveClick(); }); });
    connect(bsort, &QPushButton::clicked, this, [this] { Guard([this] { suitempbsortClick(); }); });
    connect(MakeJobsFile, &QPushButton::clicked, this, [this] { Guard([this] { suitempMakeJobsFileClick(); }); });
    connect(runTheBatch, &QPushButton::clicked, this, [this] { Guard([this] { suitemprunTheBatchClick(); }); });
    connect(bWiz, &QPushButton::clicked, this, [this] { Guard([this] { bWizClick(); }); });
    connect(bAddFiles, &QPushButton::clicked, this, [this] { Guard([this] { bAddFilesClick(); }); });
    connect(bAddFolder, &QPushButton::clicked, this, [this] { Guard([this] { bAddFolderClick(); }); });
    connect(bAddSources, &QPushButton::clicked, this, [this] { Guard([this] { bAddSourcesClick(); }); });
    connect(bOutputFolder, &QPushButton::clicked, this, [this] { Guard([this] { bOutputFolderClick(); }); });
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, [this] { Guard([this] { bAddFilesClick(); }); });
    connect(ListView1, &QTreeView::doubleClicked, this, [this] { Guard([this] { ListView1DblClick(); }); });
    connect(model_.get(), &TVideoListModel::totalsChanged, this, &TForm1::ShowTotals);
    connect(runner_.get(), &TListRunner::busyChanged, this, &TForm1::ListBusyChanged);
    watch_ = new TRunWatch(this);
    // The model asks the watch for a file's state by its path. When statusChanged comes, the model
    // is told that the answers may differ, and the summary and the buttons are worked out again,
    // since a run may have begun or ended with it.
    model_->StatusOf = [this](const std::string& path) { return watch_->StatusOf(path); };
    model_->PercentOf = [this](const std::string& path) { return watch_->PercentOf(path); };
    connect(watch_, &TRunWatch::statusChanged, this, [this] {
        model_->StatusChanged();
        ShowRunSummary();
        UpdateActions();
    });
    connect(watch_, &TRunWatch::runEnded, this, [this] { Guard([this] { RunEnded(); }); });
    connect(watch_, &TRunWatch::logLine, this, [this](const QString& line) { LogLine(S(line)); });
    connect(watch_, &TRunWatch::listTorn, this,
            [this](const QString& message) { Guard([this, message] { ListTorn(S(message)); }); });
    connect(whenDone, &QComboBox::currentIndexChanged, this,
            [this](int index) { doneCommand->setEnabled(index == kWhenDoneCommand); });
    connect(bRetry, &QPushButton::clicked, this, [this] { Guard([this] { bRetryClick(); }); });
    connect(bPause, &QPushButton::clicked, this, [this] { Guard([this] { bPauseClick(); }); });
    connect(bStopAfter, &QPushButton::clicked, this, [this] { Guard([this] { bStopAfterClick(); }); });
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Guard([this, at] { ListView1ContextPopup(at); }); });
    connect(miOpen, &QAction::triggered, this, [this] { Guard([this] { miOpenClick(); }); });
    connect(miRename, &QAction::triggered, this, [this] { Guard([this] { miRenameClick(); }); });
    connect(miTrash, &QAction::triggered, this, [this] { Guard([this] { miTrashClick(); }); });
    connect(miRemoveFromList, &QAction::triggered, this, [this] { Guard([this] { miRemoveFromListClick(); }); });
    connect(miRetryFile, &QAction::triggered, this, [this] { Guard([this] { miRetryFileClick(); }); });
    progress_ = new TProgressStatus(StatusBar1, progressText, stopButton, *runner_, this);
    // Connected after the status bar's own, so its progress is gone before the box is shown.
    connect(runner_.get(), &TListRunner::failed, this,
            [this](const QString& message) { dialogs_->ShowError(message); });
    connect(runner_.get(), &TListRunner::stopped, this, [this](const QString& line) { LogLine(S(line)); });
    connect(runner_.get(), &TListRunner::logLine, this, [this](const QString& line) { LogLine(S(line)); });
    model_->OnEdited = [this](int row, const std::string& text) { Guard([&] { ListView1Edited(row, text); }); };
    ListView1->OnEditing = [this](int row) { return ListView1Editing(row); };
    FileDrop1->OnDrop = [this] { Guard([this] { FileDrop1Drop(); }); };
    FileDrop2->OnDrop = [this] { Guard([this] { FileDrop2Drop(); }); };
    // Key presses on both lists pass through eventFilter before the lists see them; that is how
    // Delete, F2 and Enter get their meaning here.
    ListView1->installEventFilter(this);
    ListBox2->installEventFilter(this);

    // The watch takes the settings as they are when it begins: a change begins it again.
    watchRestart_ = new QTimer(this);
    // A pending QTimer that is started again begins its wait anew. Starts at 0, 100 and 200 ms
    // thus lead to one RestartWatch at about 500 ms, not to three while a path is still being
    // typed.
    watchRestart_->setSingleShot(true);
    watchRestart_->setInterval(300);
    connect(watchRestart_, &QTimer::timeout, this, [this] { Guard([this] { RestartWatch(); }); });
    // A cancelled dialog returns an empty string and leaves lastFolder_ alone; a chosen folder
    // also becomes the place where the next dialog opens.
    WatchFolders1->ChooseFolder = [this] {
        const QString chosen = dialogs_->ChooseDirectory(QStringLiteral("Watch folder"), lastFolder_);
        if (!chosen.isEmpty()) lastFolder_ = QDir::toNativeSeparators(chosen);
        return chosen.isEmpty() ? chosen : QDir::toNativeSeparators(chosen);
    };
    connect(WatchFolders1, &TWatchFolders::changed, this, &TForm1::WatchSettingsChanged);
    for (QLineEdit* edit : {virtualdubjobs, vdubPath, sharedJobs, outputFolder})
        connect(edit, &QLineEdit::textChanged, this, &TForm1::WatchSettingsChanged);
    connect(editInstances, &QSpinBox::valueChanged, this, &TForm1::WatchSettingsChanged);
    connect(pathMap, &QPlainTextEdit::textChanged, this, &TForm1::WatchSettingsChanged);
    for (QCheckBox* box : {keepLastOnly, skipDone})
        connect(box, &QCheckBox::toggled, this, &TForm1::WatchSettingsChanged);
    // The list widget's items are followed through its model, which tells of rows however they
    // came or went: by drop, button, key or loading. The two row signals share one signature and
    // so fit one loop; dataChanged has another and is connected by itself.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(ListBox2->model(), signal, this, &TForm1::WatchSettingsChanged);
    connect(ListBox2->model(), &QAbstractItemModel::dataChanged, this, &TForm1::WatchSettingsChanged);
}

// Returning true swallows the key and false lets the widget have it, so arrows, letters and the
// like still work in the video list. Keys are turned into the VK_ codes that the handlers compare
// with; both Enter keys give VK_RETURN.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == ListView1) {
        // While the in-place editor is open its keys are its own.
        if (ListView1->IsEditing()) return false;
        int code = 0;
        switch (key->key()) {
            case Qt::Key_F2: code = VK_F2; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: code = VK_RETURN; break;
            case Qt::Key_Delete: code = VK_DELETE; break;
            default: return false;
        }
        // Called without Guard, since ListView1KeyDown catches everything itself.
        ListView1KeyDown(code);
        return true;
    }
    if (watched == ListBox2 && key->key() == Qt::Key_Delete) {
        int code = VK_DELETE;
        Guard([&] { ListBox1KeyDown(ListBox2, code); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event again when a hidden or minimized window comes back; what follows is
    // for the first one only.
    if (shown_) return;
    shown_ = true;
    // The error box waits until the window is up.
    try {
        FormStorage1->OnShow();
    } catch (const std::exception& e) {
        // A store left alone is said once, by its notice, which names the file and the reason.
        if (!store_->Frozen()) {
            // The text is copied because the exception is gone by the time the timer fires. A zero
            // timer runs once control is back in the event loop, so the box does not hold up the
            // show event.
            QString message = qt::Q(e.what());
            QTimer::singleShot(0, this, [this, message] { dialogs_->ShowError(message); });
        }
    }
    // Comes after the storage's turn, so that a size or place set there is checked against the
    // screen as well.
    FitOntoScreen(*this);
    QTimer::singleShot(0, this, &TForm1::ShowStoreNotice);
    Guard([this] { RestartWatch(); });
    std::vector<std::string> folders;
    // A store of another kind has no file to name, so no folder of its own is cleared for it.
    if (const auto* file = dynamic_cast<const RegFileStore*>(store_.get()))
        folders.push_back(ExtractFilePath(file->path()));
    // What became of the jobs of the stored list, counted from it, and what killed writes left
    // beside the store and the list: found off the window's thread, since the prefix and a network
    // folder may be slow to answer.
    reach_->form = this;
    // Widgets may be read on the window's thread only, so every setting the thread needs is copied
    // into the lambda before it starts. It also holds its own copy of reach_, because the form may
    // be gone first and nobody waits for a detached thread.
    std::thread([reach = reach_, folders, shared = SharedSettings(), jobList = S(virtualdubjobs->text()),
                 vdub = S(vdubPath->text()), prefix = qgetenv("WINEPREFIX").toStdString(),
                 home = S(QDir::homePath())]() mutable {
        std::string list;
        ToProgram toProgram;
        try {
            const TWineSetup setup(vdub, prefix, home);
            toProgram = ProgramNames(setup);
            // With a shared list in use the file watched is the shared one, otherwise the one
            // named in the job list field. When resolving fails, list stays empty: the folders
            // gathered so far are still cleared below, and then the thread ends.
            list = shared.Shared() ? SharedTarget(setup, shared, jobList, vdub).list : setup.Resolve(jobList);
            folders.push_back(ExtractFilePath(ExpandFileName(list)));
        } catch (const std::exception&) {
            // A path that cannot be resolved is said when the list is made or run.
        }
        for (const std::string& folder : folders) sys::ClearLeftoverTemporaries(folder);
        if (list.empty() || !sys::IsRegularFile(list)) return;
        // The lock is held until the call is queued, so the destructor cannot clear the pointer
        // between the test and its use. The call itself runs later on the window's thread, where
        // watch_ may be touched.
        const std::lock_guard lock(reach->mutex);
        if (TForm1* form = reach->form)
            QMetaObject::invokeMethod(
                form,
                [form, list, toProgram] {
                    // A list made or run meanwhile is the one to watch.
                    if (form->watch_->JobList().empty()) form->watch_->TrackStored(list, toProgram);
                },
                Qt::QueuedConnection);
    }).detach();
}

void TForm1::ShowStoreNotice() {
    const std::string notice = store_->TakeNotice();
    if (!notice.empty()) dialogs_->ShowError(Q(notice));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The question comes up only when a keeper exists, has not ended and has not been asked to
    // stop; the && chain skips it otherwise. A No returns before anything is shut down, so the
    // window goes on as it was.
    if (const auto& keeper = watch_->Keeper();
        keeper && !keeper->Ended() && !keeper->Stopping() &&
        !dialogs_->Confirm(QStringLiteral("VirtualDub instances are still working the shared job list. "
                                          "Once Ostrevin is closed it starts no more of them and lets no "
                                          "later pass go. Close anyway?"))) {
        event->ignore();
        return;
    }
    // Watched only while the window is open.
    closed_ = true;
    // Stopped before the watch is dropped: a restart still pending from a recent change of
    // settings would otherwise fire later and call RestartWatch on a closing form.
    watchRestart_->stop();
    folderWatch_.reset();
    runner_->Shutdown();
    try {
        FormStorage1->OnClose();
    } catch (const std::exception& e) {
        // Remembered for the destructor, which meets the same store again and would otherwise show
        // the same message a second time.
        readOnlySaid_ = dynamic_cast<const ReadOnlyStoreError*>(&e) != nullptr;
        dialogs_->ShowError(qt::Q(e.what()));
    }
    // Reached after a failed save too: the error is shown, but it does not keep the window open.
    event->accept();
}

void TForm1::FormCreate() {
    VCFs = std::make_unique<tVCFs>();
}

void TForm1::FormDestroy() {
    VCFs.reset();
}

void TForm1::LogLine(const std::string& line) {
    Memo1->appendPlainText(Q(line));
}

void TForm1::bAboutClick() {
    dialogs_->ShowMessage(QString::fromUtf8(kAppTitle) + QStringLiteral("\r\nby ") + QString::fromUtf8(kAuthor) +
                          QStringLiteral("\r\nHome page: ") + QString::fromUtf8(kHomePage));
}

void TForm1::bClearClick() {
    if (dialogs_->Confirm(QStringLiteral("Really delete?"))) videoList_.ClearFiles();
}

void TForm1::bRemoveClick() {
    runner_->RemoveByCodec(S(editCodec->text()));
}

void TForm1::suitempbsortClick() {
    runner_->SortAndRemoveDuplicates();
}

// Built anew on each call from the field as it stands, so an edited path counts from the next use.
// An unset WINEPREFIX comes through as an empty string.
TWineSetup TForm1::Wine() const {
    return TWineSetup(S(vdubPath->text()), qgetenv("WINEPREFIX").toStdString(), S(QDir::homePath()));
}

TSharedSettings TForm1::SharedSettings() const {
    TSharedSettings shared;
    shared.instances = editInstances->value();
    shared.sharedList = S(sharedJobs->text().trimmed());
    // Every line is passed on, blank ones too: two lines closed by a newline give three entries,
    // the last one empty, and an empty box gives one empty entry. Whoever reads pathMap has to
    // allow for them.
    for (const QString& line : pathMap->toPlainText().split(QLatin1Char('\n'))) shared.pathMap.push_back(S(line));
    return shared;
}

// Gives the first selected row, or -1 when none is selected; callers must test for that before
// they ask videoList_ for an entry.
int TForm1::SelectedRow() const {
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TForm1::ListView1DblClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    const std::string& path = videoList_.Entry(row).path;
    // ShellOpen answers with a plain false. It is made an exception here so that the Guard around
    // each caller tells the user.
    if (!ShellOpen(path)) throw Error("No program could be started to open \"" + path + "\"");
}

bool TForm1::ListView1Editing(int) {
    return !runner_->Busy();  // rows wait while the list is being worked on
}

void TForm1::ListView1Edited(int row, const std::string& text) {
    LogLine(videoList_.Entry(row).path + " / " + text);
}

void TForm1::ListView1KeyDown(int key) {
    try {
        const int row = SelectedRow();
        // While the runner works on the list, Enter is the one key let through: it opens a file
        // and leaves the rows alone, whereas F2 and Delete would change them under the work.
        if (row < 0 || (runner_->Busy() && key != VK_RETURN)) return;
        switch (key) {
            case VK_F2: RenameSelected(); break;
            case VK_RETURN:
                // A file that cannot be opened is said, as for a double-click.
                Guard([this] { ListView1DblClick(); });
                break;
            case VK_DELETE: {
                const std::string path = videoList_.Entry(row).path;
                // The kind decides how much is done. For a missing file or a folder the test below
                // stops early and only the row goes. For any other kind the trash is tried first;
                // if it takes the file, the question is skipped and the row is removed.
                const sys::Kind kind = sys::KindOf(path);
                // Where no trash takes the file, deleting it cannot be undone: asked first, and a
                // No leaves the file and its row.
                if (kind != sys::Kind::Missing && kind != sys::Kind::Folder && !MoveToTrash(path)) {
                    if (!dialogs_->ConfirmDefaultNo(Q("\"" + path +
                                                      "\" cannot go to the trash, from where it could be "
                                                      "taken back. Delete it for good?")))
                        return;
                    // The question let other work in: nothing is done unless the row is as asked.
                    if (runner_->Busy() || row >= videoList_.Count() || videoList_.Entry(row).path != path) return;
                    DeleteFileA(path);
                }
                videoList_.RemoveEntry(row);
                // Qt would select the next row, and a second press would delete its file too.
                ListView1->selectionModel()->clear();
                break;
            }
            default: break;
        }
    } catch (...) {
        // Nothing a key does on the list is reported.
    }
}

void TForm1::ListView1ContextPopup(const QPoint& at) {
    const QModelIndex index = ListView1->indexAt(at);
    if (!index.isValid()) return;
    // Kept as a member because popup() returns at once and the chosen action runs later.
    menuRow_ = index.row();
    // The row is selected as well, since the actions go through SelectedRow and not through
    // menuRow_. The current index is then moved with NoUpdate, which leaves this selection as it
    // is.
    ListView1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ListView1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // Must run after menuRow_ is set and before the menu opens, so that its entries are enabled
    // for the row under the pointer.
    UpdateActions();
    ListView1Menu->popup(ListView1->viewport()->mapToGlobal(at));
}

void TForm1::miOpenClick() {
    // The row is tested again because the list may have become shorter while the menu was open.
    if (menuRow_ >= 0 && menuRow_ < videoList_.Count()) ListView1DblClick();
}

void TForm1::miRenameClick() {
    if (menuRow_ >= 0 && menuRow_ < videoList_.Count() && !runner_->Busy()) RenameSelected();
}

void TForm1::miTrashClick() {
    if (menuRow_ >= 0 && menuRow_ < videoList_.Count()) ListView1KeyDown(VK_DELETE);
    // Forgotten after use: once the row is removed, the same number would stand for the file that
    // moved up into its place, and the actions would be enabled for that one.
    menuRow_ = -1;
}

void TForm1::RenameSelected() {
    const int row = SelectedRow();
    const std::string caption = videoList_.Entry(row).path;
    // Only the bare name is offered; folder and extension are put back from the old path. For
    // "/v/clip.avi" the field starts with "clip", and typing "new" gives "/v/new.avi".
    QString value = Q(ChangeFileExt(ExtractFileName(caption), ""));
    QString prefix;
    // Left by a cancel or by a rename that worked. value keeps what was typed, so the next round
    // starts from it and not from the old name.
    for (;;) {
        if (!dialogs_->InputQuery(QStringLiteral("Cambia nome al file"), prefix + QStringLiteral("Nuovo nome"), value))
            return;
        const std::string target = ChangeFileExt(ExtractFilePath(caption) + S(value), ExtractFileExt(caption));
        // FileExists alone would leave a gap in which another program could create the target;
        // MoveFileA never replaces a file, so that one is kept too. The row gets its new path only
        // after the file has moved.
        if (!FileExists(target) && MoveFileA(caption, target)) {
            videoList_.SetEntryPath(row, target);
            return;
        }
        prefix = QStringLiteral("Il file esiste! ");
    }
}

void TForm1::FileDrop1Drop() {
    runner_->AddUriList(std::move(FileDrop1->UriList));  // read after the operation running now, if any
}

void TForm1::AddFromAnotherStart(std::string uriList) {
    // A list handed over takes the same way as a drop on the video list. An empty one adds nothing
    // and merely brings the window to the front.
    if (!uriList.empty()) {
        PageControl1->setCurrentWidget(tsVideo);
        FileDrop1->UriList = std::move(uriList);
        Guard([this] { FileDrop1Drop(); });
    }
    // Clears the minimized flag and keeps the others, so a maximized window comes back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TForm1::ListBox1KeyDown(QObject* sender, int& key) {
    auto* list = qobject_cast<QListWidget*>(sender);
    if (list == nullptr || key != VK_DELETE) return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    // takeItem removes the row but hands the item to the caller, so it has to be deleted here. One
    // press removes one row, the first of the selection.
    delete list->takeItem(list->row(selected.front()));
    list->selectionModel()->clear();  // as in the video list, no row is picked for the next press
}

void TForm1::bAddFilesClick() {
    QString filter = addMask_;
    // The mask is kept with semicolons, while Qt's file filter wants spaces: "*.avi; *.mkv"
    // becomes "*.avi *.mkv", with simplified() folding the double space.
    filter.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QStringList chosen =
        dialogs_->ChooseFiles(QStringLiteral("Add video files"), lastFolder_,
                              QStringLiteral("Video files (%1);;All files (*)").arg(filter.simplified()));
    if (chosen.isEmpty()) return;
    lastFolder_ = QDir::toNativeSeparators(QFileInfo(chosen.front()).absolutePath());
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(chosen.size()));
    for (const QString& p : chosen) paths.push_back(S(p));
    runner_->AddFiles(std::move(paths));  // read after the operation running now, as a drop is
}

void TForm1::bAddFolderClick() {
    // The dialog works on copies, so a cancel, or a folder that turns out not to exist, leaves the
    // remembered folder, mask and depth as they were.
    QString folder = lastFolder_, mask = addMask_;
    bool deep = addDeep_;
    if (!dialogs_->ChooseFolder(folder, mask, deep)) return;
    if (!QFileInfo(folder).isDir()) throw Error("The folder \"" + S(folder) + "\" was not found");
    // The folder as the system writes it: its files are named below it with its own separator.
    lastFolder_ = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    addMask_ = mask.isEmpty() ? QString::fromUtf8(kDefaultVideoMask) : mask;
    addDeep_ = deep;
    runner_->AddFolder(S(lastFolder_), S(addMask_), deep);
}

void TForm1::bAddSourcesClick() {
    const QStringList chosen =
        dialogs_->ChooseFiles(QStringLiteral("Add settings sources"), lastFolder_,
                              QStringLiteral("VirtualDub settings and job lists (*.vcf *.jobs);;All files (*)"));
    if (chosen.isEmpty()) return;
    lastFolder_ = QDir::toNativeSeparators(QFileInfo(chosen.front()).absolutePath());
    for (const QString& path : chosen) ListBox2->addItem(path);  // as a drop adds them
}

void TForm1::bOutputFolderClick() {
    const QString typed = outputFolder->text().trimmed();
    const QString chosen =
        dialogs_->ChooseDirectory(QStringLiteral("Output folder"), typed.isEmpty() ? lastFolder_ : typed);
    if (chosen.isEmpty()) return;
    outputFolder->setText(chosen);
    lastFolder_ = chosen;
}

void TForm1::FileDrop2Drop() {
    for (const auto& path : FileDrop2->Files) ListBox2->addItem(Q(path));
}

void TForm1::bWizClick() {
    // The store is asked first and the search through Wine() comes second. That search yields just
    // the program, so the job list is named after it: "VirtualDub.exe" gives "VirtualDub.jobs"
    // beside it. When neither finds anything, both fields keep their text.
    auto found = FindVirtualDub(*store_);
    if (!found) {
        const std::string program = Wine().FindVirtualDubFallback();
        if (!program.empty()) found = VirtualDubLocation{program, ChangeFileExt(program, ".jobs")};
    }
    if (!found) return;
    virtualdubjobs->setText(Q(found->jobsPath));
    vdubPath->setText(Q(found->programPath));
}

void TForm1::ListBusyChanged(bool busy) {
    UpdateActions();
    // A rename typed before the work began lands before the worker reads the rows.
    if (busy) ListView1->FinishEditing();
}

// Works everything out from the runner, the watch, the keeper and menuRow_ on each call, without
// relying on an earlier call, so it can be run after any change of these, in any order.
void TForm1::UpdateActions() {
    // One operation on the list and its job list at a time. While VirtualDub works the list, no
    // second run, no Make over it (VirtualDub rewrites the list and would put back what it holds)
    // and no Retry beside it; "Stop" of a shared run stays at hand.
    const bool busy = runner_->Busy();
    const bool runs = watch_->Running();
    const auto& keeper = watch_->Keeper();
    // True from the moment a keeper exists until it has ended, also while it is stopping. In that
    // time the run button reads "Stop", and it is greyed once a stop has been asked for.
    const bool kept = keeper && !keeper->Ended();
    *plainRun_ = runs && !keeper;
    for (QWidget* w : std::initializer_list<QWidget*>{bClear, bRemove, bsort}) w->setEnabled(!busy);
    MakeJobsFile->setEnabled(!busy && !runs);
    bRetry->setEnabled(!busy && !runs);
    runTheBatch->setText(kept ? QStringLiteral("Stop") : QStringLiteral("Run the batch"));
    runTheBatch->setEnabled(kept ? !keeper->Stopping() : !busy && !runs);
    // Why they wait, where the reason is the run.
    const QString waits = runs ? QStringLiteral("VirtualDub is working the job list") : QString();
    MakeJobsFile->setToolTip(waits);
    bRetry->setToolTip(waits);
    // A button that reads "Stop" is not waiting for the run, so the reason is not put on it.
    if (!kept) runTheBatch->setToolTip(waits);
    // Pause and stop-after steer the instances kept; once a stop is asked there is nothing to steer.
    const TInstanceKeeper::Hold held = kept ? keeper->Held() : TInstanceKeeper::Hold::None;
    // Stop-after cannot be taken back from here: once it is held, both buttons are greyed, though
    // they stay visible until the keeper has ended. A pause leaves them enabled, so that "Resume"
    // can be pressed.
    const bool steers = kept && !keeper->Stopping() && held != TInstanceKeeper::Hold::StopAfter;
    bPause->setText(held == TInstanceKeeper::Hold::Paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    for (QPushButton* b : {bPause, bStopAfter}) {
        b->setVisible(kept);
        b->setEnabled(steers);
    }
    // The row the menu is on: its file's actions wait while the list is worked on, as its keys do.
    const bool row = menuRow_ >= 0 && menuRow_ < videoList_.Count();
    miOpen->setEnabled(row);
    for (QAction* a : {miRename, miTrash, miRemoveFromList}) a->setEnabled(row && !busy);
    // row has to come first in this chain: it keeps Entry from being called with -1 or with a row
    // past the end.
    miRetryFile->setEnabled(row && !busy && !runs && !watch_->JobsToRetryOf(videoList_.Entry(menuRow_).path).empty());
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A font change that arrives before the layout is finished is passed over. Afterwards the
    // totals are set again behind FitToFont, since their size is measured with the new font.
    if (event->type() != QEvent::FontChange || !laidOut_) return;
    FitToFont();
    ShowTotals();
}

void TForm1::ShowTotals() {
    filecount->setText(Q(videoList_.FileCountText()));
    filecount->adjustSize();
    bytescount->setText(Q(videoList_.ByteCountText()));
    // A total of hundreds of terabytes is wider than the panel: it goes on a second line, whole.
    const int room = Panel1->width() - 2 * bytescount->x();
    bytescount->setWordWrap(bytescount->fontMetrics().horizontalAdvance(bytescount->text()) > room);
    if (bytescount->wordWrap())
        bytescount->resize(room, bytescount->heightForWidth(room));
    else
        bytescount->adjustSize();
}

}  // namespace ost
