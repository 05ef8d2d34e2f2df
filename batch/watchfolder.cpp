/*
 * Watches folders for new videos and puts each into the job list once it has been left alone long
 * enough. Tick scans folders for files not yet decided and keeps them pending; HandOver then waits
 * for each to settle, passes the settled ones to the queue callback and records the final answers
 * in the watch memory. QueueArrived does the queueing, and TListOutputs tells which files are
 * written by jobs, so that the batch does not feed on its own results. The memory is keyed by a
 * file's identity, size and last change, so a file that changes counts as new. Its text form
 * survives restarts and is merged when saved.
 */
#include "batch/watchfolder.h"

#include <algorithm>
#include <utility>

#include "batch/outputs.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"

namespace ost {

namespace {

// Parse demands exactly this first line, and Text writes it.
constexpr std::string_view kHeader = "ostrevin-watch 1";

// Tabs separate fields and line breaks separate entries, so neither may stand in a path or reason.
// The percent sign is escaped too, so that a name holding "%09" is written as "%2509" and comes
// back unchanged.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '%': out += "%25"; break;
            case '\t': out += "%09"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out += c;
        }
    }
    return out;
}

// The reverse of Escaped. A percent sign not followed by one of the four codes is kept as it
// stands.
std::string Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            const char c = code == "25" ? '%' : code == "09" ? '\t' : code == "0D" ? '\r' : code == "0A" ? '\n' : 0;
            if (c != 0) {
                out += c;
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Empty fields are kept, so positions stay fixed: "a", two tabs and "b" give three fields. The
// views point into `line`, which must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos) return fields;
        from = tab + 1;
    }
}

// Takes plain digits only, up to the 20 that the largest 64-bit value has. On false, `value` may
// hold a partial number, so the caller must drop what it was reading.
bool Number(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// These words are the file format: Parse compares against the same three and skips a line with any
// other.
const char* VerdictWord(TWatchVerdict v) {
    switch (v) {
        case TWatchVerdict::Queued: return "queued";
        case TWatchVerdict::Skipped: return "skipped";
        case TWatchVerdict::Refused: return "refused";
    }
    return "queued";
}

// One file unchanged: the file itself where the system numbers its files, else its name, with its
// size and last change.
std::string KeyOf(std::uint64_t device, std::uint64_t file, std::uint64_t size, std::uint64_t modified,
                  const std::string& path) {
    // The first character keeps the two kinds of key apart. File 77 on device 5 with size 1000 and
    // change time 900 gives "#5:77:1000:900", whatever its name; without a file number, the path
    // takes the place of both numbers.
    const std::string tail = ':' + std::to_string(size) + ':' + std::to_string(modified);
    if (file != 0) return '#' + std::to_string(device) + ':' + std::to_string(file) + tail;
    return '@' + path + tail;
}

std::string KeyOf(const TWatchEntry& e) {
    return KeyOf(e.device, e.file, e.size, e.modified, e.path);
}

// Tenths are cut, not rounded, and left out when zero: 2380 ms reads "2.3 s" and 2000 ms reads "2
// s".
std::string Seconds(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000, tenths = (ms.count() % 1000) / 100;
    return std::to_string(s) + (tenths != 0 ? "." + std::to_string(tenths) : std::string()) + " s";
}

}  // namespace

// The list's own name followed by a dot, which is the pattern TListOutputs::Holds counts as
// belonging to the list.
std::string TWatchMemory::FileFor(const std::string& list) {
    return list + ".ostrevin-watch";
}

// Adds to the entries already held instead of replacing them. Empty text is a valid, empty memory,
// while a wrong first line throws; a damaged entry further down is merely skipped.
void TWatchMemory::Parse(const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.empty() && text.empty()) return;
    if (lines.empty() || lines[0] != kHeader)
        throw Error("This is no watch memory: its first line is not \"" + std::string(kHeader) + "\"");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> f = Fields(lines[i]);
        if (f.size() < 5) continue;  // a line cut short: that file is looked at again
        TWatchEntry e;
        if (f[0] == "queued")
            e.verdict = TWatchVerdict::Queued;
        else if (f[0] == "skipped")
            e.verdict = TWatchVerdict::Skipped;
        else if (f[0] == "refused")
            e.verdict = TWatchVerdict::Refused;
        else
            continue;
        // The second field holds two numbers, "device:file".
        const std::size_t colon = f[1].find(':');
        if (colon == std::string_view::npos || !Number(f[1].substr(0, colon), e.device) ||
            !Number(f[1].substr(colon + 1), e.file) || !Number(f[2], e.size) || !Number(f[3], e.modified))
            continue;
        e.path = Unescaped(f[4]);
        if (f.size() > 5) e.why = Unescaped(f[5]);
        Add(e);
    }
}

