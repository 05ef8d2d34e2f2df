// The window's handlers of the batch: making the job list, running VirtualDub on it, retrying
// what failed, and what the run came to.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <optional>
#include <thread>
#include <unordered_set>

#include "batch/donecommand.h"
#include "batch/make.h"
#include "batch/outputs.h"
#include "batch/queuerun.h"
#include "batch/repair.h"
#include "batch/retry.h"
#include "batch/runreading.h"
#include "batch/sharedrun.h"
#include "common/appinfo.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "qt/text.h"
#include "settings/formstorage.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/runwatch.h"
#include "ui/videomodel.h"
#include "wine/prefix.h"

namespace ost {

using qt::Q;
using qt::S;

void TForm1::suitempMakeJobsFileClick() {
    MakeJobList(false);
}

void TForm1::MakeJobList(bool shortfallAccepted) {
    // Everything that may wait on a disk (resolving paths, reading the sources, writing the
    // jobs, waiting for the instances' lock) runs on the worker, from copies of what is shown.
    auto request = std::make_shared<TMakeRequest>();
    request->videos = videoList_.Paths();
    for (int i = 0; i < ListBox2->count(); ++i) request->sourceRows.push_back(S(ListBox2->item(i)->text()));
    request->jobList = S(virtualdubjobs->text());
    request->virtualDub = S(vdubPath->text());
    request->shared = SharedSettings();
    request->winePrefix = qgetenv("WINEPREFIX").toStdString();
    request->home = S(QDir::homePath());
    request->outputs.folder = S(outputFolder->text());
    request->outputs.keepLastOnly = keepLastOnly->isChecked();
    request->outputs.skipDone = skipDone->isChecked();
    request->outputs.checkSpace = true;
    request->shortfallAccepted = shortfallAccepted;
    auto outcome = std::make_shared<TMakeOutcome>();
    runner_->RunTask(
        QStringLiteral("Writing"), QStringLiteral("making"), QStringLiteral("jobs"), 0,
        [this, request, outcome](const KeepGoing& keepGoing) {
            // What the sources' reading did is shown however the making ends, before it ends;
            // with a disk found short, once the user has answered, so that it is said once.
            auto show = [this, request, outcome] {
                if (!outcome->shortfalls.empty()) return;
                QMetaObject::invokeMethod(
                    this, [this, request, outcome] { ShowSourcesRead(*request, *outcome); }, Qt::QueuedConnection);
            };
            try {
                const bool made =
                    MakeJobs(*request, *outcome, keepGoing, [this](std::size_t n) { runner_->SetTotal(n); });
                show();
                return made || !outcome->shortfalls.empty();  // short of room is a question, not a stop
            } catch (...) {
                show();
                throw;
            }
        },
        [this, request, outcome] {
            if (!outcome->shortfalls.empty()) {
                QString text;
                for (const TVolumeNeed& volume : outcome->shortfalls) text += Q(ShortfallText(volume)) + u'.' + u'\n';
                // Made again, whole, once the user says so: the list is taken as it is then.
                if (dialogs_->ConfirmDefaultNo(text + QStringLiteral("\nMake the job list all the same?")))
                    MakeJobList(true);
                else
                    ShowSourcesRead(*request, *outcome);
                return;
            }
            const bool keepLast = request->outputs.keepLastOnly;
            if (!outcome->shared) {
                watch_->Track(outcome->list, outcome->videos, outcome->passes->Count(), {}, outcome->outputFolder,
                              keepLast, std::move(outcome->skippedVideos));
                return;
            }
            watch_->Track(outcome->list, outcome->videos, outcome->passes->Count(), std::move(outcome->ids),
                          outcome->outputFolder, keepLast, std::move(outcome->skippedVideos));
            // What was done: a file queued already is not queued twice.
            const std::size_t queued = outcome->queued;
            const std::size_t added =
                (outcome->videos.size() - queued) * static_cast<std::size_t>(outcome->passes->Count());
            LogLine("Added " + std::to_string(added) + " jobs to the shared job list " + outcome->list +
                    (queued == 0 ? std::string()
                                 : "; " + std::to_string(queued) + (queued == 1 ? " file was" : " files were") +
                                       " already queued"));
        });
}

void TForm1::ShowSourcesRead(const TMakeRequest& request, const TMakeOutcome& outcome) {
    VCFs = std::make_unique<tVCFs>();
    for (int k = 0; k < outcome.passes->Count(); ++k)
        VCFs->AddPass(std::make_unique<TPass>(outcome.passes->GetPass(k)));
    if (outcome.logCleared) Memo1->clear();
    for (const auto& line : outcome.logLines) LogLine(line);
    // A source not found has its row emptied, where the row still says what was read.
    for (const int row : outcome.emptiedRows)
        if (QListWidgetItem* item = ListBox2->item(row);
            item && S(item->text()) == request.sourceRows[static_cast<std::size_t>(row)])
            item->setText(QString());
}

void TForm1::suitemprunTheBatchClick() {
    if (const auto& keeper = watch_->Keeper(); keeper && !keeper->Ended()) {
        // The button is "Stop" while instances are kept.
        if (!keeper->Stopping()) {
            keeper->Stop();
            StatusBar1->showMessage(QStringLiteral("Stopping: every VirtualDub ends after its job"), 10000);
        }
        UpdateActions();
        return;
    }
    if (watch_->Running()) {
        // A second VirtualDub on the same list would take its jobs from under the first.
        StatusBar1->showMessage(QStringLiteral("VirtualDub is already running the batch"), 10000);
        return;
    }
    // What may wait on a disk (the prefix's settings, VirtualDub's folder, a list on a share) is
    // looked at on the worker; VirtualDub is started from what it found, back on this thread.
    struct Prepared {
        std::optional<TWineSetup> setup;
        TSharedSettings shared;
        TSharedTarget target;
        TQueueRun run;
    };
    auto prepared = std::make_shared<Prepared>();
    prepared->shared = SharedSettings();
    const std::string vdub = S(vdubPath->text()), jobList = S(virtualdubjobs->text());
    const std::string prefix = qgetenv("WINEPREFIX").toStdString(), home = S(QDir::homePath());
    runner_->RunTask(
        QStringLiteral("Preparing"), QStringLiteral("preparing"), QStringLiteral("the run"), 0,
        [prepared, vdub, jobList, prefix, home](const KeepGoing&) {
            prepared->setup.emplace(vdub, prefix, home);
            const TWineSetup& setup = *prepared->setup;
            if (!prepared->shared.Shared()) {
                prepared->run = PrepareQueueRun(setup, vdub, jobList);
                return true;
            }
            prepared->target = SharedTarget(setup, prepared->shared, jobList, vdub);
            if (!sys::IsRegularFile(prepared->target.list))
                throw Error("The shared job list \"" + prepared->target.list + "\" was not found. Make it first");
            prepared->run = PrepareQueueRun(setup, vdub, prepared->target.list);  // VirtualDub can be run
            prepared->run.command = SharedQueueCommand(setup, prepared->target.forVirtual);
            return true;
        },
        [this, prepared] {
            Guard([this, prepared] {
                StartRun(prepared->setup->WineMode(), prepared->shared, prepared->target, prepared->run,
                         TListUpdater(*prepared->setup));
            });
        });
}

void TForm1::StartRun(bool wineMode, const TSharedSettings& shared, const TSharedTarget& target, const TQueueRun& run,
                      const TListUpdater& updater) {
    if (watch_->Running()) return;  // started meanwhile
    if (shared.Shared()) {
        TInstanceKeeper::Setup keep;
        keep.command = run.command;
        keep.list = target.list;
        keep.instances = shared.instances;
        // Stop takes off only what this window queued, when it queued into this list.
        if (watch_->JobList() == target.list)
            if (const auto ids = watch_->Ids())
                keep.queued = std::make_shared<const std::unordered_set<std::uint64_t>>(ids->begin(), ids->end());
        auto keeper = std::make_shared<TInstanceKeeper>(keep, updater);
        if (watch_->JobList() != target.list) watch_->TrackStored(target.list, ProgramNames(Wine()));
        watch_->SetKeepLastOnly(keepLastOnly->isChecked());
        keeper->Start();
        watch_->Started(keeper);
        UpdateActions();
        ShowRunSummary();
        return;
    }
    if (!run.same &&
        !dialogs_->Confirm(Q("The job list \"" + run.named + "\" is not the one VirtualDub will run: it runs \"" +
                             run.runs + "\", " + run.where + ". Run VirtualDub anyway?")))
        return;
    std::string why;
    auto process = std::make_shared<sys::Process>();
    if (!StartQueue(run.command, *process, why))
        throw Error((wineMode ? "Wine could not be started: " : "VirtualDub could not be started: ") + why);
    // The files of the list made here are known; of any other list, only its jobs.
    if (!run.same || watch_->JobList() != run.named) watch_->TrackStored(run.runs, ProgramNames(Wine()));
    // "Keep only the result" as it is when the batch runs, not as it was when it was made.
    watch_->SetKeepLastOnly(keepLastOnly->isChecked());
    watch_->Started(std::move(process));
    UpdateActions();
    ShowRunSummary();
}

void TForm1::bRetryClick() {
    if (watch_->Running()) throw Error("VirtualDub is still running. Retry when it has ended");
    const std::vector<std::size_t> jobs = watch_->JobsToRetry();
    if (jobs.empty()) {
        dialogs_->ShowMessage(QStringLiteral("No job has failed, been aborted or been interrupted."));
        return;
    }
    RetryChosen(jobs);
}

void TForm1::miRetryFileClick() {
    if (menuRow_ < 0 || menuRow_ >= videoList_.Count()) return;
    if (watch_->Running()) throw Error("VirtualDub is still running. Retry when it has ended");
    const std::string& path = videoList_.Entry(menuRow_).path;
    const std::vector<std::size_t> jobs = watch_->JobsToRetryOf(path);
    if (jobs.empty()) {
        dialogs_->ShowMessage(Q("No job of \"" + path + "\" has failed, been aborted or been interrupted."));
        return;
    }
    RetryChosen(jobs);
}

void TForm1::bPauseClick() {
    const auto& keeper = watch_->Keeper();
    if (!keeper || keeper->Ended() || keeper->Stopping()) return;
    const bool paused = keeper->Held() == TInstanceKeeper::Hold::Paused;
    keeper->SetHold(paused ? TInstanceKeeper::Hold::None : TInstanceKeeper::Hold::Paused);
    // The summary says so while it lasts, beside the buttons.
    UpdateActions();
    ShowRunSummary();
}

void TForm1::bStopAfterClick() {
    const auto& keeper = watch_->Keeper();
    if (!keeper || keeper->Ended() || keeper->Stopping()) return;
    keeper->SetHold(TInstanceKeeper::Hold::StopAfter);
    UpdateActions();
    ShowRunSummary();
}

void TForm1::miRemoveFromListClick() {
    if (menuRow_ < 0 || menuRow_ >= videoList_.Count() || runner_->Busy()) return;
    const int row = menuRow_;
    const std::string path = videoList_.Entry(row).path;
    const std::vector<std::uint64_t> ids = watch_->IdsOf(path);
    videoList_.RemoveEntry(row);
    ListView1->selectionModel()->clear();
    menuRow_ = -1;
    if (ids.empty()) return;
    // Its jobs that have not begun go off the shared list with it, under the instances' lock, on
    // the worker: the list may be on a share, or changed through Wine's helper.
    const std::string list = watch_->JobList();
    const auto queued = watch_->Ids();
    const TWineSetup setup = Wine();
    auto removed = std::make_shared<std::size_t>(0);
    runner_->RunTask(
        QStringLiteral("Removing"), QStringLiteral("removing"), QStringLiteral("jobs"), 0,
        [list, ids, queued, setup, removed](const KeepGoing& keepGoing) {
            const std::unordered_set<std::uint64_t> named(ids.begin(), ids.end());
            const std::unordered_set<std::uint64_t> ours(queued->begin(), queued->end());
            const TListUpdater updater(setup);
            updater.Update(
                list,
                [&](const std::string& old, std::string& next) {
                    const auto jobs = ReadJobStates(old);
                    if (!jobs) return false;
                    const SharedEdit edit = RemoveChainsEdit(*jobs, named, &ours, removed.get());
                    if (edit.Empty()) return false;
                    next = EditSharedList(old, edit, NewSignature());
                    return true;
                },
                [&] { return !keepGoing || keepGoing(0); });
            return true;
        },
        [this, path, removed] {
            if (*removed > 0)
                LogLine("Took " + std::to_string(*removed) + (*removed == 1 ? " job" : " jobs") + " of \"" + path +
                        "\" off the job list");
            watch_->Refresh();
        });
}

void TForm1::RetryChosen(const std::vector<std::size_t>& jobs) {
    const std::string list = watch_->JobList();
    // Decided again on the list as it is when it is changed, on the worker: under Wine a shared
    // list is changed through a helper program, and a list on a share may keep anyone waiting.
    const bool shared = IsShared(watch_->Jobs());
    const TWineSetup setup = Wine();
    runner_->RunTask(
        QStringLiteral("Retrying"), QStringLiteral("retrying"), QStringLiteral("jobs"), jobs.size(),
        [list, jobs, shared, setup, seen = watch_->Jobs(), vdub = S(vdubPath->text())](const KeepGoing&) {
            if (!shared) {
                RetryJobs(list, seen, jobs, nullptr);
                return true;
            }
            const TListUpdater updater(setup);
            RetryJobs(list, seen, jobs, &updater, RunnerGone(SharedQueueCommand(setup, setup.ForJobList(list))),
                      ProgramNames(setup));
            return true;
        },
        [this] {
            watch_->Refresh();
            Guard([this] { suitemprunTheBatchClick(); });
        });
}

void TForm1::ShowRunSummary() {
    if (const auto& keeper = watch_->Keeper())
        for (const std::string& line : keeper->TakeNotices()) LogLine(line);
    runSummary->setText(watch_->Summary());
    const auto& keeper = watch_->Keeper();
    const bool paused = keeper && keeper->Held() == TInstanceKeeper::Hold::Paused;
    taskbar_->Show(TaskbarStateOf(watch_->Running(), paused, watch_->Failed()), watch_->EndedCount(),
                   watch_->TotalCount());
}

void TForm1::SetDesktop(std::unique_ptr<INotifier> notifier, std::unique_ptr<ITaskbarProgress> taskbar) {
    notifier_ = std::move(notifier);
    taskbar_ = std::move(taskbar);
}

void TForm1::WhenDone() {
    const QString counts = Q(watch_->Counts());
    if (whenDone->currentIndex() == kWhenDoneNotify) {
        notifier_->Notify(QString::fromUtf8(kAppTitle), QStringLiteral("VirtualDub has ended: ") + counts);
        return;
    }
    const std::string command = S(doneCommand->text());
    if (whenDone->currentIndex() != kWhenDoneCommand || TrimText(command).empty()) return;
    // The command runs as the user typed it; running it is what was asked. It may take long: it
    // runs on a thread of its own, and what it writes goes to the Log.
    const auto& keeper = watch_->Keeper();
    reach_->form = this;
    std::thread([reach = reach_, command, report = doneReport_, list = watch_->JobList(),
                 stopped = keeper ? keeper->StoppedJobs() : std::size_t{0}, warned = watch_->Warned()] {
        const auto say = [&reach](std::string line) {
            const std::lock_guard lock(reach->mutex);
            if (TForm1* form = reach->form)
                QMetaObject::invokeMethod(
                    form, [form, line = std::move(line)] { form->LogLine(line); }, Qt::QueuedConnection);
        };
        std::string input;
        try {
            if (report) input = report(list, stopped, warned);
        } catch (const std::exception& e) {
            say(std::string("When done: ") + e.what());
        }
        std::string pending;
        const TDoneCommandResult done = RunDoneCommand(command, input, [&](std::string_view out) {
            pending += out;
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                say(pending.substr(0, end > 0 && pending[end - 1] == '\r' ? end - 1 : end));
        });
        if (!pending.empty()) say(pending);
        if (!done.started)
            say("The command run when done could not be started: " + done.why);
        else if (done.exitCode != 0)
            say("The command run when done ended with exit code " + std::to_string(done.exitCode));
    }).detach();
}

void TForm1::ListTorn(const std::string& message) {
    LogLine(message);
    const std::string list = watch_->JobList();
    if (!dialogs_->ConfirmDefaultNo(Q("The job list \"" + list + "\" is torn, as no whole write of VirtualDub " +
                                      "leaves one. Repair it now, keeping its whole jobs and the torn list " +
                                      "beside it?")))
        return;
    // On the worker, as every change of a shared list: under Wine it goes through a helper, and
    // the instances may hold the list a while.
    auto said = std::make_shared<std::vector<std::string>>();
    runner_->RunTask(
        QStringLiteral("Repairing"), QStringLiteral("repairing"), QStringLiteral("job lists"), 1,
        [list, said, setup = Wine()](const KeepGoing&) {
            *said = RepairText(list, RepairList(list, TListUpdater(setup)));
            return true;
        },
        [this, said] {
            for (const std::string& line : *said) LogLine(line);
            watch_->Refresh();
        });
}

void TForm1::RunEnded() {
    UpdateActions();
    taskbar_->Show(TTaskbarState::None, 0, 0);
    WhenDone();
    if (const auto& keeper = watch_->Keeper(); keeper && !keeper->Failure().empty())
        dialogs_->ShowError(Q(keeper->Failure()));
    const QString summary = QStringLiteral("VirtualDub has ended: ") + watch_->Summary();
    LogLine(S(summary));
    ShowRunSummary();
    const auto& keeper = watch_->Keeper();
    const std::vector<std::string> vanished = keeper ? keeper->Vanished() : std::vector<std::string>();
    // A failure must not be found only on the Log page.
    if (!vanished.empty())
        dialogs_->ShowMessage(summary + QStringLiteral("\n") + Q(VanishedText(vanished)));
    else if (watch_->Failed() > 0)
        dialogs_->ShowMessage(summary);
    else
        StatusBar1->showMessage(summary, 10000);
}

}  // namespace ost
