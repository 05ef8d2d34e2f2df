#include "app/cli.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "batch/outputs.h"
#include "batch/retry.h"
#include "batch/runreading.h"
#include "batch/sharedrun.h"
#include "batch/sweep.h"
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
#include "jobs/vcfs.h"
#include "qt/text.h"
#include "settings/formstorage.h"
#include "settings/regfile.h"
#include "settings/store.h"
#include "wine/prefix.h"

namespace ost {

namespace {

using qt::Q;
using qt::S;

constexpr int kMostInstances = 64;

// A usage error: said with the subcommand's usage line, exit code 2.
struct UsageError {
    std::string message;
};

void Print(std::FILE* to, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
}

// The arguments as given. Elsewhere than on Windows a path's bytes need not be UTF-8, and the file
// system takes them as they are: each byte that is not part of a well-formed sequence travels
// through Qt as a lone low surrogate (U+DC80 to U+DCFF), and Bytes gives it back as that byte.
QStringList ArgumentsOf(const std::vector<std::string>& given) {
#ifdef _WIN32
    (void)given;
    return QCoreApplication::arguments();  // Qt takes them from the system's UTF-16 command line
#else
    QStringList arguments;
    for (const std::string& arg : given) {
        QString text;
        for (std::size_t i = 0; i < arg.size();) {
            if (const std::size_t n = Utf8SequenceAt(arg, i); n > 0) {
                text += Q(std::string_view(arg).substr(i, n));
                i += n;
            } else {
                text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(arg[i++])));
            }
        }
        arguments.push_back(text);
    }
    return arguments;
#endif
}

// An argument's text as the bytes it was given as.
std::string Bytes(const QString& text) {
#ifdef _WIN32
    return S(text);
#else
    std::string out;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool escaped = i < text.size() && text[i].isLowSurrogate() && text[i].unicode() >= 0xDC80 &&
                             text[i].unicode() <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
        if (i < text.size() && !escaped) continue;
        out += S(text.mid(from, i - from));
        if (escaped) out += static_cast<char>(text[i].unicode() - 0xDC00);
        from = i + 1;
    }
    return out;
#endif
}

std::string Value(const QCommandLineParser& parser, const char* name) {
    return Bytes(parser.value(QString::fromLatin1(name)));
}

std::vector<std::string> Values(const QCommandLineParser& parser, const char* name) {
    std::vector<std::string> values;
    for (const QString& v : parser.values(QString::fromLatin1(name))) values.push_back(Bytes(v));
    return values;
}

// The window's box text, with the full stop the error display adds.
void Fail(const std::string& message) {
    Print(stderr, "ostrevin: " + message + (message.empty() || message.back() == '.' ? "" : "."));
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return false;
#else
    return ::isatty(2) != 0;
#endif
}

// The stored settings without a window: the rows and paths the window would start with.
class StoredValues : public IFormHost {
public:
    std::vector<std::string> sources{kInitialSource};
    std::string jobList = kInitialJobList;
    std::string virtualDub = kInitialVirtualDub;
    std::string mask = kDefaultVideoMask;  // the window's "Add folder..." mask
    std::string instances = "1";
    std::string sharedList;
    std::vector<std::string> pathMap;
    std::string outputFolder;
    std::string keepLastOnly = "0";

