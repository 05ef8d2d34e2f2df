#include "jobs/sharedlist.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "common/appinfo.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/textfile.h"
#include "jobs/jobwriter.h"

namespace ost {

namespace {

// Strips spaces and tabs only, and returns a view into the caller's text, which must outlive it.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Drops every trailing separator but keeps at least one character, so "/srv/video//" becomes
// "/srv/video" while "/" stays the root folder.
std::string_view WithoutLastSeparator(std::string_view s) {
    while (s.size() > 1 && IsSeparator(s.back())) s.remove_suffix(1);
    return s;
}

bool SameChar(char a, char b) {
#ifdef _WIN32
    // Windows takes both slashes as separators, so "C:/video" and "c:\video" must match. Case is
    // folded for ASCII letters only; elsewhere the comparison is exact.
    if (IsSeparator(a) && IsSeparator(b)) return true;
    return AsciiLower(a) == AsciiLower(b);
#else
    return a == b;
#endif
}

// "\\?\" and "\\.\" begin like a network path but name local devices and files, so they are not
// let through as one.
bool IsNetworkPath(std::string_view path) {
    return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.';
}

// The number N of a job named "Auto-Job N", or 0 when the name has another form, trailing text or
// a number too large: "Auto-Job 12" gives 12, "Auto-Job 12b" gives 0. A minus sign is parsed too,
// so callers must treat anything below 1 as no number.
long long JobNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "Auto-Job ";
    if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
    long long n = 0;
    const auto [end, ec] = std::from_chars(name.data() + kPrefix.size(), name.data() + name.size(), n);
    return ec == std::errc() && end == name.data() + name.size() ? n : 0;
}

// The 4 is the length of "// $". The name must be followed by a space or the line's end, so a
// longer directive that merely begins with the same letters does not match.
bool IsDirective(std::string_view line, std::string_view name) {
    return line.size() >= 4 + name.size() && line.substr(0, 4) == "// $" && line.substr(4, name.size()) == name &&
           (line.size() == 4 + name.size() || line[4 + name.size()] == ' ');
}

}  // namespace

// Turns the reader's empty result into an Error, so a caller goes on only with the records of a
// complete list.
std::vector<JobRecord> WholeJobs(std::string_view text) {
    auto jobs = ReadJobStates(text);
    if (!jobs)
        throw Error("The shared job list is not whole: it does not end in \"// $done\", so nothing was changed in it");
    return std::move(*jobs);
}

