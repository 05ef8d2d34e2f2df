#pragma once
// The main window: its controls under their names, its event table and its handlers.

#include <QHash>
#include <QMainWindow>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "batch/make.h"
#include "batch/queuerun.h"
#include "batch/sharedrun.h"
#include "jobs/vcfs.h"
#include "media/videolist.h"
#include "qt/text.h"
#include "ui/desktopsignals.h"
#include "ui/dialogs.h"
#include "ui/form1layout.h"
#include "ui/formhost.h"
#include "ui/qtlocale.h"

class QFrame;
class QLabel;
class QPoint;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QShortcut;

namespace ost {

class TFileDrop;
class TListRunner;
class TListView;
class TProgressStatus;
class TRunWatch;
class TFormStorage;
class TVideoListModel;
class IStore;
class TWineSetup;
class TWindowWatch;
struct TWatchAsk;

// The key codes the handlers speak in, as the Windows virtual keys they were written for.
enum TVirtualKey : int { VK_RETURN = 13, VK_DELETE = 46, VK_F2 = 113 };

struct TForm1Options {
    std::unique_ptr<IDialogs> dialogs;  // the Qt dialogs when empty
    std::shared_ptr<IStore> store;      // the user's settings store when empty
    std::string programPath;            // names the settings key; this executable when empty
};

class TForm1 : public QMainWindow, public TForm1Layout {
    Q_OBJECT
public:
    explicit TForm1(TForm1Options options = {});
    ~TForm1() override;

    std::unique_ptr<TFormStorage> FormStorage1;

    // The pass list, owned by the window from FormCreate to FormDestroy.
    std::unique_ptr<tVCFs> VCFs;

    TVideoList& VideoList() { return videoList_; }
    // The one table of the properties the settings keep, in the order they are saved.
    const std::vector<TStoredProperty>& StoredProperties() const { return host_->StoredProperties(); }
    // The long list work running in the background, with its progress in the status bar.
    TListRunner& ListRunner() { return *runner_; }
    IDialogs& Dialogs() { return *dialogs_; }

    // Handlers of the event table.
    void FormCreate();
    void FormDestroy();
    void bAboutClick();
    void bClearClick();
    void bRemoveClick();
    void suitempbsortClick();
    void suitempMakeJobsFileClick();
    void suitemprunTheBatchClick();
    void ListView1DblClick();
    bool ListView1Editing(int row);
    void ListView1Edited(int row, const std::string& text);
    void ListView1KeyDown(int key);
    void FileDrop1Drop();
    void ListBox1KeyDown(QObject* sender, int& key);
    void FileDrop2Drop();
    void bWizClick();
    // Files, a folder's files or settings sources added through the desktop's dialogs.
    void bAddFilesClick();
    void bAddFolderClick();
    void bAddSourcesClick();
    // The output folder chosen with the desktop's folder dialog.
    void bOutputFolderClick();
    // "Retry failed": the failed, aborted and interrupted jobs and the later passes of their
    // files back to Waiting, then the batch run again.
    void bRetryClick();
    // "Pause" / "Resume" and "Stop after the running jobs" of the instances kept.
    void bPauseClick();
    void bStopAfterClick();
    // The rows' context menu, for the row at `at` in the list's viewport.
    void ListView1ContextPopup(const QPoint& at);
    // "Remove from list": the row goes, never its file; its jobs in a shared list that have not
    // begun go off the list with it.
    void miRemoveFromListClick();
    void miOpenClick();
    void miRenameClick();
    void miTrashClick();
    // "Retry this file": its failed, aborted or interrupted jobs and the rest of their chains.
    void miRetryFileClick();
    // Starts VirtualDub, or its instances on a shared list, as the worker prepared it.
    void StartRun(bool wineMode, const TSharedSettings& shared, const TSharedTarget& target, const TQueueRun& run,
                  const TListUpdater& updater);
    // What VirtualDub did with the jobs of the list it runs.
    TRunWatch& RunWatch() { return *watch_; }