    TWindowPlacement GetPlacement() const override { return {}; }
    void SetNormalRect(int, int, int, int) override {}
    void SetWindowState(TWindowState) override {}
    void PostMinimizeApplication() override {}
    bool ApplicationMinimized() const override { return false; }
    int PixelsPerInch() const override { return 96; }
    std::pair<int, int> ScreenSize() const override { return {0, 0}; }
    bool FitsOnScreen(int, int, int, int) const override { return false; }
    bool GetText(const std::string& prop, std::string& text) const override {
        if (prop == "virtualdubjobs.Text") return text = jobList, true;
        if (prop == "vdubPath.Text") return text = virtualDub, true;
        if (prop == "VideoMask.Text") return text = mask, true;
        if (prop == "Instances.Text") return text = instances, true;
        if (prop == "SharedJobList.Text") return text = sharedList, true;
        if (prop == "OutputFolder.Text") return text = outputFolder, true;
        if (prop == "KeepLastOnly.Checked") return text = keepLastOnly, true;
        return false;
    }
    void SetText(const std::string& prop, const std::string& text) override {
        (prop == "vdubPath.Text"          ? virtualDub
         : prop == "VideoMask.Text"       ? mask
         : prop == "Instances.Text"       ? instances
         : prop == "SharedJobList.Text"   ? sharedList
         : prop == "OutputFolder.Text"    ? outputFolder
         : prop == "KeepLastOnly.Checked" ? keepLastOnly
                                          : jobList) = text;
    }
    bool GetStrings(const std::string& prop, std::vector<std::string>& items) const override {
        items = prop == "PathMap.Items" ? pathMap : sources;
        return true;
    }
    void SetStrings(const std::string& prop, const std::vector<std::string>& items) override {
        (prop == "PathMap.Items" ? pathMap : sources) = items;
    }
};

class RowList : public ISourceRows {
public:
    explicit RowList(std::vector<std::string> rows) : rows_(std::move(rows)) {}
    int Count() const override { return static_cast<int>(rows_.size()); }
    std::string Row(int i) const override { return rows_[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& text) override { rows_[static_cast<std::size_t>(i)] = text; }

private:
    std::vector<std::string> rows_;
};

class PrintedLog : public ILog {
public:
    void Clear() override {}
    void LogLine(const std::string& line) override { Print(stdout, line); }
};

// What every subcommand shares: the store named by --settings or the user's own, what it holds,
// and how VirtualDub sees files.
struct Context {
    std::shared_ptr<IStore> store;
    StoredValues stored;
    std::unique_ptr<TWineSetup> wine;

    explicit Context(const QCommandLineParser& parser) {
        const std::string settings = Value(parser, "settings");
        if (parser.isSet(QStringLiteral("settings")) && !sys::IsRegularFile(settings))
            throw Error("The settings file \"" + settings + "\" was not found");
        // A store named here is only read: a mistaken name must not cost the user that file.
        store = parser.isSet(QStringLiteral("settings"))
                    ? std::make_shared<RegFileStore>(settings, RegFileStore::Access::ReadOnly)
                    : OpenUserStore(qt::UserConfigFolder());
        if (const std::string notice = store->TakeNotice(); !notice.empty()) Fail(notice);
        TFormStorage storage(*store, stored, S(QCoreApplication::applicationFilePath()));
        storage.IniSection = "Ostrevin";
        storage.StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text",
                               "VideoMask.Text", "Instances.Text",      "SharedJobList.Text",
                               "PathMap.Items",  "OutputFolder.Text",   "KeepLastOnly.Checked"};
        storage.RestoreProperties();
        const char* prefix = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        wine = std::make_unique<TWineSetup>(stored.virtualDub, prefix ? prefix : "", home ? home : "");
        // What killed writes left beside the store and the lists goes as the program starts.
        std::vector<std::string> folders;
        if (const auto* file = dynamic_cast<const RegFileStore*>(store.get());
            file && !parser.isSet(QStringLiteral("settings")))
            folders.push_back(ExtractFilePath(file->path()));
        const bool sharedGiven = parser.optionNames().contains(QStringLiteral("shared"));
        for (const std::string& list :
             {JobListNamed(parser), sharedGiven ? Value(parser, "shared") : stored.sharedList}) {
            try {
                if (!list.empty()) folders.push_back(ExtractFilePath(ExpandFileName(wine->Resolve(list))));
            } catch (const Error&) {
                // A list that cannot be found is said where it is used.
            }
        }
        for (const std::string& folder : folders) sys::ClearLeftoverTemporaries(folder);
    }

