// The make command: the job list, or the shared list's new jobs, for the videos and folders named.

#include <QCommandLineParser>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/clicontext.h"
#include "batch/outputs.h"
#include "batch/sharedrun.h"
#include "common/errors.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/platform.h"
#include "jobs/jobwriter.h"
#include "jobs/vcfs.h"

namespace ost::cli {

namespace {

// The videos named on the command line: files as they are, folders as their matching files. A
// pipe, socket or device is no video: it is left out, and said so.
std::vector<std::string> VideosOf(const QStringList& paths, const std::string& mask, bool deep) {
    // Keeps the order of the command line, with each folder's matches in the place where the
    // folder was named.
    std::vector<std::string> videos;
    for (const QString& given : paths) {
        const std::string path = ExpandFileName(Bytes(given));
        switch (sys::KindOf(path)) {
            case sys::Kind::Folder: {
                std::string line;
                std::vector<std::string> found = VideosInFolder(path, mask, deep, line);
                // Goes to standard error, which keeps standard output for the command's own
                // report.
                if (!line.empty()) Print(stderr, line);
                videos.insert(videos.end(), found.begin(), found.end());
                break;
            }
            // A file named directly is taken whether or not it matches the mask, which applies to
            // folders alone.
            case sys::Kind::Regular: videos.push_back(path); break;
            case sys::Kind::Other:
                Print(stderr, "Left out \"" + path + "\": " + sys::ErrorText(sys::kNotRegularFile));
                break;
            // Ends the whole command, even if other paths were fine; Make has written no list at
            // this point.
            case sys::Kind::Missing: throw Error("The video file \"" + path + "\" was not found");
        }
    }
    return videos;
}

}  // namespace

// Gathers the videos, reads the passes from the settings sources, plans the outputs and only then
// writes, either to the shared list or to a job list of its own. The checks that throw here come
// before the writing, so a refused batch leaves the list untouched.
int Make(const QCommandLineParser& parser) {
    const QStringList paths = parser.positionalArguments();
    // Checked before the Context is made, because its constructor already opens the store and
    // clears leftover files.
    if (paths.isEmpty()) throw UsageError{"Name at least one video file or folder"};
    Context context(parser);
    // --mask wins, then the stored mask, and the built-in one serves when the stored mask is
    // empty.
    const std::string mask = parser.isSet(QStringLiteral("mask")) ? Value(parser, "mask")
                             : context.stored.mask.empty()        ? std::string(kDefaultVideoMask)
                                                                  : context.stored.mask;
    std::vector<std::string> videos = VideosOf(paths, mask, parser.isSet(QStringLiteral("recursive")));
    // Reached when paths were given but yielded nothing, such as a folder without a match.
    if (videos.empty()) throw Error("No video file matching \"" + mask + "\" was found");

    std::vector<std::string> sources = context.stored.sources;
    const bool named = parser.isSet(QStringLiteral("source"));
    // Sources given with -s take the place of the stored ones and are not added to them.
    if (named) sources = Values(parser, "source");
    const TSharedSettings shared = context.Shared(parser);
    // A shared list goes where --shared or the Settings page says; the job list path is not asked.
    const std::string jobList = shared.Shared() ? std::string() : context.JobList(parser);
    RowList rows(sources);
    TResolvedRows resolved(rows, *context.wine);
    // Sources named here must be there; stored ones go by the window's rule (a missing one is
    // passed over).
    if (named)
        for (int i = 0; i < resolved.Count(); ++i)
            if (!FileExists(resolved.Row(i)))
                throw Error("The settings source \"" + resolved.Row(i) + "\" was not found");
    PrintedLog log;
    tVCFs passes;
    ParseVCFsClick(passes, resolved, log);
    LogCallsVirtualDubLacks(
        passes, [&] { return context.wine->Resolve(context.stored.virtualDub); }, log);
    // The number of passes multiplies the number of files into jobs, so with none there would be
    // nothing to write.
    if (passes.Count() == 0)
        throw Error(
            "No settings source could be read, so no job list was written. Name a VirtualDub settings file "
            "(.vcf) or a job list (.jobs) with -s, or on the Settings page");

    TOutputOptions options;
    options.folder = context.OutputFolder(parser);
    options.keepLastOnly = context.KeepLastOnly(parser);
    options.skipDone = !parser.isSet(QStringLiteral("redo"));
    if (options.skipDone) {
        // A result left by a job the list says did not end Done is no result.
        std::string list;
        // A failure here leaves `list` empty, so the plan goes ahead without knowing about
        // unfinished jobs.
        try {
            list =
                shared.Shared()
                    ? SharedTarget(*context.wine, shared, context.JobListNamed(parser), context.stored.virtualDub).list
                    : context.wine->Resolve(jobList);
        } catch (const Error&) {
            // said when the list is written
        }
        // `list` is captured by value because it goes out of scope before PlanOutputs is given the
        // options. The names are worked out now, the unfinished outputs only when the function is
        // called.
        if (!list.empty())
            options.unfinished = [list, names = ProgramNames(*context.wine)] { return UnfinishedOutputs(list, names); };
    }
    options.checkSpace = !parser.isSet(QStringLiteral("no-space-check"));
    TBatchPlan plan = PlanOutputs(videos, passes.Count(), shared.instances, options);
    if (plan.skipped > 0) Print(stdout, SkippedText(plan.skipped));
    // Every volume that is too small is named in one message, so the user sees all of them at
    // once.
    if (const std::vector<TVolumeNeed> shortfalls = plan.Shortfalls(); !shortfalls.empty()) {
        std::string message;
        for (const TVolumeNeed& v : shortfalls) message += ShortfallText(v) + ". ";
        throw Error(message + "Free some room, or write the job list all the same with --no-space-check");
    }
    // From here on only the planned videos count. Three files with two passes make a total of 6
    // jobs.
    videos = std::move(plan.videos);
    const std::size_t total = videos.size() * static_cast<std::size_t>(passes.Count());
    // Chooses the singular for exactly 1, so zero reads "0 jobs".
    auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (shared.Shared()) {
        const TSharedTarget target =
            SharedTarget(*context.wine, shared, context.JobListNamed(parser), context.stored.virtualDub);
        std::size_t queued = 0;
        // SharedNames works on a list, so the one folder goes in as a list of one and its first
        // entry is taken back. An empty folder is not translated.
        const std::string folder =
            options.folder.empty() ? std::string() : SharedNames({options.folder}, shared, *context.wine)[0];
        AddSharedJobs(target, SharedNames(videos, shared, *context.wine), passes, TListUpdater(*context.wine), &queued,
                      {}, folder, ProgramNames(*context.wine));
        // What was done: a file queued already is not queued twice.
        const std::size_t added = videos.size() - queued;
        Print(stdout,
              "Added " + count(added * static_cast<std::size_t>(passes.Count()), "job", "jobs") + " (" +
                  count(added, "file", "files") + " x " +
                  count(static_cast<std::size_t>(passes.Count()), "pass", "passes") + ") to the shared list " +
                  target.list +
                  (queued == 0 ? std::string() : "; " + count(queued, "file was", "files were") + " already queued"));
        return kExitOk;
    }
    // Progress is shown only to a person at a terminal and only for large batches, so a script's
    // error output stays free of it.
    const bool showProgress = StderrIsTerminal() && total >= 20000;
    auto last = std::chrono::steady_clock::now();
    const JobProgress progress = [&](std::size_t done) {
        // Redraws at most about every 100 ms. The carriage return goes back to the start of the
        // line, so each count overwrites the one before.
        if (showProgress && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(100)) {
            last = std::chrono::steady_clock::now();
            std::fprintf(stderr, "\rWriting jobs: %s of %s",
                         FormatGrouped(static_cast<std::int64_t>(done), ",").c_str(),
                         FormatGrouped(static_cast<std::int64_t>(total), ",").c_str());
        }
        return true;
    };
    // The callback refers to local variables, which outlive this call.
    WriteJobList(jobList, videos, passes, progress, context.wine.get(), options.folder);
    // Wipes the progress line so that the final report does not land on top of it.
    if (showProgress) std::fputs("\r\033[K", stderr);
    Print(stdout, "Wrote " + count(total, "job", "jobs") + " (" + count(videos.size(), "file", "files") + " x " +
                      count(static_cast<std::size_t>(passes.Count()), "pass", "passes") + ") to " + jobList);
    return kExitOk;
}

}  // namespace ost::cli
