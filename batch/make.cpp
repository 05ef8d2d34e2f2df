#include "batch/make.h"

#include <future>

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "jobs/jobwriter.h"
#include "wine/prefix.h"

namespace ost {

namespace {

// The rows as they were asked for; which were emptied is kept for the window.
class TCopiedRows : public ISourceRows {
public:
    TCopiedRows(const std::vector<std::string>& rows, TMakeOutcome& outcome) : rows_(rows), outcome_(outcome) {}
    int Count() const override { return static_cast<int>(rows_.size()); }
    std::string Row(int i) const override { return rows_[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& text) override {
        rows_[static_cast<std::size_t>(i)] = text;
        if (text.empty()) outcome_.emptiedRows.push_back(i);
    }

private:
    std::vector<std::string> rows_;
    TMakeOutcome& outcome_;
};

class TKeptLog : public ILog {
public:
    explicit TKeptLog(TMakeOutcome& outcome) : outcome_(outcome) {}
    void Clear() override {
        outcome_.logCleared = true;
        outcome_.logLines.clear();
    }
    void LogLine(const std::string& line) override { outcome_.logLines.push_back(line); }

private:
    TMakeOutcome& outcome_;
};

}  // namespace

bool MakeJobs(const TMakeRequest& request, TMakeOutcome& outcome, const std::function<bool(std::size_t)>& keepGoing,
              const std::function<void(std::size_t)>& counted) {
    // Paths typed the Windows way name files inside the Wine prefix; under Wine, VirtualDub reads
    // Windows paths.
    const TWineSetup setup(request.virtualDub, request.winePrefix, request.home);
    outcome.shared = request.shared.Shared();
    if (!outcome.shared) outcome.list = setup.Resolve(request.jobList);
    TCopiedRows copied(request.sourceRows, outcome);
    TResolvedRows rows(copied, setup);
    TKeptLog log(outcome);
    ParseVCFsClick(*outcome.passes, rows, log);
    LogCallsVirtualDubLacks(
        *outcome.passes, [&] { return setup.Resolve(request.virtualDub); }, log);
    // A list of no jobs would look like success: say so, and leave the list on disk as it is.
    if (outcome.passes->Count() == 0)
        throw Error(
            "No settings source could be read, so no job list was written. Name a VirtualDub settings file "
            "(.vcf) or a job list (.jobs) on the Settings page");
    TOutputOptions options = request.outputs;
    if (!options.folder.empty()) {
        options.folder = ExpandFileName(setup.Resolve(options.folder));
        if (!sys::IsFolder(options.folder))
            throw Error("The output folder \"" + options.folder +
                        "\" was not found. Make it, or name another on the Settings page");
        outcome.outputFolder = options.folder;
    }
    if (options.skipDone) {
        // A result left by a job the list says did not end Done is no result.
        std::string list = outcome.list;
        try {
            if (outcome.shared) list = SharedTarget(setup, request.shared, request.jobList, request.virtualDub).list;
        } catch (const Error&) {
            list.clear();  // said when the jobs are added
        }
        if (!list.empty())
            options.unfinished = [list, names = ProgramNames(setup)] { return UnfinishedOutputs(list, names); };
    }
    // A row that names no file to read (a pipe, socket, folder or device) would make a job that
    // cannot run, or one VirtualDub hangs on: it is left out, and said so.
    // The folders where the results would be are read while the inputs are looked at.
    TFolderNames folderNames;
    std::future<void> readAhead;
    if (options.skipDone || (options.checkSpace && !request.shortfallAccepted))
        readAhead = std::async(std::launch::async, [&] { folderNames.ReadFolders(request.videos, options.folder); });
    std::vector<std::string> videos;
    std::vector<sys::Stamp> stamps;
    videos.reserve(request.videos.size());
    stamps.reserve(request.videos.size());
    for (const std::string& video : request.videos) {
        const sys::Stamp stamp = sys::StampOf(video);
        if (stamp.kind == sys::Kind::Folder || stamp.kind == sys::Kind::Other) {
            log.LogLine("Left out \"" + video + "\": " + sys::ErrorText(sys::kNotRegularFile));
            continue;
        }
        videos.push_back(video);
        stamps.push_back(stamp);
    }
    options.checkSpace = options.checkSpace && !request.shortfallAccepted;
    if (readAhead.valid()) readAhead.get();
    TBatchPlan plan =
        PlanOutputs(videos, outcome.passes->Count(), request.shared.instances, options, &stamps, &folderNames);
    outcome.videos = std::move(plan.videos);
    outcome.skipped = plan.skipped;
    if (plan.skipped > 0) log.LogLine(SkippedText(plan.skipped));
    outcome.shortfalls = plan.Shortfalls();
    if (!outcome.shortfalls.empty()) return false;
    if (counted) counted(outcome.Jobs(outcome.videos.size()));
    if (!outcome.shared)
        return WriteJobList(outcome.list, outcome.videos, *outcome.passes, keepGoing, &setup, outcome.outputFolder);
    // Instances may be at the list: the jobs are added under their rules, in one piece.
    const TSharedTarget target = SharedTarget(setup, request.shared, request.jobList, request.virtualDub);
    outcome.list = target.list;
    try {
        const std::string folder = outcome.outputFolder.empty()
                                       ? std::string()
                                       : SharedNames({outcome.outputFolder}, request.shared, setup)[0];
        outcome.ids = AddSharedJobs(
            target, SharedNames(outcome.videos, request.shared, setup), *outcome.passes, TListUpdater(setup),
            &outcome.queued, [&] { return !keepGoing || keepGoing(0); }, folder, ProgramNames(setup));
    } catch (const StoppedError&) {
        return false;
    }
    return true;
}

}  // namespace ost