// One line for each entry: verdict, device and file, size, last change, path, and the reason only
// where there is one. Parse relies on this order and takes the sixth field as optional.
std::string TWatchMemory::Text() const {
    std::string text(kHeader);
    text += '\n';
    for (const TWatchEntry& e : entries_) {
        text += VerdictWord(e.verdict);
        text += '\t' + std::to_string(e.device) + ':' + std::to_string(e.file) + '\t' + std::to_string(e.size) + '\t' +
                std::to_string(e.modified) + '\t' + Escaped(e.path);
        if (!e.why.empty()) text += '\t' + Escaped(e.why);
        text += '\n';
    }
    return text;
}

// A missing file leaves the memory as it is. A failure to open passes through unchanged, whereas
// other errors are given the file's name, which Parse does not know.
void TWatchMemory::Load(const std::string& file) {
    if (sys::KindOf(file) == sys::Kind::Missing) return;
    try {
        Parse(ReadFileBytes(file));
    } catch (const FileOpenError&) {
        throw;
    } catch (const Error& e) {
        throw Error("The watch memory \"" + file + "\" cannot be read: " + e.what());
    }
}

void TWatchMemory::Save(const std::string& file) {
    // Another watcher of the list may have written since: what it holds is kept.
    if (sys::KindOf(file) == sys::Kind::Regular) {
        TWatchMemory theirs;
        try {
            theirs.Parse(ReadFileBytes(file));
        } catch (const Error&) {
        }
        // Entries of both watchers are joined in this memory too. Where both know a file, this
        // one's verdict stays unless the other says it was queued.
        for (const TWatchEntry& e : theirs.entries_) Add(e);
    }
    WriteFileAtomic(file, Text());
}

// Where the system numbers files, a renamed file is still found, as its path is not part of the
// key. The pointer leads into the entry vector, so it must not be kept across a call to Add.
const TWatchEntry* TWatchMemory::Find(const sys::Stamp& stamp, const std::string& path) const {
    const auto it = byKey_.find(KeyOf(stamp.device, stamp.inode, stamp.size, stamp.modified, path));
    return it == byKey_.end() ? nullptr : &entries_[it->second];
}

// `byKey_` holds positions in `entries_`, which works as long as entries are replaced in place and
// not removed or reordered.
void TWatchMemory::Add(const TWatchEntry& entry) {
    const auto [it, added] = byKey_.emplace(KeyOf(entry), entries_.size());
    if (added)
        entries_.push_back(entry);
    else if (entry.verdict == TWatchVerdict::Queued)
        entries_[it->second] = entry;  // queued is what counts most: the file is not taken again
}

// Walks with its own stack instead of recursion. The mask applies to files alone: in a deep walk a
// folder is entered whatever its name, and reported in `folders`, but the starting folder itself
// is not.
void TSystemDisk::List(const std::string& folder, const std::string& mask, bool deep, std::vector<std::string>& files,
                       std::vector<std::string>& folders) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> visited;
    std::vector<std::string> todo{folder};
    while (!todo.empty()) {
        const std::string at = std::move(todo.back());
        todo.pop_back();
        if (deep) {
            // A link back up the tree is walked once.
            const sys::Stamp id = sys::StampOf(at);
            const std::pair<std::uint64_t, std::uint64_t> key{id.device, id.inode};
            if (std::find(visited.begin(), visited.end(), key) != visited.end()) continue;
            visited.push_back(key);
        }
        std::vector<sys::Kind> kinds;
        const std::vector<std::string> names = sys::FolderEntries(at, &kinds);
        const std::string base = at.empty() || at.back() == sys::kPathSeparator ? at : at + sys::kPathSeparator;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool wanted = MatchesMask(names[i], mask);
            // In a deep walk an unwanted name may still be a folder, so it can only be dropped
            // here when the walk is shallow.
            if (!wanted && !deep) continue;
            std::string path = base + names[i];
            // The kind that came with the listing is used where there is one; asking for each path
            // costs another call.
            switch (kinds[i] != sys::Kind::Missing ? kinds[i] : sys::KindOf(path)) {
                case sys::Kind::Regular:
                    if (wanted) files.push_back(std::move(path));
                    break;
                case sys::Kind::Folder:
                    if (deep) {
                        // Copied here first, because the next line moves the path away.
                        folders.push_back(path);
                        todo.push_back(std::move(path));
                    }
                    break;
                default: break;
            }
        }
    }
}