    // The choices of "When done", by their index.
    enum : int { kWhenDoneNothing = 0, kWhenDoneNotify = 1, kWhenDoneCommand = 2 };
    // What the desktop is told of a batch; tests put recorders in.
    void SetDesktop(std::unique_ptr<INotifier> notifier, std::unique_ptr<ITaskbarProgress> taskbar);
    // The report a "When done" command is given on its standard input: what "status --json"
    // says of `list`, with the jobs a stop took off it and those seen with warnings. Made on a
    // thread of its own; none is given while it is not set.
    using TDoneReport = std::function<std::string(const std::string& list, std::size_t stopped,
                                                  const std::unordered_set<std::uint64_t>& warned)>;
    void SetDoneReport(TDoneReport report) { doneReport_ = std::move(report); }

    // The watch of the "Watch folders" while the window is open; null while none is listed.
    TWindowWatch* FolderWatch() { return folderWatch_.get(); }

    void LogLine(const std::string& line);
    // What a later start of the window handed over: its names (a drop's URI list, or nothing)
    // added as a drop on the list adds them, and the window brought to the front.
    void AddFromAnotherStart(std::string uriList);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs one handler; an error escaping it goes to the default error display.
    template <typename F>
    void Guard(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            dialogs_->ShowError(qt::Q(e.what()));
        }
    }

    void BindEvents();
    int SelectedRow() const;
    void RenameSelected();
    void ShowTotals();
    void ListBusyChanged(bool busy);
    // Which buttons are at hand, and what they say, from the state of the list and of the run.
    void UpdateActions();
    TWineSetup Wine() const;
    void ShowStoreNotice();
    void ShowRunSummary();
    // What reading the sources for Make did, shown: the pass list, the Log, the rows emptied.
    void ShowSourcesRead(const TMakeRequest& request, const TMakeOutcome& outcome);
    // What the Settings page says about more than one VirtualDub.
    TSharedSettings SharedSettings() const;
    void RunEnded();
    // What "When done" asks once a batch has ended.
    void WhenDone();
    // Puts back the jobs `jobs` of the list watched, on the worker, and runs the batch again.
    void RetryChosen(const std::vector<std::size_t>& jobs);
    int menuRow_ = -1;  // the row the context menu was opened on
    // The watched list is torn: said, and its repair offered.
    void ListTorn(const std::string& message);
    // Make, on the worker; a disk found short is asked about, and made all the same on Yes.
    void MakeJobList(bool shortfallAccepted);
    // The watch begun again with the settings as they are now, soon after any change to them.
    void WatchSettingsChanged();
    void RestartWatch();
    // Files that arrived in a watched folder: queued on the worker, after what the list's work
    // holds, then shown in the video list with their status.
    void WatchArrived(std::shared_ptr<TWatchAsk> ask);
    void WatchQueued(const TWatchAsk& ask);

    std::unique_ptr<IDialogs> dialogs_;
    QtLocale locale_;
    TVideoList videoList_;
    // After the list they work on: members go in reverse order, so these go first.
    std::unique_ptr<TVideoListModel> model_;
    std::unique_ptr<TListRunner> runner_;
    TProgressStatus* progress_ = nullptr;
    TRunWatch* watch_ = nullptr;
    std::shared_ptr<IStore> store_;
    bool readOnlySaid_ = false;
    // Kept in the settings: which files "Add folder..." takes, and where the dialogs open.
    QString addMask_;
    QString lastFolder_;
    bool addDeep_ = false;  // the save at close met a store that may not be written
    std::unique_ptr<TQtFormHost> host_;
    bool shown_ = false;
    std::unique_ptr<INotifier> notifier_;
    std::unique_ptr<ITaskbarProgress> taskbar_;
    TDoneReport doneReport_;
    // Kept in the settings without a control: how long a file that arrives must stay as it is,
    // and how often every watched folder is scanned, in seconds.
    QString watchSettle_ = QStringLiteral("30"), watchScan_ = QStringLiteral("10");
    std::unique_ptr<TWindowWatch> folderWatch_;
    QTimer* watchRestart_ = nullptr;
    bool closed_ = false;
    // A VirtualDub of one list runs: it writes the whole list as it goes, so nothing is queued
    // into it meanwhile. Read by the worker.
    std::shared_ptr<std::atomic<bool>> plainRun_ = std::make_shared<std::atomic<bool>>(false);
    // What threads of the window's own reach it through: cut as the window goes, so that one a
    // slow disk held hands nothing to a window that is gone.
    struct TReach {
        std::mutex mutex;
        TForm1* form = nullptr;
    };
    std::shared_ptr<TReach> reach_ = std::make_shared<TReach>();
};

}  // namespace ost