    // More than one VirtualDub: --instances and --shared, else what the Settings page says.
    TSharedSettings Shared(const QCommandLineParser& parser) const {
        TSharedSettings shared;
        shared.instances = std::clamp(std::atoi(stored.instances.c_str()), 1, MaxInstances());
        if (parser.isSet(QStringLiteral("instances"))) {
            bool ok = false;
            shared.instances = parser.value(QStringLiteral("instances")).toInt(&ok);
            // More than the cores is allowed here: jobs that wait on a network share gain from it.
            if (!ok || shared.instances < 1 || shared.instances > kMostInstances)
                throw UsageError{"--instances takes a number from 1 to " + std::to_string(kMostInstances)};
        }
        shared.sharedList = parser.isSet(QStringLiteral("shared")) ? Value(parser, "shared") : stored.sharedList;
        shared.pathMap = stored.pathMap;
        if (parser.optionNames().contains(QStringLiteral("map"))) {  // "run" has no such option
            shared.pathMap = Values(parser, "map");
        }
        return shared;
    }
    std::string JobListNamed(const QCommandLineParser& parser) const {
        return parser.isSet(QStringLiteral("output")) ? Value(parser, "output") : stored.jobList;
    }

    // Keep only the result: --keep-last-only, else what the Settings page says.
    bool KeepLastOnly(const QCommandLineParser& parser) const {
        return parser.isSet(QStringLiteral("keep-last-only")) || stored.keepLastOnly == "1";
    }

    // The job list named by -o, else the stored one, as the program opens it.
    std::string JobList(const QCommandLineParser& parser) const {
        return ExpandFileName(wine->Resolve(JobListNamed(parser)));
    }
};

// The videos named on the command line: files as they are, folders as their matching files. A
// pipe, socket or device is no video: it is left out, and said so.
std::vector<std::string> VideosOf(const QStringList& paths, const std::string& mask, bool deep) {
    std::vector<std::string> videos;
    for (const QString& given : paths) {
        const std::string path = ExpandFileName(Bytes(given));
        switch (sys::KindOf(path)) {
            case sys::Kind::Folder: {
                std::string line;
                std::vector<std::string> found = VideosInFolder(path, mask, deep, line);
                if (!line.empty()) Print(stderr, line);
                videos.insert(videos.end(), found.begin(), found.end());
                break;
            }
            case sys::Kind::Regular: videos.push_back(path); break;
            case sys::Kind::Other:
                Print(stderr, "Left out \"" + path + "\": " + sys::ErrorText(sys::kNotRegularFile));
                break;
            case sys::Kind::Missing: throw Error("The video file \"" + path + "\" was not found");
        }
    }
    return videos;
}