// Without a value of its own this is ten times the settle time: 5 seconds to settle gives 50
// before the Log mentions the file.
std::chrono::milliseconds TWatchOptions::Unsettled() const {
    return unsettled.count() > 0 ? unsettled : settle * 10;
}

// A quarter of the settle time, held between 10 ms and 1 s: settling in 2 s means a look every 500
// ms, settling in 10 s one every second.
std::chrono::milliseconds TWatchOptions::Look() const {
    return std::clamp(settle / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

TFolderWatcher::TFolderWatcher(TWatchOptions options, IWatchDisk& disk, TWatchMemory& memory, Queue queue,
                               std::function<bool(const std::string&)> isOutput,
                               std::function<void(const std::string&)> say)
    : options_(std::move(options)),
      disk_(disk),
      memory_(memory),
      queue_(std::move(queue)),
      isOutput_(std::move(isOutput)),
      say_(std::move(say)),
      folders_(options_.folders.begin(), options_.folders.end()) {}

// Only notes the folder; the next Tick scans it. Being a set, `events_` turns a burst of events
// for one folder into a single scan.
void TFolderWatcher::Event(const std::string& folder) {
    events_.insert(folder);
}

// Makes undecided files pending, without judging whether they are complete; that is left to
// HandOver.
void TFolderWatcher::Scan(const std::string& folder, WatchClock::time_point now) {
    std::vector<std::string> files, folders;
    disk_.List(folder, options_.mask, options_.deep, files, folders);
    folders_.insert(folders.begin(), folders.end());
    // Only a file not seen before is asked whether it is an output, the folder's names read once
    // for all of them.
    std::vector<std::size_t> fresh;
    std::vector<sys::Stamp> stamps;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        if (pending_.count(path) > 0) continue;  // looked at on its own
        const sys::Stamp stamp = disk_.Stat(path);
        if (!stamp.exists || stamp.kind != sys::Kind::Regular) continue;
        // Decided earlier with the same size and last change, perhaps in a previous run.
        if (memory_.Find(stamp, path)) continue;
        fresh.push_back(i);
        stamps.push_back(stamp);
    }
    if (fresh.empty()) return;
    // Gets the whole listing, not just the fresh files, since a name counts as a pass output only
    // in view of the other files there.
    const std::vector<bool> passOutputs = PassOutputsAmong(files);
    for (std::size_t n = 0; n < fresh.size(); ++n) {
        const std::size_t i = fresh[n];
        const std::string& path = files[i];
        if (passOutputs[i] || (isOutput_ && isOutput_(path))) {
            // `leftOut_` only keeps the message from repeating. The file enters neither the
            // pending files nor the memory, so it is judged anew at each scan.
            if (leftOut_.insert(path).second)
                say_("Left out \"" + path + "\": " +
                     (passOutputs[i] ? "it is named like the output of a pass of another file there"
                                     : "a job of the list writes it"));
            continue;
        }
        See(path, stamps[n], now);
    }
}

// `since` restarts with each change and decides when the file has settled; `first` stays, and
// measures how long it has failed to settle.
void TFolderWatcher::See(const std::string& path, const sys::Stamp& stamp, WatchClock::time_point now) {
    Pending p;
    p.stamp = stamp;
    p.since = p.first = now;
    pending_.emplace(path, p);
}

// A full scan runs at the first call and then once each scan interval, catching what no event
// reported; in between, only folders with events are read. Returns true when HandOver added a
// verdict to the memory.
bool TFolderWatcher::Tick(WatchClock::time_point now) {
    bool full = !scanned_ || now - lastScan_ >= options_.scan;
    if (full) {
        // Folders that went are watched no more; those still there are found again.
        folders_ = std::set<std::string>(options_.folders.begin(), options_.folders.end());
        for (const std::string& folder : options_.folders) Scan(folder, now);
        lastScan_ = now;
        scanned_ = true;
        events_.clear();
    } else {
        const std::set<std::string> events = std::move(events_);
        // A set that was moved from has no promised content, so it is emptied explicitly.
        events_.clear();
        for (const std::string& folder : events) Scan(folder, now);
    }
    // Pending files are checked at most once per look interval, however often Tick is called, but
    // a full scan always checks them, as files waiting for room depend on it.
    if (!full && now - lastLook_ < options_.Look()) return false;
    lastLook_ = now;
    return HandOver(now, full);
}

// Asks again just before a file is handed over, because the list or the folder may have changed
// since the scan that found it.
bool TFolderWatcher::OutputNow(const std::string& path) {
    bool output = isOutput_ && isOutput_(path);
    // "<stem> - <k>.<ext>": is the file it would be the output of there now?
    const std::size_t nameAt = SystemFolderEnd(path);
    const std::string_view name = std::string_view(path).substr(nameAt);
    const std::size_t dash = name.rfind(" - ");
    // A cheap test of the name first, so that the folder is read only for names such as "clip -
    // 2.avi", with a digit after the last " - ".
    if (!output && dash != std::string_view::npos && dash + 3 < name.size() && name[dash + 3] >= '0' &&
        name[dash + 3] <= '9') {
        std::vector<std::string> files, folders;
        // The separator is cut from the folder, except when it is all there is: "/in/a - 1.avi"
        // lists "/in", but "/a - 1.avi" lists "/". The mask is "*", so files that are not watched
        // for count as sources too.
        disk_.List(path.substr(0, nameAt > 1 ? nameAt - 1 : nameAt), "*", false, files, folders);
        const std::vector<bool> outputs = PassOutputsAmong(files);
        for (std::size_t i = 0; i < files.size(); ++i)
            if (outputs[i] && files[i] == path) output = true;
    }
    if (output && leftOut_.insert(path).second)
        say_("Left out \"" + path +
             "\": it is the output of a job, or named like the output of a pass of another "
             "file there");
    return output;
}

// First goes through the pending files and collects those ready, then asks the queue about all of
// them in one call, then files the answers. `full` lets files that were told to wait be asked
// about again.
bool TFolderWatcher::HandOver(WatchClock::time_point now, bool full) {
    std::vector<std::string> arrived;
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& p = it->second;
        const sys::Stamp stamp = disk_.Stat(it->first);
        // Deleted, or renamed away (the new name is a file of its own): forgotten.
        if (!stamp.exists || stamp.kind != sys::Kind::Regular) {
            noRoom_.erase(it->first);
            it = pending_.erase(it);
            continue;
        }
        // Any change restarts the wait, and lifts a "no room" answer, which was given for the file
        // as it was.
        if (!(stamp == p.stamp)) {
            p.stamp = stamp;
            p.since = now;
            noRoom_.erase(it->first);
        }
        // An empty file does not settle, however old it is. With 5 seconds to settle, a file whose
        // last change was noticed at second 12 is ready from second 17.
        const bool settled = stamp.size > 0 && now - p.since >= options_.settle;
        // Decided already (a file renamed onto this name), or an output since its folder was
        // scanned: left out all the same.
        if (settled && (memory_.Find(stamp, it->first) || OutputNow(it->first))) {
            noRoom_.erase(it->first);
            it = pending_.erase(it);
            continue;
        }
        // A file put off earlier is asked about again only at a full scan, not at each look.
        // NoWriter comes last, so it is called only for files that are otherwise ready.
        if (settled && (noRoom_.count(it->first) == 0 || full) && disk_.NoWriter(it->first)) {
            arrived.push_back(it->first);
        } else if (!settled && !p.said && now - p.first >= options_.Unsettled()) {
            // Said once for each pending file, which stays pending and is still taken if it
            // settles later.
            p.said = true;
            const std::string lasted = Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(now - p.first));
            say_("Not taken \"" + it->first + "\": " +
                 (stamp.size == 0 ? "it has stayed empty for " + lasted
                                  : "it has not settled for " + lasted +
                                        "; it is taken once it has been left alone for " + Seconds(options_.settle)));
        }
        ++it;
    }
    if (arrived.empty()) return false;
    const std::vector<TQueueAnswer> answers = queue_(arrived);
    bool changed = false;
    // Answers are matched to files by position. A file left without an answer stays pending.
    for (std::size_t i = 0; i < arrived.size() && i < answers.size(); ++i) {
        const std::string& path = arrived[i];
        const TQueueAnswer& a = answers[i];
        const Pending& p = pending_.at(path);
        // Not final: nothing goes into the memory and the file stays pending. The reason is told
        // when the wait begins, not at each new try.
        if (a.kind == TQueueAnswer::NoRoom || a.kind == TQueueAnswer::Later) {
            if (noRoom_.insert(path).second)
                say_((a.kind == TQueueAnswer::NoRoom ? "Waiting for room: \"" : "Waiting: \"") + path + "\": " + a.why);
            continue;
        }
        TWatchEntry e;
        // The stamp the file settled with makes up the key, so a later change to the file makes it
        // a new one.
        e.device = p.stamp.device;
        e.file = p.stamp.inode;
        e.size = p.stamp.size;
        e.modified = p.stamp.modified;
        e.path = path;
        switch (a.kind) {
            case TQueueAnswer::Queued:
                e.verdict = TWatchVerdict::Queued;
                say_("Queued \"" + path + "\"");
                break;
            case TQueueAnswer::QueuedAlready:
                e.verdict = TWatchVerdict::Queued;
                say_("Queued already: \"" + path + "\"");
                break;
            case TQueueAnswer::Skipped:
                e.verdict = TWatchVerdict::Skipped;
                say_("Skipped \"" + path + "\": its output exists");
                break;
            default:
                e.verdict = TWatchVerdict::Refused;
                e.why = a.why;
                say_("Refused \"" + path + "\": " + a.why);
                break;
        }
        memory_.Add(e);
        noRoom_.erase(path);
        // `path` refers to `arrived`, not to the map's key, so it outlives this; `p` does not.
        pending_.erase(path);
        changed = true;
    }
    return changed;
}