TPathMap TPathMap::Parse(const std::vector<std::string>& lines) {
    TPathMap map;
    for (const std::string& line : lines) {
        if (Trimmed(line).empty()) continue;
        // The line is split at its first "=", so the shared form may hold further ones but the
        // local folder cannot.
        const std::size_t eq = line.find('=');
        const std::string_view local = eq == std::string::npos
                                           ? std::string_view()
                                           : WithoutLastSeparator(Trimmed(std::string_view(line).substr(0, eq)));
        const std::string_view shared = eq == std::string::npos
                                            ? std::string_view()
                                            : WithoutLastSeparator(Trimmed(std::string_view(line).substr(eq + 1)));
        // A line without "=" leaves both sides empty, so this one check covers it as well as a
        // missing side.
        if (local.empty() || shared.empty())
            throw Error("The path map line \"" + line +
                        "\" is not of the form \"local folder = the folder as every machine sees it\"");
        map.folders_.emplace_back(std::string(local), std::string(shared));
    }
    // Longest folder first lets ForOtherMachines stop at its first match and still find the
    // deepest one. The stable sort keeps the given order among folders of equal length.
    std::stable_sort(map.folders_.begin(), map.folders_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return map;
}

// Compares the path with each folder character by character, then appends the remainder to the
// shared form. With "/srv/video = \\nas\video", "/srv/video/a/b.avi" leaves "/a/b.avi" and gives
// "\\nas\video\a\b.avi".
std::optional<std::string> TPathMap::ForOtherMachines(const std::string& path, std::string_view* below) const {
    if (below) *below = {};
    if (IsNetworkPath(path)) return path;
    for (const auto& [local, shared] : folders_) {
        if (path.size() < local.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < local.size() && same; ++i) same = SameChar(path[i], local[i]);
        if (!same) continue;
        const bool root = IsSeparator(local.back());
        // The match must end at a folder boundary, or "/srv/videos/x.avi" would count as lying
        // under "/srv/video". A root folder already ends in a separator, so it needs no such
        // check.
        if (path.size() > local.size() && !root && !IsSeparator(path[local.size()])) continue;
        // Forward slashes are used only when the shared form has them and no backslash; a form
        // with neither, such as "Z:", gets backslashes.
        const char separator =
            shared.find('/') != std::string::npos && shared.find('\\') == std::string::npos ? '/' : '\\';
        std::string out = shared;
        std::string_view rest = std::string_view(path).substr(local.size());
        // This is a view into `path`, usable only while the caller's string lives. It starts with
        // the separator unless the mapped folder is a root.
        if (below) *below = rest;
        // Below a root the remainder has no leading separator: for "/a.avi" under "/" it is
        // "a.avi", which would otherwise run into the shared folder's name.
        if (root && !rest.empty() && !IsSeparator(out.back())) out += separator;
        for (const char c : rest) out += IsSeparator(c) ? separator : c;
        return out;
    }
    return std::nullopt;
}

// Indexes the jobs by number, then looks up N-1 for each job N. The link also needs the earlier
// output to equal this job's input exactly, because consecutive numbers alone may belong to
// different videos. Where two jobs carry the same number, emplace keeps the first.
std::vector<long long> PassesBefore(const std::vector<JobRecord>& jobs) {
    std::unordered_map<long long, std::size_t> byNumber;
    byNumber.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (const long long n = JobNumber(jobs[i].name); n > 0) byNumber.emplace(n, i);
    std::vector<long long> before(jobs.size(), -1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const long long n = JobNumber(jobs[i].name);
        if (n <= 1) continue;
        const auto it = byNumber.find(n - 1);
        if (it != byNumber.end() && !jobs[i].input.empty() && jobs[it->second].output == jobs[i].input)
            before[i] = static_cast<long long>(it->second);
    }
    return before;
}

// Works in two rounds: it first settles the kept jobs, the new revision and the added text, then
// copies the old list line by line and replaces only what changed.
std::string EditSharedList(std::string_view text, const SharedEdit& edit, std::uint32_t signature) {
    const std::vector<JobRecord> jobs = WholeJobs(text);
    const std::optional<ListRevision> revision = ReadListRevision(text);
    // An empty list has no job to show a revision, so its header alone decides.
    if (!revision || (!jobs.empty() && !IsShared(jobs)))
        throw Error("The job list is not a shared one: its jobs carry no revisions");
    const std::uint32_t next = revision->revision + 1;

    // -1 marks a job whose state stays. Indexes beyond the list are ignored, and if a job is named
    // twice the later state wins.
    std::vector<int> newState(jobs.size(), -1);
    std::vector<char> removed(jobs.size(), 0);
    for (const auto& [job, state] : edit.states)
        if (job < jobs.size()) newState[job] = static_cast<int>(state);
    for (const std::size_t job : edit.removed)
        if (job < jobs.size()) removed[job] = 1;
    std::size_t kept = 0;
    // Only kept jobs count towards the highest number: if "Auto-Job 7" is the highest left, the
    // added jobs start at 8, and with no numbered job left they start at 1.
    long long lastNumber = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (removed[j]) continue;
        ++kept;
        lastNumber = std::max(lastNumber, JobNumber(jobs[j].name));
    }
    std::size_t addedCount = 0;
    // The added jobs must be made before any line is copied, since "$numjobs" stands in the header
    // and needs their count.
    const std::string added = edit.added ? edit.added(next, lastNumber + 1, addedCount) : std::string();

    char buf[64];
    std::string out;
    out.reserve(text.size() + added.size() + 64);
    // The cursor hands out lines without their ends, so each copied line is ended with CR LF here,
    // whatever ended it before.
    auto line = [&out](std::string_view l) {
        out += l;
        out += "\r\n";
    };
    // The added jobs go once, before the list's last "$done": an earlier one is kept as it is.
    std::size_t dones = 0;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) dones += IsDirective(cursor.Line(), "done");
    // -1 means the header. From there this counts "$job" lines and indexes jobs, newState and
    // removed, so it must step exactly as ReadJobStates makes its records.
    long long job = -1;
    bool inScript = false;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) {
        const std::string_view l = cursor.Line();
        if (IsDirective(l, "job")) {
            ++job;
            inScript = false;
        } else if (IsDirective(l, "done")) {
            // Counts down the total taken above: with two "$done" lines the first brings it to 1
            // and is only copied, the second brings it to 0 and gets the added jobs before it.
            // This comes ahead of the check for removed jobs, so the closing line survives even
            // when the last job is removed.
            if (--dones == 0) out += added;
            line(l);
            continue;
        }
        if (job < 0) {
            if (IsDirective(l, "signature")) {
                std::snprintf(buf, sizeof buf, "// $signature %08x %08x", signature, next);
                line(buf);
            } else if (IsDirective(l, "numjobs")) {
                line("// $numjobs " + std::to_string(kept + addedCount));
            } else {
                line(l);
            }
            continue;
        }
        const auto j = static_cast<std::size_t>(job);
        // Drops everything from a removed job's "$job" line up to the next "$job" or "$done".
        if (removed[j]) continue;
        // From "$script" on, lines are the job's script and are copied unchanged, even one that
        // looks like a state or revision line. The next "$job" clears the flag.
        if (IsDirective(l, "script")) inScript = true;
        if (!inScript && newState[j] >= 0 && IsDirective(l, "state")) {
            line("// $state " + std::to_string(newState[j]));
        } else if (!inScript && newState[j] >= 0 && IsDirective(l, "revision")) {
            // The creation revision is kept and only the change revision moves to the list's new
            // one, so the job is seen as altered, not as new.
            std::snprintf(buf, sizeof buf, "// $revision %08x %08x", jobs[j].created, next);
            line(buf);
        } else {
            line(l);
        }
    }
    return out;
}

