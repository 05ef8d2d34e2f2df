/*
 * Reads job lists as text, judges whether each one was written completely, and turns its jobs into
 * records and then into a status per file. FindJobs walks the lines once, checking the order of
 * the directives and noting where each job begins; ReadJob later parses one such slice.
 * ReadJobStates parses all jobs at once, while TJobStates keeps the text and parses a job when
 * asked. Both return nothing for an unfinished list, throw for a torn one, and note a whole list's
 * revision in a shared highest value that only rises.
 */
#include "jobs/jobstatus.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>

#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"

namespace ost {

// "// $state 3" gives the name "state" and the rest "3"; without a space the rest is empty. Both
// are views into `line` and live no longer than its text. On false they keep their old values.
bool Directive(std::string_view line, std::string_view& name, std::string_view& rest) {
    if (line.substr(0, 4) != "// $") return false;
    line.remove_prefix(4);
    const std::size_t space = line.find(' ');
    name = line.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return true;
}

namespace {

// The text between the first and the last double quote, into `out`.
void Between(std::string_view rest, std::string& out) {
    // Quotes inside the text are kept because the outermost pair counts: "a"b" gives a"b. With
    // fewer than two quotes the whole rest is taken.
    const std::size_t a = rest.find('"'), b = rest.rfind('"');
    out.assign(a == std::string_view::npos || b <= a ? rest : rest.substr(a + 1, b - a - 1));
}

// A script string literal's content, as VirtualDub escapes it, into `out`.
void Unquoted(std::string_view rest, std::string& out) {
    const std::size_t a = rest.find('"'), b = rest.rfind('"');
    if (a == std::string_view::npos || b <= a) {
        out.assign(rest);
        return;
    }
    rest = rest.substr(a + 1, b - a - 1);
    out.clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A backslash as the very last character has nothing to escape and is kept as it is.
        if (rest[i] != '\\' || i + 1 == rest.size()) {
            out += rest[i];
            continue;
        }
        const char c = rest[++i];
        unsigned value = 0;
        // Both characters after the x must be hex digits, which the end pointer proves. "\x41"
        // gives "A" and skips the two digits; "\x4g" fails the test and falls to the branch below,
        // giving "x4g".
        if (c == 'x' && i + 2 < rest.size() &&
            std::from_chars(rest.data() + i + 1, rest.data() + i + 3, value, 16).ptr == rest.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
    }
}

// The value is written as two hex halves, high one first: "00000001 00000002" gives 0x100000002. A
// half that cannot be read counts as 0.
std::uint64_t FileTime(std::string_view rest) {
    std::uint32_t hi = 0, lo = 0;
    const char* p = rest.data();
    const char* end = rest.data() + rest.size();
    p = std::from_chars(p, end, hi, 16).ptr;
    while (p < end && *p == ' ') ++p;
    std::from_chars(p, end, lo, 16);
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

// The lines of a text without a zero byte, split as LineCursor splits them (CR LF, a lone CR and
// a lone LF end a line) with no call per byte: lists of millions of lines are read here.
class Lines {
public:
    explicit Lines(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
    bool Next(std::string_view& line) {
        // A line end at the very end of the text does not open another empty line: "a" and "a"
        // with CR LF both give one line.
        if (p_ >= end_) return false;
        const char* q = p_;
        while (q < end_ && *q != '\n' && *q != '\r') ++q;
        line = std::string_view(p_, static_cast<std::size_t>(q - p_));
        p_ = q;
        // `q` stays on the line end while `p_` steps past it; a LF is skipped too only if it
        // follows a CR. The test against `end_` keeps a CR as last byte from reading beyond the
        // text.
        if (q < end_ && ++p_ < end_ && *q == '\r' && *p_ == '\n') ++p_;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

bool Blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string Quoted(std::string_view name) {
    return "\"// $" + std::string(name) + "\"";
}

// Where each job of a list starts, then where the last one ends, and the list's shape, checked
// as VirtualDub's loader meets it: a header, then job blocks (from "// $job" through "// $script"
// to "// $endjob") with every field inside one, "// $numjobs" counting them, and one "// $done"
// with nothing after it but blank lines. A zero byte ends the text, as for every text file read.
// The first damage found is kept; it counts only once a "// $done" says the write was finished.
template <typename Offset>
ListShape FindJobs(std::string_view text, std::vector<Offset>& starts, ListDamage* damage) {
    text = text.substr(0, text.find('\0'));
    // The place in the list decides which directives are allowed. Inside a job's fields or script
    // an unknown name is accepted, while in the header or between jobs it is damage.
    enum { Header, Fields, Script, Between, Done } where = Header;
    std::optional<ListDamage> first;
    // Later problems are often only results of the first, so that one is kept and reading goes on.
    auto hurt = [&first](std::size_t line, std::string problem) {
        if (!first) first = ListDamage{line, std::move(problem)};
    };
    bool done = false;
    std::size_t lineNo = 0, jobLine = 0, numjobsLine = 0;
    // -1 means that no count has been seen, which is not damage in itself; a count that cannot be
    // read becomes 0.
    long long numjobs = -1;
    std::string_view name, rest;
    std::string_view line;
    for (Lines lines(text); lines.Next(line);) {
        ++lineNo;
        const bool directive = Directive(line, name, rest);
        if (where == Done) {
            if (Blank(line)) continue;
            if (directive && name == "job")
                hurt(lineNo, "a job line after \"// $done\"");
            else if (directive && name == "done")
                hurt(lineNo, "a second \"// $done\"");
            else
                hurt(lineNo, "text after \"// $done\"");
            where = Between;  // read on: a job after it is still a job of the text
        }
        // Script commands and other plain lines have no say in the shape.
        if (!directive) continue;
        const std::string ofJob = " inside the job of line " + std::to_string(jobLine);
        if (name == "job") {
            if (where == Fields || where == Script)
                hurt(lineNo, "a job line" + ofJob + ", which has no \"// $endjob\"");
            // The job is noted even if the one before it was never closed, so `starts` holds every
            // job line found, also in a damaged list.
            starts.push_back(static_cast<Offset>(line.data() - text.data()));
            where = Fields;
            jobLine = lineNo;
        } else if (name == "done") {
            if (where == Fields || where == Script)
                hurt(lineNo, Quoted(name) + ofJob + ", which has no \"// $endjob\"");
            done = true;
            where = Done;
        } else if (name == "script" && where == Fields) {
            where = Script;
        } else if (name == "endjob" && where == Script) {
            where = Between;
        } else if (name == "endjob" && where == Fields) {
            hurt(lineNo, Quoted(name) + ofJob + ", which has no \"// $script\"");
            where = Between;
        } else if (where == Header && (name == "signature" || name == "numjobs")) {
            if (name == "numjobs") {
                if (numjobs >= 0) hurt(lineNo, "a second " + Quoted(name));
                numjobsLine = lineNo;
                numjobs = 0;
                std::from_chars(rest.data(), rest.data() + rest.size(), numjobs);
            }
        } else if (where == Header || where == Between || where == Done) {
            hurt(lineNo, "a " + Quoted(name) + " field outside every job");
        }
    }
    // This comes before any damage is reported: without "// $done" the writer may still be at
    // work, and a half-written list looks damaged.
    if (!done) return ListShape::Cut;
    // The count is compared only if nothing else is wrong, since a broken block would also upset
    // the number of jobs.
    if (!first && numjobs >= 0 && static_cast<std::size_t>(numjobs) != starts.size())
        hurt(numjobsLine, Quoted("numjobs " + std::to_string(numjobs)) + ", but the list holds " +
                              std::to_string(starts.size()) + (starts.size() == 1 ? " job" : " jobs"));
    if (first) {
        if (damage) *damage = std::move(*first);
        return ListShape::Torn;
    }
    // The end of the text closes the last job, so n jobs give n + 1 offsets: jobs at 40 and 270 in
    // a text of 500 bytes give 40, 270, 500. Only a whole list gets this entry.
    starts.push_back(static_cast<Offset>(text.size()));
    return ListShape::Whole;
}

// One job from its lines, the first its "// $job".
void ReadJob(std::string_view lines, JobRecord& job) {
    // Every field is reset because callers may pass the same record for job after job, and a job
    // need not hold every line. Clearing the strings usually lets their memory be used again.
    job.name.clear();
    job.input.clear();
    job.output.clear();
    job.state = JobState::Waiting;
    job.warnings = false;
    job.error.clear();
    job.start = job.end = 0;
    job.id = 0;
    job.created = job.changed = 0;
    job.revised = false;
    job.runner.clear();
    job.runnerId = 0;
    std::string_view name, rest;
    std::string_view line;
    // The last job's slice runs to the end of the text and so includes "// $done", which matches
    // no name below and is passed over.
    for (Lines each(lines); each.Next(line);) {
        if (!Directive(line, name, rest)) continue;
        if (name == "job") {
            Unquoted(rest, job.name);
        } else if (name == "input") {
            Between(rest, job.input);  // a display string, written as it is
        } else if (name == "output") {
            Between(rest, job.output);
        } else if (name == "state") {
            int state = 0;
            std::from_chars(rest.data(), rest.data() + rest.size(), state);
            // The number is held within 0 to 7 before it becomes a JobState, so a 9 is read as 7
            // and text that is no number as 0.
            job.state = static_cast<JobState>(std::clamp(state, 0, 7));
        } else if (name == "start_time") {
            job.start = FileTime(rest);
        } else if (name == "end_time") {
            job.end = FileTime(rest);
        } else if (name == "logent") {
            // The first character of a log entry is its level; a single 2 or 3 marks the job, and
            // later entries do not clear it.
            job.warnings = job.warnings || (!rest.empty() && (rest[0] == '2' || rest[0] == '3'));
        } else if (name == "error") {
            Unquoted(rest, job.error);
        } else if (name == "id") {
            std::from_chars(rest.data(), rest.data() + rest.size(), job.id, 16);
        } else if (name == "revision") {
            const char* end = rest.data() + rest.size();
            const char* p = std::from_chars(rest.data(), end, job.created, 16).ptr;
            while (p < end && *p == ' ') ++p;
            std::from_chars(p, end, job.changed, 16);
            // Says that the line was there, which two values of 0 could not show.
            job.revised = true;
        } else if (name == "runner_name") {
            Unquoted(rest, job.runner);
        } else if (name == "runner_id") {
            std::from_chars(rest.data(), rest.data() + rest.size(), job.runnerId, 16);
        }
    }
}

}  // namespace

namespace {

// Atomic because lists may be read on several threads at once.
std::atomic<std::uint32_t> highestRevisionRead{0};

// Every whole list read, by the keeper, the watch or a command, counts: a list made anew later
// under the same name must start above what its instances may still hold.
void NoteRevision(std::string_view text) {
    const std::optional<ListRevision> r = ReadListRevision(text);
    if (!r) return;
    std::uint32_t seen = highestRevisionRead.load();
    // A failed exchange loads the current value into `seen`, so the test is made again against it.
    // If this thread brings 8 while another has just stored 9, the loop ends and 9 stays.
    while (r->revision > seen && !highestRevisionRead.compare_exchange_weak(seen, r->revision)) {
    }
}

}  // namespace

// Gives 0 as long as no whole list with a signature line has been read.
std::uint32_t HighestRevisionRead() {
    return highestRevisionRead.load();
}

namespace {

std::string TornText(const std::string& list, const ListDamage& damage) {
    const std::string where = "line " + std::to_string(damage.line) + ": " + damage.problem;
    if (list.empty())
        return "The job list is torn (" + where +
               "), as no whole write of VirtualDub leaves one: nothing was written to it";
    return "The job list \"" + list + "\" is torn (" + where +
           "), as no whole write of VirtualDub leaves one: nothing was written to it. \"ostrevin repair " + list +
           "\" keeps its whole jobs";
}

}  // namespace

TornListError::TornListError(ListDamage damage) : TornListError(std::string(), std::move(damage)) {}

// The base class is built before `damage_`, so TornText reads the damage before it is moved away;
// swapping those uses would leave it an emptied problem text.
TornListError::TornListError(const std::string& list, ListDamage damage)
    : Error(TornText(list, damage)), damage_(std::move(damage)), list_(list) {}

// The readers here see only text and throw without a list name; a caller that knows the name adds
// it with this. An error that already has one keeps it.
TornListError TornListError::Named(const std::string& list) const {
    return list_.empty() ? TornListError(list, damage_) : *this;
}

// Only looks: it neither throws for a torn list nor notes its revision. `damage` may be null and
// is filled only for ListShape::Torn.
ListShape ShapeOf(std::string_view text, ListDamage* damage) {
    std::vector<std::size_t> starts;
    return FindJobs(text, starts, damage);
}

std::optional<std::vector<JobRecord>> ReadJobStates(std::string_view text) {
    std::vector<std::size_t> starts;
    ListDamage damage;
    const ListShape shape = FindJobs(text, starts, &damage);
    if (shape == ListShape::Torn) throw TornListError(std::move(damage));
    if (shape == ListShape::Cut) return std::nullopt;
    NoteRevision(text);
    // A whole list has at least the closing offset, so this cannot go below zero; a list without
    // jobs gives an empty vector, unlike the nullopt of an unfinished one.
    std::vector<JobRecord> jobs(starts.size() - 1);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        ReadJob(text.substr(starts[i], starts[i + 1] - starts[i]), jobs[i]);
    return jobs;
}

std::optional<TJobStates> TJobStates::Read(std::string text) {
    // Offsets of 32 bits: a job list is read whole only up to kMaxTextFileBytes.
    static_assert(kMaxTextFileBytes <= UINT32_MAX);
    // Checked before the walk, because FindJobs narrows each offset to the type of `starts_`
    // without a test of its own.
    if (text.size() > kMaxTextFileBytes) throw Error(sys::ErrorText(sys::kFileTooLarge));
    TJobStates states;
    ListDamage damage;
    const ListShape shape = FindJobs(text, states.starts_, &damage);
    if (shape == ListShape::Torn) throw TornListError(std::move(damage));
    if (shape == ListShape::Cut) return std::nullopt;
    NoteRevision(text);
    // The vector grew without knowing the number of jobs, so its spare room is given back before
    // the list is kept.
    states.starts_.shrink_to_fit();
    // The text moves last, after its final use above. The jobs are held as offsets, not pointers,
    // so they still fit once the text is in its new place.
    states.text_ = std::move(text);
    return states;
}

// `i` must be below the number of jobs, since the slice also needs the offset after it; no check
// is made. Each call parses the job anew.
void TJobStates::Get(std::size_t i, JobRecord& job) const {
    ReadJob(std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i]), job);
}

std::optional<ListRevision> ReadListRevision(std::string_view text) {
    std::string_view name, rest;
    for (LineCursor line(text); !line.AtEnd(); line.Advance()) {
        if (!Directive(line.Line(), name, rest)) continue;
        // The signature belongs to the header, so the search stops at the first job instead of
        // walking a long list.
        if (name == "job") break;
        if (name != "signature") continue;
        ListRevision r;
        const char* end = rest.data() + rest.size();
        // Signature and revision are two hex numbers in that order, with spaces between: "1f 0a"
        // gives 31 and 10.
        const char* p = std::from_chars(rest.data(), end, r.signature, 16).ptr;
        while (p < end && *p == ' ') ++p;
        std::from_chars(p, end, r.revision, 16);
        return r;
    }
    return std::nullopt;
}

FileStatus StatusOfFile(const std::vector<JobRecord>& jobs, std::size_t first, int passes, bool running,
                        const std::function<bool(int pass)>& outputOk) {
    // A count of zero or less is refused before the cast, which would turn a negative number into
    // a huge one. The jobs asked for must all lie within the list.
    if (passes <= 0 || first + static_cast<std::size_t>(passes) > jobs.size()) return {};
    // The jobs must be the ones the writer made for this file, in its order and under its names.
    std::vector<const JobRecord*> mine;
    for (int k = 0; k < passes; ++k) {
        const JobRecord& job = jobs[first + static_cast<std::size_t>(k)];
        // `first` counts from 0 but the names from 1: with `first` 2, the first pass must be
        // "Auto-Job 3". One strange name gives a default status, as the job may belong to
        // something else.
        if (job.name != "Auto-Job " + std::to_string(first + k + 1)) return {};
        mine.push_back(&job);
    }
    return StatusOfPasses(
        mine, [running](const JobRecord&) { return running; }, outputOk);
}

FileStatus StatusOfPasses(const std::vector<const JobRecord*>& passes,
                          const std::function<bool(const JobRecord&)>& running,
                          const std::function<bool(int pass)>& outputOk) {
    FileStatus status;
    const int count = static_cast<int>(passes.size());
    if (count == 0) return status;
    // A single pass that is not there leaves the default status, as the others alone cannot speak
    // for the file.
    for (const JobRecord* job : passes)
        if (job == nullptr) return status;
    auto set = [&](FileStatus::Kind kind, int pass, std::string text) {
        status.kind = kind;
        status.pass = pass;
        status.text = std::move(text);
    };
    bool allDone = true, warnings = false, postponed = false;
    // The first pass that failed, was aborted or is under way decides and ends the loop. A waiting
    // pass does not, so a waiting pass 1 and a failed pass 2 still give "Error in pass 2".
    for (int k = 0; k < count; ++k) {
        const JobRecord& job = *passes[static_cast<std::size_t>(k)];
        const int pass = k + 1;
        switch (job.state) {
            case JobState::Error:
                set(FileStatus::Error, pass, "Error in pass " + std::to_string(pass) + ": " + job.error);
                return status;
            case JobState::Aborted:
            case JobState::Aborting: set(FileStatus::Aborted, pass, "Aborted"); return status;
            case JobState::InProgress:
            case JobState::Starting:
                // The list alone cannot tell a live job from one whose runner has gone, since both
                // keep the same state; `running` settles it.
                if (running(job)) {
                    set(FileStatus::Running, pass,
                        "Running pass " + std::to_string(pass) + " of " + std::to_string(count));
                    status.process = job.RunnerProcess();
                    status.input = job.input;
                } else
                    set(FileStatus::Interrupted, pass, "Interrupted");
                return status;
            // `outputOk` may be left empty, and then the state is believed. It is given the pass
            // counted from 0, while the status counts from 1.
            case JobState::Done:
                // VirtualDub does not always notice that nothing was written.
                if (outputOk && !outputOk(k)) {
                    set(FileStatus::Error, pass, "Error: output missing");
                    return status;
                }
                warnings = warnings || job.warnings;
                break;
            case JobState::Postponed: postponed = true; [[fallthrough]];
            case JobState::Waiting: allDone = false; break;
        }
    }
    // A finished file names its last pass, one not yet finished names pass 0. Postponed wins over
    // waiting when the passes hold both.
    if (allDone)
        set(warnings ? FileStatus::DoneWarnings : FileStatus::Done, count, warnings ? "Done (warnings)" : "Done");
    else if (postponed)
        set(FileStatus::Postponed, 0, "Postponed");
    else
        set(FileStatus::Waiting, 0, "Waiting");
    return status;
}

std::string WithJobsWaiting(std::string_view text, const std::vector<std::size_t>& reset) {
    // One flag per job number makes the test on each line cheap. A `reset` of 3 and 1 gives four
    // flags with the second and fourth set; a number given twice does no harm.
    std::vector<bool> resetting;
    for (std::size_t i : reset) {
        if (resetting.size() <= i) resetting.resize(i + 1, false);
        resetting[i] = true;
    }
    std::string out;
    out.reserve(text.size());
    // Starts below the first job so that header lines belong to none; each job line then moves it
    // to that job's number, counted from 0.
    long long job = -1;
    std::string_view name, rest;
    for (LineCursor line(text); !line.AtEnd(); line.Advance()) {
        const std::string_view l = line.Line();
        if (Directive(l, name, rest)) {
            if (name == "job") ++job;
            const bool mine = job >= 0 && static_cast<std::size_t>(job) < resetting.size() &&
                              resetting[static_cast<std::size_t>(job)];
            if (mine && (name == "state")) {
                out += "// $state 0\r\n";
                continue;
            }
            if (mine && (name == "start_time" || name == "end_time")) {
                out += "// $";
                out += name;
                // Both halves are zero in the form FileTime reads, so the job again has no start
                // or end time.
                out += " 00000000 00000000\r\n";
                continue;
            }
            // These lines tell of the earlier run and are dropped whole, since ReadJob takes a
            // missing one as empty, 0 or without warnings.
            if (mine && (name == "error" || name == "logent" || name == "runner_id" || name == "runner_name")) continue;
        }
        // All other lines pass through unchanged, except that each now ends in CR LF, whatever
        // ended it before.
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace ost