// Remembers the outputs by place, as they need not exist yet. This covers the time until the list
// is read again with the new jobs in it.
void TListOutputs::AddQueued(const std::string& video, int passes, const std::string& folder) {
    TFileIdentities identities;
    for (int k = 0; k < passes; ++k) queued_.insert(identities.KeysOfMissing(OutputOfPass(video, folder, k)).place);
}

// From the first call on, Holds no longer refreshes by itself, and the list is read again only
// when Look is called.
void TListOutputs::Look() {
    looks_ = true;
    Refresh();
}

void TListOutputs::Refresh() {
    // Stamped before reading: if the list is written meanwhile, its stamp differs from this one at
    // the next refresh and it is read again.
    const sys::Stamp now = sys::StampOf(list_);
    if (now == seen_) return;
    std::string bytes;
    try {
        bytes = ReadFileBytes(list_);
    } catch (const Error&) {
        return;  // read again at the next look
    }
    std::optional<std::vector<JobRecord>> jobs;
    try {
        jobs = ReadJobStates(bytes);
    } catch (const TornListError& e) {
        throw e.Named(list_);
    }
    if (!jobs) return;  // cut short by a writer: read again at the next look
    // Set only once the list was read whole, so after a failed or partial read the old outputs
    // stay in force and the next refresh tries again.
    seen_ = now;
    listed_.clear();
    TFileKeyOf keyOf(toProgram_);
    for (const JobRecord& job : *jobs)
        for (const std::string& key : keyOf(job.output)) listed_.insert(key);
}