// Carries a signature with its revision and a closing "$done", which EditSharedList demands of any
// text it is given.
std::string EmptySharedList(std::uint32_t signature, std::uint32_t revision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "// $signature %08x %08x\r\n", signature, revision);
    return std::string("// VirtualDub job list (Sylia script format)\r\n// Generated with Ostrevin. \r\n") +
           "// product page at " + kHomePage +
           " \r\n// This is a program generated file -- edit at your own risk. \r\n//\r\n" + buf +
           "// $numjobs 0\r\n//\r\n// $done\r\n";
}

// The name depends on the list's path alone, so every writer that names the list by the same path
// finds the same copy.
std::string JournalOf(const std::string& list) {
    return list + ".ostrevin-rewrite";
}

namespace {

// Whether the cut list `cut` is what is left of writing `copy`: it begins with the copy's own
// signature and revision, or was cut before its header was whole. A list another writer (a
// VirtualDub) left cut says another signature: a copy of ours would undo what it wrote since.
bool CutFrom(std::string_view cut, std::string_view copy) {
    const std::size_t at = cut.find("// $signature");
    // Without the line's end the signature or revision may be only half written, and comparing it
    // would wrongly reject our own copy.
    if (at == std::string_view::npos || cut.find('\n', at) == std::string_view::npos) return true;
    const auto a = ReadListRevision(cut), b = ReadListRevision(copy);
    return a && b && a->signature == b->signature && a->revision == b->revision;
}

}  // namespace

