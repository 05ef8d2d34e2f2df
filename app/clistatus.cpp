// The status command: what VirtualDub did with each job of a list, as lines or as one JSON
// document, and the exit code that says it.

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/clicontext.h"
#include "batch/listpolicy.h"
#include "batch/progressreader.h"
#include "batch/runreading.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "qt/text.h"

namespace ost::cli {

namespace {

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

// A text of the list as JSON takes it: its bytes as UTF-8, any that are not shown as U+FFFD.
QJsonValue JsonText(std::string_view text) {
    return QJsonValue(qt::Q(text));
}

// One object as one line of compact JSON, appended.
void AppendJson(std::string& out, const QJsonObject& object) {
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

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
        if (ReadSettled(jobList, bytes)) {
            try {
                if (auto jobs = TJobStates::Read(std::move(bytes))) return std::move(*jobs);
            } catch (const TornListError& e) {
                throw e.Named(jobList);
            }
        }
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
    explicit Output(std::string* into = nullptr) : into_(into) {}
    std::string& Text() { return text_; }
    void Line() {
        text_ += '\n';
        if (text_.size() >= kPiece) Flush();
    }
    void Flush() {
        if (into_)
            *into_ += text_;
        else
            std::fwrite(text_.data(), 1, text_.size(), stdout);
        text_.clear();
    }
    ~Output() { Flush(); }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    std::string text_;
    std::string* into_;
};

// How far a running job is: the figures its dialog gave, each absent where it gave none, and the
// line the text report shows.
QJsonObject ProgressJson(const TJobProgress& p) {
    QJsonObject o;
    o.insert(QStringLiteral("starting"), p.starting);
    if (const auto percent = ProgressPercent(p)) o.insert(QStringLiteral("percent"), *percent);
    if (p.framesDone) o.insert(QStringLiteral("framesDone"), static_cast<qint64>(*p.framesDone));
    if (p.framesTotal) o.insert(QStringLiteral("framesTotal"), static_cast<qint64>(*p.framesTotal));
    if (p.fps) o.insert(QStringLiteral("fps"), *p.fps);
    if (p.elapsedSeconds) o.insert(QStringLiteral("elapsedSeconds"), static_cast<qint64>(*p.elapsedSeconds));
    if (const auto left = ProgressSecondsLeft(p)) o.insert(QStringLiteral("secondsLeft"), static_cast<qint64>(*left));
    o.insert(QStringLiteral("text"), JsonText(ProgressText(p)));
    return o;
}

// The state said of a later pass whose earlier pass failed.
const char kNotRun[] = "Not run: an earlier pass failed";

}  // namespace

int Report(const std::string& jobList, bool json, std::size_t stopped, const std::unordered_set<std::uint64_t>* warned,
           std::string* into, const TWineSetup* progressFrom) {
    const TJobStates jobs = ReadWholeList(jobList);
    // The dialogs are read once, and only when a job of this machine runs.
    std::optional<std::unordered_map<std::uint32_t, TJobProgress>> readings;
    auto progressOf = [&](const JobRecord& job) -> const TJobProgress* {
        if (progressFrom == nullptr || job.state != JobState::InProgress) return nullptr;
        if (!job.runner.empty() && !IsLocalMachine(job.runner)) return nullptr;
        if (!readings) readings = ByProcess(ReadProgressOnce(*progressFrom));
        return ProgressOf(*readings, job.RunnerProcess(), job.input);
    };
    std::size_t done = 0, failed = 0, waiting = 0, running = 0;
    Output output(into);
    std::string& out = output.Text();
    // One document, written a job at a time: its head and each job made by Qt's JSON classes.
    if (json) {
        QJsonObject head;
        head.insert(QStringLiteral("jobList"), JsonText(jobList));
        AppendJson(out, head);
        out.pop_back();  // its closing brace: the jobs follow
        out += ",\"jobs\":[";
    }
    // One job at a time: a list of millions takes no more memory than its text.
    JobRecord job;
    std::string previousOutput, file;
    int pass = 1;
    bool chainFailed = false;
    for (std::size_t i = 0; i < jobs.Count(); ++i) {
        jobs.Get(i, job);
        if (AbortedAsError(job)) job.state = JobState::Aborted;
        if (warned && job.state == JobState::Done && warned->count(job.id) > 0) job.warnings = true;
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
            QJsonObject o;
            o.insert(QStringLiteral("name"), JsonText(job.name));
            o.insert(QStringLiteral("file"), JsonText(file));
            o.insert(QStringLiteral("pass"), pass);
            o.insert(QStringLiteral("state"), JsonText(notRun ? kNotRun : StateText(job)));
            o.insert(QStringLiteral("warnings"), job.warnings);
            o.insert(QStringLiteral("error"), JsonText(job.error));
            o.insert(QStringLiteral("input"), JsonText(job.input));
            o.insert(QStringLiteral("output"), JsonText(job.output));
            o.insert(QStringLiteral("start"), JsonText(TimeText(job.start)));
            o.insert(QStringLiteral("end"), JsonText(TimeText(job.end)));
            o.insert(QStringLiteral("machine"), JsonText(job.runner));
            if (const TJobProgress* p = progressOf(job)) o.insert(QStringLiteral("progress"), ProgressJson(*p));
            AppendJson(out, o);
            if (out.size() >= (1 << 16)) output.Flush();
        } else {
            AppendOneLine(out, job.name);
            out += '\t';
            out += file;
            out += "\tpass ";
            out += std::to_string(pass);
            out += '\t';
            out += notRun ? kNotRun : StateText(job);
            if (const TJobProgress* p = progressOf(job))
                if (const std::string how = ProgressText(*p); !how.empty()) out += ": " + how;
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
        QJsonObject said;
        said.insert(QStringLiteral("jobs"), static_cast<qint64>(count));
        said.insert(QStringLiteral("done"), static_cast<qint64>(done));
        said.insert(QStringLiteral("failed"), static_cast<qint64>(failed));
        said.insert(QStringLiteral("waiting"), static_cast<qint64>(waiting));
        said.insert(QStringLiteral("running"), static_cast<qint64>(running));
        said.insert(QStringLiteral("stopped"), static_cast<qint64>(stopped));
        said.insert(QStringLiteral("text"), JsonText(summary));
        out += "],\"summary\":";
        AppendJson(out, said);
        out += '}';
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
    return Report(context.JobList(parser), parser.isSet(QStringLiteral("json")), 0, nullptr, nullptr,
                  context.wine.get());
}

}  // namespace ost::cli