int Make(const QCommandLineParser& parser) {
    const QStringList paths = parser.positionalArguments();
    if (paths.isEmpty()) throw UsageError{"Name at least one video file or folder"};
    Context context(parser);
    const std::string mask = parser.isSet(QStringLiteral("mask")) ? Value(parser, "mask")
                             : context.stored.mask.empty()        ? std::string(kDefaultVideoMask)
                                                                  : context.stored.mask;
    std::vector<std::string> videos = VideosOf(paths, mask, parser.isSet(QStringLiteral("recursive")));
    if (videos.empty()) throw Error("No video file matching \"" + mask + "\" was found");

    std::vector<std::string> sources = context.stored.sources;
    const bool named = parser.isSet(QStringLiteral("source"));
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
    if (passes.Count() == 0)
        throw Error(
            "No settings source could be read, so no job list was written. Name a VirtualDub settings file "
            "(.vcf) or a job list (.jobs) with -s, or on the Settings page");

    TOutputOptions options;
    options.folder =
        parser.isSet(QStringLiteral("output-folder")) ? Value(parser, "output-folder") : context.stored.outputFolder;
    if (!options.folder.empty()) {
        options.folder = ExpandFileName(context.wine->Resolve(options.folder));
        if (!sys::IsFolder(options.folder)) throw Error("The output folder \"" + options.folder + "\" was not found");
    }
    options.keepLastOnly = context.KeepLastOnly(parser);
    options.skipDone = !parser.isSet(QStringLiteral("redo"));
    options.checkSpace = !parser.isSet(QStringLiteral("no-space-check"));
    TBatchPlan plan = PlanOutputs(videos, passes.Count(), shared.instances, options);
    if (plan.skipped > 0) Print(stdout, SkippedText(plan.skipped));
    if (const std::vector<TVolumeNeed> shortfalls = plan.Shortfalls(); !shortfalls.empty()) {
        std::string message;
        for (const TVolumeNeed& v : shortfalls) message += ShortfallText(v) + ". ";
        throw Error(message + "Free some room, or write the job list all the same with --no-space-check");
    }
    videos = std::move(plan.videos);
    const std::size_t total = videos.size() * static_cast<std::size_t>(passes.Count());
    auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (shared.Shared()) {
        const TSharedTarget target =
            SharedTarget(*context.wine, shared, context.JobListNamed(parser), context.stored.virtualDub);
        std::size_t queued = 0;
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
    const bool showProgress = StderrIsTerminal() && total >= 20000;
    auto last = std::chrono::steady_clock::now();
    const JobProgress progress = [&](std::size_t done) {
        if (showProgress && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(100)) {
            last = std::chrono::steady_clock::now();
            std::fprintf(stderr, "\rWriting jobs: %s of %s",
                         FormatGrouped(static_cast<std::int64_t>(done), ",").c_str(),
                         FormatGrouped(static_cast<std::int64_t>(total), ",").c_str());
        }
        return true;
    };
    WriteJobList(jobList, videos, passes, progress, context.wine.get(), options.folder);
    if (showProgress) std::fputs("\r\033[K", stderr);
    Print(stdout, "Wrote " + count(total, "job", "jobs") + " (" + count(videos.size(), "file", "files") + " x " +
                      count(static_cast<std::size_t>(passes.Count()), "pass", "passes") + ") to " + jobList);
    return kExitOk;
}

// "2026-12-15T10:01:02Z" for a Windows file time; "" for none.
std::string TimeText(std::uint64_t fileTime) {
    if (fileTime == 0) return {};
    using namespace std::chrono;
    const sys_seconds at{seconds{static_cast<std::int64_t>(fileTime / 10000000) - 11644473600LL}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buf;
}

const char* StateText(const JobRecord& job) {
    switch (job.state) {
        case JobState::Waiting: return "Waiting";
        case JobState::InProgress: return "In progress";
        case JobState::Done: return job.warnings ? "Done (warnings)" : "Done";
        case JobState::Postponed: return "Postponed";
        case JobState::Aborted: return "Aborted";
        case JobState::Error: return "Error";
        case JobState::Aborting: return "Aborting";
        case JobState::Starting: return "Starting";
    }
    return "Waiting";
}

void AppendJson(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string Json(std::string_view text) {
    std::string out;
    AppendJson(out, text);
    return out;
}

// A text on one line: each line break (VirtualDub's errors have them) shown as " / ".
void AppendOneLine(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            out += text[i];
            continue;
        }
        out += " / ";
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
}

// The jobs of the list as VirtualDub last wrote it whole: only what was read between two equal
// stamps of the file is one write. A write under way, or an instance that holds the list for
// itself a moment, is waited for.
TJobStates ReadWholeList(const std::string& jobList) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::string bytes;
        if (ReadSettled(jobList, bytes))
            if (auto jobs = TJobStates::Read(std::move(bytes))) return std::move(*jobs);
        // A pipe or a device never becomes a list: it is refused at once.
        if (std::chrono::steady_clock::now() >= until || sys::KindOf(jobList) == sys::Kind::Other) {
            ReadFileBytes(jobList);  // says why it cannot be read, when it cannot
            throw Error("The job list \"" + jobList +
                        "\" is not a whole VirtualDub job list: it does not end in \"// $done\"");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Standard output in pieces of a bounded size, however many jobs are said.
class Output {
public:
    std::string& Text() { return text_; }
    void Line() {
        text_ += '\n';
        if (text_.size() >= kPiece) Flush();
    }
    void Flush() {
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        text_.clear();
    }
    ~Output() { Flush(); }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    std::string text_;
};

// The state said of a later pass whose earlier pass failed.
const char kNotRun[] = "Not run: an earlier pass failed";

int Report(const std::string& jobList, bool json, std::size_t stopped = 0) {
    const TJobStates jobs = ReadWholeList(jobList);
    std::size_t done = 0, failed = 0, waiting = 0, running = 0;
    Output output;
    std::string& out = output.Text();
    if (json) {
        out += "{\"jobList\":";
        AppendJson(out, jobList);
        out += ",\"jobs\":[";
    }
    // One job at a time: a list of millions takes no more memory than its text.
    JobRecord job;
    std::string previousOutput, file;
    int pass = 1;
    bool chainFailed = false;
    for (std::size_t i = 0; i < jobs.Count(); ++i) {
        jobs.Get(i, job);
        // A pass reads what the pass before it wrote: the chain gives the pass and its video.
        const bool chained = i > 0 && !job.input.empty() && job.input == previousOutput;
        pass = chained ? pass + 1 : 1;
        if (!chained) {
            file = job.input;
            chainFailed = false;
        }
        previousOutput = job.output;
        // A later pass held back while the pass before it failed will not run: it failed with it.
        const bool notRun = chainFailed && job.state == JobState::Postponed;
        chainFailed = chainFailed || notRun || job.state == JobState::Error || job.state == JobState::Aborted ||
                      job.state == JobState::Aborting;
        if (notRun)
            ++failed;
        else
            switch (job.state) {
                case JobState::Done: ++done; break;
                case JobState::Error:
                case JobState::Aborted:
                case JobState::Aborting: ++failed; break;
                case JobState::InProgress:
                case JobState::Starting: ++running; break;
                case JobState::Waiting:
                case JobState::Postponed: ++waiting; break;
            }
        if (json) {
            if (i > 0) out += ',';
            out += "{\"name\":";
            AppendJson(out, job.name);
            out += ",\"file\":";
            AppendJson(out, file);
            out += ",\"pass\":";
            out += std::to_string(pass);
            out += ",\"state\":";
            AppendJson(out, notRun ? kNotRun : StateText(job));
            out += ",\"warnings\":";
            out += job.warnings ? "true" : "false";
            out += ",\"error\":";
            AppendJson(out, job.error);
            out += ",\"input\":";
            AppendJson(out, job.input);
            out += ",\"output\":";
            AppendJson(out, job.output);
            out += ",\"start\":";
            AppendJson(out, TimeText(job.start));
            out += ",\"end\":";
            AppendJson(out, TimeText(job.end));
            out += ",\"machine\":";
            AppendJson(out, job.runner);
            out += '}';
            if (out.size() >= (1 << 16)) output.Flush();
        } else {
            AppendOneLine(out, job.name);
            out += '\t';
            out += file;
            out += "\tpass ";
            out += std::to_string(pass);
            out += '\t';
            out += notRun ? kNotRun : StateText(job);
            out += '\t';
            out += TimeText(job.start);
            out += '\t';
            out += TimeText(job.end);
            out += '\t';
            AppendOneLine(out, job.error);
            output.Line();
        }
    }
    const std::size_t count = jobs.Count();
    std::string summary = std::to_string(count) + (count == 1 ? " job: " : " jobs: ") + std::to_string(done) +
                          " done, " + std::to_string(failed) + " failed, " + std::to_string(waiting) + " waiting";
    if (running > 0) summary += ", " + std::to_string(running) + " running";
    // Jobs a stop took off the list are in it no more; they were not done all the same.
    if (stopped > 0) summary += ", " + std::to_string(stopped) + " not run: stopped";
    if (json) {
        out += "],\"summary\":{\"jobs\":" + std::to_string(count) + ",\"done\":" + std::to_string(done) +
               ",\"failed\":" + std::to_string(failed) + ",\"waiting\":" + std::to_string(waiting) +
               ",\"running\":" + std::to_string(running) + ",\"stopped\":" + std::to_string(stopped) +
               ",\"text\":" + Json(summary) + "}}";
    } else {
        out += summary;
    }
    output.Line();
    output.Flush();
    if (waiting + running > 0) return kExitUnfinished;
    if (failed + stopped > 0) return kExitJobsFailed;
    return kExitOk;
}

int Status(const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty()) throw UsageError{"The status command takes no file names"};
    Context context(parser);
    return Report(context.JobList(parser), parser.isSet(QStringLiteral("json")));
}

// "Retry failed" before a run: the failed and aborted jobs, and those this machine's VirtualDub
// left in progress, back to Waiting with the rest of their chains; on a shared list (`shared`
// given) under the instances' rules.
void RetryFailed(const std::string& list, const TWineSetup* shared, const TQueueCommand* command = nullptr) {
    TRunTrack track;
    TRunReading reading;
    std::string bytes;
    if (!ReadSettled(list, bytes)) bytes = ReadFileBytes(list);
    ReadRun(bytes, track, reading);
    if (!reading.whole)
        throw Error("The job list \"" + list +
                    "\" is not a whole VirtualDub job list: it does not end in \"// $done\"");
    const std::vector<std::size_t> retry = JobsToRetry(track, reading);
    if (retry.empty()) return;
    std::size_t put = 0;
    if (shared) {
        const TListUpdater updater(*shared);
        put = RetryJobs(list, reading.jobs, retry, &updater, command ? RunnerGone(*command) : nullptr,
                        ProgramNames(*shared));
    } else {
        put = RetryJobs(list, reading.jobs, retry, nullptr);
    }
    if (put > 0) Print(stderr, RetriedText(put));
}

// Keep only the result while a run goes on: the intermediates of each file finished since the
// last look are deleted, and said on standard error (standard output is the report's).
class IntermediatesSweep {
public:
    IntermediatesSweep(std::string list, const TWineSetup& setup, bool on)
        : list_(std::move(list)), on_(on), sweep_([&setup](const std::string& name) {
              try {
                  return setup.Resolve(name);
              } catch (const Error&) {
                  return std::string();  // a name this machine cannot open is left alone
              }
          }) {}
    void Look() {
        if (!on_) return;
        std::string bytes;
        if (!ReadSettled(list_, bytes)) return;
        const auto jobs = ReadJobStates(bytes);
        if (!jobs) return;
        for (const std::string& line : sweep_.Look(*jobs)) Print(stderr, line);
    }

private:
    std::string list_;
    bool on_;
    TListSweep sweep_;
};

// Several instances on a shared list: kept running until nothing is left to run, then reported.
int RunShared(const QCommandLineParser& parser, const Context& context, const TSharedSettings& shared) {
    const TWineSetup& setup = *context.wine;
    const TSharedTarget target = SharedTarget(setup, shared, context.JobListNamed(parser), context.stored.virtualDub);
    if (!sys::IsRegularFile(target.list)) throw Error("The shared job list \"" + target.list + "\" was not found");
    PrepareQueueRun(setup, context.stored.virtualDub, target.list);  // VirtualDub is there and can be run
    TInstanceKeeper::Setup keep;
    keep.command = setup.SharedQueueCommand(target.forVirtual);
    keep.list = target.list;
    keep.instances = shared.instances;
    if (parser.isSet(QStringLiteral("retry-failed"))) RetryFailed(target.list, &setup, &keep.command);
    TInstanceKeeper keeper(keep, TListUpdater(setup));
    keeper.Start();
    // Ctrl+C, a termination signal or the console closed stop the batch as the window's "Stop"
    // does, rather than leaving it unkept.
    static std::atomic<bool> asked{false}, settled{false};
    sys::CatchEndRequests(asked, settled);
    IntermediatesSweep sweep(target.list, setup, context.KeepLastOnly(parser));
    auto looked = std::chrono::steady_clock::now();
    while (!keeper.Ended()) {
        if (asked && !keeper.Stopping()) {
            Print(stderr, "Stopping: every VirtualDub ends after its job");
            keeper.Stop();
        }
        if (std::chrono::steady_clock::now() - looked >= std::chrono::seconds(1)) {
            sweep.Look();
            looked = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    sweep.Look();
    settled = true;
    sys::ReleaseEndRequests();
    if (const std::string failure = keeper.Failure(); !failure.empty()) throw Error(failure);
    return Report(target.list, parser.isSet(QStringLiteral("json")), keeper.StoppedJobs());
}

int Run(const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty()) throw UsageError{"The run command takes no file names"};
    Context context(parser);
    const TWineSetup& setup = *context.wine;
    if (const TSharedSettings shared = context.Shared(parser); shared.Shared())
        return RunShared(parser, context, shared);
    const TQueueRun run = PrepareQueueRun(setup, context.stored.virtualDub, context.JobListNamed(parser));
    // Where the window asks, a script has no one to ask.
    if (!run.same)
        throw Error("The job list \"" + run.named + "\" is not the one VirtualDub will run: it runs \"" + run.runs +
                    "\", " + run.where + ". Make the job list there, or name that one with -o");
    if (parser.isSet(QStringLiteral("retry-failed"))) RetryFailed(run.named, nullptr);
    std::string why;
    sys::Process process;
    if (!StartQueue(run.command, process, why))
        throw Error((setup.WineMode() ? "Wine could not be started: " : "VirtualDub could not be started: ") + why);
    if (!parser.isSet(QStringLiteral("wait"))) {
        Print(stdout, "Started VirtualDub (process " + std::to_string(process.Id()) + ") on \"" + run.runs + "\"");
        return kExitOk;
    }
    IntermediatesSweep sweep(run.named, setup, context.KeepLastOnly(parser));
    while (!process.Wait(1000)) sweep.Look();
    sweep.Look();
    // The list as it is named here: the same file VirtualDub runs, whose name may differ in case.
    return Report(run.named, parser.isSet(QStringLiteral("json")));
}

const char kUsage[] =
    "Usage: ostrevin [COMMAND [OPTIONS]]\n"
    "Without a command, the window opens.\n"
    "\n"
    "Commands:\n"
    "  make [-s SOURCE]... [-o JOBLIST] [-r] [--mask MASK] [--output-folder DIR]\n"
    "       [--redo] [--keep-last-only] [--no-space-check] PATH...\n"
    "                 write the VirtualDub job list for the videos and folders named;\n"
    "                 a file whose result is there already is skipped unless --redo\n"
    "  status [-o JOBLIST] [--json]\n"
    "                 say what VirtualDub did with each job of the list\n"
    "  run [-o JOBLIST] [--wait] [--json] [--retry-failed] [--keep-last-only]\n"
    "      [--instances N] [--shared LIST]\n"
    "                 start VirtualDub on its queue; with --wait, report when it ends;\n"
    "                 with several instances or a shared list, keep them running\n"
    "                 until no job is left, then report\n"
    "\n"
    "make also takes --instances N, --shared LIST and --map LOCAL=SHARED: the jobs\n"
    "then go into a list that several VirtualDub instances, here or on other\n"
    "machines, work together.\n"
    "Every command takes --settings FILE (another settings store) and --help.\n"
    "Exit codes: 0 success (every job done), 1 failure, 2 wrong arguments,\n"
    "3 jobs still waiting or running, 4 some jobs failed, were aborted or were stopped.\n";

}  // namespace

bool WantsCommandLine(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string first = argv[1];
    // Other options are the toolkit's own, for the window.
    return first.empty() || first[0] != '-' || first == "--help" || first == "-h" || first == "-?" ||
           first == "--version" || first == "-v";
}

int RunCommandLine(int argc, char** argv) {
    const std::vector<std::string> given(argv, argv + argc);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrevin"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kVersion));
    const QStringList arguments = ArgumentsOf(given);
    const QString command = arguments.value(1);
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") || command == QStringLiteral("-?") ||
        command == QStringLiteral("help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v")) {
        Print(stdout, std::string(kAppTitle) + " " + kVersion);
        return kExitOk;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ostrevin ") + command);
    parser.addHelpOption();
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Read the settings from this store file."),
                      QStringLiteral("FILE")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("The job list (default: the one on the Settings page)."),
                      QStringLiteral("JOBLIST")});
    int (*handler)(const QCommandLineParser&) = nullptr;
    auto addSharedOptions = [&parser] {
        parser.addOption({QStringLiteral("instances"),
                          QStringLiteral("VirtualDub instances on this machine (default: the Settings page's)."),
                          QStringLiteral("N")});
        parser.addOption({QStringLiteral("shared"),
                          QStringLiteral("A job list other machines work too (default: the Settings page's)."),
                          QStringLiteral("LIST")});
    };
    if (command == QStringLiteral("make")) {
        handler = Make;
        parser.addOption(
            {{QStringLiteral("s"), QStringLiteral("source")},
             QStringLiteral("A settings source, .vcf or .jobs (repeatable; default: the Settings page's)."),
             QStringLiteral("SOURCE")});
        parser.addOption(
            {{QStringLiteral("r"), QStringLiteral("recursive")}, QStringLiteral("Take the files of subfolders too.")});
        parser.addOption({QStringLiteral("mask"),
                          QStringLiteral("Which files of a folder to take (default: the window's, first %1).")
                              .arg(QString::fromUtf8(kDefaultVideoMask)),
                          QStringLiteral("MASK")});
        parser.addOption({QStringLiteral("output-folder"),
                          QStringLiteral("Write every pass's output into this folder (default: the Settings page's; "
                                         "none: beside each video)."),
                          QStringLiteral("DIR")});
        parser.addOption({QStringLiteral("redo"),
                          QStringLiteral("Make jobs also for files whose result exists and is newer than the file.")});
        parser.addOption({QStringLiteral("keep-last-only"),
                          QStringLiteral("Count on the intermediate outputs being deleted as each file finishes "
                                         "(see run --keep-last-only) when checking the room on the disk.")});
        parser.addOption({QStringLiteral("no-space-check"),
                          QStringLiteral("Write the job list even when the disk looks too small for the batch.")});
        parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Video files and folders."),
                                     QStringLiteral("PATH..."));
        addSharedOptions();
        parser.addOption({QStringLiteral("map"),
                          QStringLiteral("\"LOCAL=SHARED\": a folder here and its name on every machine, for a shared "
                                         "list (repeatable; default: the Settings page's path map)."),
                          QStringLiteral("LOCAL=SHARED")});
    } else if (command == QStringLiteral("status")) {
        handler = Status;
        parser.addOption({QStringLiteral("json"), QStringLiteral("Say it as one JSON document.")});
    } else if (command == QStringLiteral("run")) {
        handler = Run;
        parser.addOption({QStringLiteral("wait"), QStringLiteral("Wait for VirtualDub to end, then report.")});
        parser.addOption({QStringLiteral("retry-failed"),
                          QStringLiteral("First put the failed, aborted and interrupted jobs back to Waiting.")});
        parser.addOption({QStringLiteral("json"), QStringLiteral("With --wait, report as one JSON document.")});
        parser.addOption({QStringLiteral("keep-last-only"),
                          QStringLiteral("While waiting, delete each finished file's intermediate outputs "
                                         "(default: the Settings page's choice).")});
        addSharedOptions();
    } else {
        Fail("Unknown command \"" + Bytes(command) + "\"");
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    QStringList rest = arguments;
    rest.removeAt(1);  // the command
    if (!parser.parse(rest)) {
        Fail(S(parser.errorText()));
        Print(stderr, "Try \"ostrevin " + Bytes(command) + " --help\".");
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return kExitOk;
    }
    try {
        return handler(parser);
    } catch (const UsageError& e) {
        Fail(e.message);
        Print(stderr, "Try \"ostrevin " + Bytes(command) + " --help\".");
        return kExitUsage;
    } catch (const std::exception& e) {
        Fail(e.what());
        return kExitFailure;
    }
}

}  // namespace ost