sys::ChangeBytes Journaled(const std::string& list, sys::ChangeBytes change) {
    return [list, change = std::move(change)](const std::string& old, std::string& next) {
        const std::string journal = JournalOf(list);
        std::string base = old;
        if (sys::IsRegularFile(journal)) {
            // A rewrite of ours was cut short when the list is not whole and the copy is; a whole
            // list means the rewrite ended and only the copy's removal did not.
            std::string kept;
            try {
                kept = ReadFileBytes(journal);
            } catch (const Error&) {
            }
            if (ShapeOf(old) == ListShape::Cut && ShapeOf(kept) == ListShape::Whole && CutFrom(old, kept))
                base = std::move(kept);
        }
        bool changed = change(base, next);
        if (!changed && base != old) {
            next = base;
            changed = true;
        }
        if (changed) {
            try {
                WriteFileAtomic(journal, next);
            } catch (const FileCreateError& e) {
                if (!sys::IsWriteProtected(e.error()) || !sys::IsRegularFile(list)) throw;
                // Every machine's writer must find the copy, so it can only be beside the list.
                throw Error("The shared job list \"" + list + "\" cannot be changed safely: its folder takes no new " +
                            "file, and the copy \"" + journal + "\" that keeps a rewrite whole if it is cut short " +
                            "must be made there first. Let everyone who adds jobs create files in the folder \"" +
                            ExtractFilePath(list) + "\"");
            }
        }
        return changed;
    };
}

void DropJournal(const std::string& list) {
    sys::RemoveFile(JournalOf(list));
}

// One revised job is enough. An empty list gives false, which is why callers test for emptiness
// separately.
bool IsShared(const std::vector<JobRecord>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const JobRecord& j) { return j.revised; });
}

std::uint32_t NewSignature() {
    // The writer on the worker and the keeper's thread may ask at once.
    static std::mutex lock;
    // Seeded once, on the first call; the language already guards that initialisation between
    // threads, and the lock below guards the draws, which change the generator's state.
    static std::mt19937 random(std::random_device{}() ^
                               static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::lock_guard hold(lock);
    std::uint32_t s = 0;
    while (s == 0) s = random();
    return s;
}

std::uint32_t StartRevision(std::int64_t seconds, std::uint32_t seen) {
    // VirtualDub compares revisions as plain 32-bit unsigned numbers, without wrapping: an instance
    // that last saw revision L takes a job it does not hold for a new one only when the job was
    // made at or above L (above L when it reordered its queue), and drops it otherwise, from every
    // list it writes after. So a new list must start above every revision an instance of a deleted
    // list of its name may hold, and far enough below 2^32 for its own life: a save past
    // 0xFFFFFFFF starts again at 0, below every instance.
    //
    // - Time: the seconds since 1970 up to 2026, as lists were started before, and 4 a second
    //   since, keep a new list above an old one whose instances saved it 4 times a second or less
    //   on average since it was made (a job takes about three saves of each instance).
    // - Seen: a list this process read (the keeper, the watch, a command) may have been saved
    //   faster; the new one starts 65536 saves above the highest revision read, more than many
    //   instances save in minutes.
    // - Ceiling: 0xF0000000 leaves 268 million saves to the list; the time reaches it in 2043,
    //   after which new lists start there. A revision read at or above it is no list of ours and
    //   is passed over.
    constexpr std::int64_t kFaster = 1767225600;  // 2026-01-01
    constexpr std::int64_t kCeiling = 0xF0000000;
    constexpr std::int64_t kSeenMargin = 65536;
    std::int64_t start = std::max<std::int64_t>(seconds, 1);
    if (seconds > kFaster) start = seconds + 3 * (seconds - kFaster);
    if (seen + kSeenMargin < kCeiling) start = std::max<std::int64_t>(start, seen + kSeenMargin);
    return static_cast<std::uint32_t>(std::min(start, kCeiling));
}

std::uint32_t NewListRevision() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return StartRevision(seconds, HighestRevisionRead());
}

namespace {

bool Blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::uint32_t SecondHex(std::string_view rest) {
    std::uint32_t first = 0, second = 0;
    const char* end = rest.data() + rest.size();
    const char* p = std::from_chars(rest.data(), end, first, 16).ptr;
    while (p < end && *p == ' ') ++p;
    std::from_chars(p, end, second, 16);
    return second;
}

std::string Lines(std::size_t from, std::size_t to) {
    return from == to ? "line " + std::to_string(from) : "lines " + std::to_string(from) + "-" + std::to_string(to);
}

}  // namespace