// True also for the list itself and for names made of the list's name, a dot and more, such as the
// watch memory beside it.
bool TListOutputs::Holds(const std::string& path) {
    if (!looks_) Refresh();
    TFileIdentities identities;
    const FileKeys keys = identities.KeysOf(path);
    if (listPlace_.empty()) listPlace_ = identities.KeysOfMissing(list_).place;
    if (keys.place == listPlace_ || keys.place.compare(0, listPlace_.size() + 1, listPlace_ + ".") == 0) return true;
    if (queued_.count(keys.place) > 0 || listed_.count("@" + keys.place) > 0) return true;
    // The file's own numbers find an output that is reached here by another path than the one the
    // list gives.
    return keys.exists && listed_.count("#" + std::to_string(keys.device) + ':' + std::to_string(keys.file)) > 0;
}

// Plans each file alone, adds those that can go to the list in one change, and answers in the
// order of `files`. With `ids`, each queued file also gets the ids of its jobs, and the others an
// empty list.
std::vector<TQueueAnswer> QueueArrived(const std::vector<std::string>& files, const TWatchQueue& queue,
                                       const TListUpdater& updater, TListOutputs& outputs,
                                       std::vector<std::vector<std::uint64_t>>* ids) {
    std::vector<TQueueAnswer> answers(files.size());
    if (ids) ids->assign(files.size(), {});
    const int passes = queue.passes->Count();
    std::vector<std::size_t> going;  // into the list
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        TQueueAnswer& a = answers[i];
        try {
            const TBatchPlan plan = PlanOutputs({files[i]}, passes, queue.shared.instances, queue.options);
            if (plan.skipped > 0) {
                a.kind = TQueueAnswer::Skipped;
                continue;
            }
            if (const std::vector<TVolumeNeed> shortfalls = plan.Shortfalls(); !shortfalls.empty()) {
                a.kind = TQueueAnswer::NoRoom;
                a.why = ShortfallText(shortfalls[0]);
                continue;
            }
            // `names` and `going` must stay in step, as results are matched by position later. If
            // SharedNames throws, neither has grown and the file is refused.
            names.push_back(SharedNames({files[i]}, queue.shared, *queue.setup)[0]);
            going.push_back(i);
        } catch (const Error& e) {
            a.kind = TQueueAnswer::Refused;
            a.why = e.what();
        }
    }
    if (going.empty()) return answers;
    // All in one change of the list: under Wine each change starts a helper, and VirtualDub waits
    // for the list meanwhile.
    std::vector<char> found;
    std::vector<std::uint64_t> made;
    try {
        made = AddSharedJobs(queue.target, names, *queue.passes, updater, nullptr, {}, queue.sharedFolder,
                             ProgramNames(*queue.setup), &found);
    } catch (const Error& e) {
        // The calls for single files cannot split again, so this goes one level deep. Each fills
        // `one` with exactly one list, which makes reading one[0] valid.
        if (going.size() > 1) {
            // One file the list cannot take keeps none of the others waiting: each is asked alone.
            for (const std::size_t i : going) {
                std::vector<std::vector<std::uint64_t>> one;
                answers[i] = QueueArrived({files[i]}, queue, updater, outputs, ids ? &one : nullptr)[0];
                if (ids) (*ids)[i] = std::move(one[0]);
            }
            return answers;
        }
        // The list may be out of reach a while, or a job there may still need what this file's
        // jobs would write: the file waits, and is asked again at the next scan.
        answers[going[0]].kind = TQueueAnswer::Later;
        answers[going[0]].why = e.what();
        return answers;
    }
    // The ids come back in one row, as many for each file as there are passes: with 2 passes, the
    // third file (n = 2) takes made[4] and made[5], and needs at least 6 ids there.
    const auto per = static_cast<std::size_t>(passes);
    for (std::size_t n = 0; n < going.size(); ++n) {
        const std::size_t i = going[n];
        answers[i].kind = n < found.size() && found[n] ? TQueueAnswer::QueuedAlready : TQueueAnswer::Queued;
        // Noted for files queued already as well, so that their outputs are recognised before the
        // list is next read.
        outputs.AddQueued(files[i], passes, queue.options.folder);
        if (ids && made.size() >= (n + 1) * per)
            (*ids)[i].assign(made.begin() + static_cast<std::ptrdiff_t>(n * per),
                             made.begin() + static_cast<std::ptrdiff_t>((n + 1) * per));
    }
    return answers;
}

}  // namespace ost