TSalvage SalvagedList(std::string_view text, std::uint32_t signature) {
    text = text.substr(0, text.find('\0'));
    TSalvage out;
    std::string jobs;
    std::uint32_t revision = 0;
    std::unordered_set<std::uint64_t> ids;
    // The block being read: its first line and text, whether its script began, its name and id.
    std::size_t blockLine = 0;
    std::string block, name;
    std::uint64_t id = 0;
    bool inBlock = false, script = false;
    // Text outside every job (the header aside), said as one range of lines.
    std::size_t strayFrom = 0, strayTo = 0;
    std::size_t lastOutside = 0;  // the last line outside every job that was not blank
    bool header = true;
    auto stray = [&](std::size_t line) {
        const bool goesOn = strayFrom != 0 && lastOutside == strayTo;  // only blank lines between
        lastOutside = line;
        if (goesOn) {
            strayTo = line;
            return;
        }
        if (strayFrom != 0) out.dropped.push_back(Lines(strayFrom, strayTo) + ": text outside every job");
        strayFrom = strayTo = line;
    };
    auto flushStray = [&] {
        if (strayFrom != 0) out.dropped.push_back(Lines(strayFrom, strayTo) + ": text outside every job");
        strayFrom = strayTo = 0;
    };
    auto drop = [&](std::size_t to, const std::string& why) {
        flushStray();
        out.dropped.push_back(Lines(blockLine, to) + ": " + why);
        inBlock = false;
    };
    std::size_t lineNo = 0, last = 0;
    std::string_view key, rest;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) {
        const std::string_view line = cursor.Line();
        ++lineNo;
        const bool directive = Directive(line, key, rest);
        if (directive && key == "signature") revision = std::max(revision, SecondHex(rest));
        if (directive && key == "revision") revision = std::max(revision, SecondHex(rest));
        if (directive && (key == "job" || key == "done") && inBlock)
            drop(lineNo - 1, script ? "a job without \"// $endjob\"" : "a job without \"// $script\"");
        if (directive && key == "job") {
            header = false;
            flushStray();
            inBlock = true;
            script = false;
            blockLine = lineNo;
            block.clear();
            name.assign(rest);
            id = 0;
        }
        if (inBlock) {
            block += line;
            block += "\r\n";
            if (directive && key == "id") std::from_chars(rest.data(), rest.data() + rest.size(), id, 16);
            if (directive && key == "script") script = true;
            if (directive && key == "endjob") {
                if (!script) {
                    drop(lineNo, "a job without \"// $script\"");
                } else if (id != 0 && !ids.insert(id).second) {
                    drop(lineNo, "the job " + name + " a second time");
                } else {
                    jobs += block;
                    jobs += "//\r\n//--------------------------------------------------\r\n";
                    std::string shown = name;
                    if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"')
                        shown = shown.substr(1, shown.size() - 2);
                    out.kept.push_back(shown);
                    inBlock = false;
                }
                last = lineNo;
            }
            continue;
        }
        if (header || Blank(line)) continue;
        // What VirtualDub writes between jobs: "//" and the dashed line after a job's end.
        if ((!directive && lineNo <= last + 2 && line.substr(0, 2) == "//" &&
             line.find_first_not_of("/-") == std::string_view::npos) ||
            (directive && key == "done")) {
            lastOutside = lineNo;
            continue;
        }
        stray(lineNo);
    }
    if (inBlock) drop(lineNo, script ? "a job without \"// $endjob\"" : "a job without \"// $script\"");
    flushStray();
    std::string list = EmptySharedList(signature, revision + 1);
    const std::size_t count = list.find("// $numjobs 0");
    list.replace(count, 13, "// $numjobs " + std::to_string(out.kept.size()));
    list.insert(list.rfind("// $done"), jobs);
    out.text = std::move(list);
    return out;
}

}  // namespace ost
