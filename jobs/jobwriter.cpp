/*
 * Turns video paths and a set of filter passes into VirtualDub job list text, in which each pass
 * after a file's first opens the output of the pass before it. Names are checked first, then one
 * generator hands out the text in parts: a header, the jobs of one video at a time, and the
 * closing line. The entry points differ in what they do with the parts: gather them in one string,
 * keep only the jobs in shared form, or stream them to disk in pieces. The generator works once,
 * front to back, and refers to the caller's videos and passes, which must outlive it and stay
 * unchanged.
 */
#include "jobs/jobwriter.h"

#include <charconv>
#include <cstdio>

#include "common/appinfo.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/textfile.h"

namespace ost {

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    // An empty search would match at every position without moving `from`, so the loop below would
    // never end.
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // The scan resumes after the match in the source text, so a replacement that contains the
    // search text, as when "\" becomes "\\", is not matched again.
    for (std::size_t at; (at = text.find(search, from)) != std::string_view::npos; from = at + search.size()) {
        out.append(text, from, at - from);
        out += replacement;
    }
    out.append(text, from);
    return out;
}

std::string EscapeBackslashes(std::string_view path) {
    return ReplaceAll(path, "\\", "\\\\");
}

std::string EscapeScriptString(std::string_view path) {
    // Backslashes go first. The other way round, the backslash put before a quote would itself be
    // doubled, and the quote would end the literal.
    return ReplaceAll(EscapeBackslashes(path), "\"", "\\\"");
}

std::string WindowsDeviceName(std::string_view name) {
    // "nul.txt" and "COM1 " name the device too.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    // Only the digits 1 to 9 count: "COM1" is a device, while "COM0" and "COM10" are plain names.
    const bool numbered = base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
                          (StartsWithNoCase(base, "COM") || StartsWithNoCase(base, "LPT"));
    if (!numbered && !SameNoCase(base, "CON") && !SameNoCase(base, "PRN") && !SameNoCase(base, "AUX") &&
        !SameNoCase(base, "NUL"))
        return {};
    std::string device(base);
    for (char& c : device) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return device;
}

// Character and ending problems are looked for in all names before device names, so a bad
// character in a later name is reported ahead of a device in an earlier one.
std::string WindowsNameProblem(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        for (const char c : name) {
            // Where char is signed, UTF-8 bytes above 127 are negative; without the cast they
            // would pass for control characters.
            if (static_cast<unsigned char>(c) < 32) return "a control character";
            if (std::string_view("\\\"*?<>|:").find(c) != std::string_view::npos)
                return std::string("the character ") + c;
        }
        // "." and ".." end in a dot but are legal path parts, so they are let through.
        if (!name.empty() && (name.back() == '.' || name.back() == ' ') && name != "." && name != "..")
            return "a name that ends in a dot or a space";
    }
    for (const std::string& name : names)
        if (std::string device = WindowsDeviceName(name); !device.empty()) return "the name of the device " + device;
    return {};
}

// An empty folder gives the name alone. An empty name gives the folder with its separator at the
// end, which JobListText uses to prepare its prefix.
std::string InFolder(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') {
        // A folder written the Windows way ("D:\out", "\\nas\out") takes a backslash.
        const bool windows = out.find('\\') != std::string::npos || (out.size() >= 2 && out[1] == ':');
        out += windows ? '\\' : '/';
    }
    out += name;
    return out;
}

// The job list itself gets its names from JobListText::NameOutput, which follows the same rule
// without temporary strings; a change to one must be made in the other.
std::string PassOutputPath(const std::string& video, const std::string& previous, int k, std::string_view folder) {
    if (previous.empty()) {
        std::string ext = ExtractFileExt(video);
        if (!folder.empty()) return ChangeFileExt(InFolder(folder, ExtractFileName(video)), " - 0" + ext);
        return ChangeFileExt(video, " - 0" + ext);
    }
    std::string ext = ExtractFileExt(previous);
    // The earlier pass number is taken off before the new one goes on, so numbers don't pile up:
    // for k = 1, "clip - 0.avi" becomes "clip.avi" and then "clip - 1.avi".
    std::string bare = ReplaceAll(previous, " - " + std::to_string(k - 1) + ext, ext);
    return ChangeFileExt(bare, " - " + std::to_string(k) + ext);
}

namespace {

void Line(std::string& out, std::string_view text) {
    out += text;
    out += "\r\n";
}

void CheckNoLineBreak(const std::string& video) {
    // The "$input" and "$output" lines carry the path unescaped, so a line break in it would split
    // the line in two.
    if (video.find_first_of("\r\n") != std::string::npos)
        throw Error("The file name \"" + video + "\" holds a line break, which a job list cannot hold");
}

// The job list's text, made part by part: the header, then the jobs of one video file at a time,
// then the last line. A list of a hundred thousand jobs is written without ever being whole in
// memory.
class JobListText {
public:
    JobListText(const std::vector<std::string>& videos, const tVCFs& passes, const std::string& outputFolder,
                const SharedForm* shared = nullptr, std::vector<std::uint64_t>* ids = nullptr)
        : videos_(videos), passes_(passes), passCount_(passes.Count()), shared_(shared), ids_(ids) {
        if (!outputFolder.empty()) folder_ = InFolder(outputFolder, {});
        // AppendJobsOf raises the number before writing it, so counting starts one below the first
        // number wanted.
        if (shared_ != nullptr) job_ = shared_->firstNumber - 1;
        // Each pass's lines are the same in every job: joined once.
        for (int k = 0; k < passCount_; ++k) passText_.push_back(JoinLines(passes.GetPass(k)));
    }

    // Appends the next part to `out`; false when everything was given.
    bool AppendNext(std::string& out) {
        // A shared form marks both header and last line as given, which leaves only the jobs to
        // hand out.
        if (!headerDone_ && shared_ != nullptr) headerDone_ = done_ = true;  // jobs alone
        if (!headerDone_) {
            AppendHeader(out);
            headerDone_ = true;
            return true;
        }
        // With no passes the videos are skipped, and the list is just its header and last line.
        if (passCount_ > 0 && next_ < videos_.size()) {
            AppendJobsOf(out, videos_[next_++]);
            return true;
        }
        if (!done_) {
            // ReadJobStates takes a text without this last line for an unfinished write, so it
            // must come after all the jobs.
            Line(out, "// $done");
            done_ = true;
            return true;
        }
        return false;
    }
    std::size_t FilesDone() const { return next_; }
    long long JobCount() const { return static_cast<long long>(videos_.size()) * passCount_; }

    // A guess of the whole size, so that a whole text is reserved once.
    std::size_t SizeGuess() const {
        std::size_t passBytes = 0;
        for (int k = 0; k < passCount_; ++k)
            for (const auto& l : passes_.GetPass(k)) passBytes += l.size() + 2;
        std::size_t pathBytes = 0;
        if (passCount_ > 0)
            for (const auto& v : videos_) pathBytes += v.size();
        // A job holds two plain paths and two escaped ones, and escaping at most doubles a path,
        // hence 2 + 2 * 2 = 6. A guess that is too low only costs a reallocation.
        return 512 + static_cast<std::size_t>(JobCount()) * 260 + videos_.size() * passBytes +
               pathBytes * static_cast<std::size_t>(passCount_) * 6;
    }

private:
    void AppendHeader(std::string& out) const {
        Line(out, "// VirtualDub job list (Sylia script format)");
        Line(out, "// Generated with Ostrevin. ");
        Line(out, std::string("// product page at ") + kHomePage + " ");
        Line(out, "// This is a program generated file -- edit at your own risk. ");
        Line(out, "//");
        Line(out, "// $numjobs " + std::to_string(JobCount()));
        Line(out, "//");
    }

    // `previous_` is emptied for each video, which makes its first pass open the video itself. Job
    // numbers run on from one video to the next.
    void AppendJobsOf(std::string& out, const std::string& video) {
        std::string& previous = previous_;
        previous.clear();
        for (int k = 0; k < passCount_; ++k) {
            const std::string& input = previous.empty() ? video : previous;
            std::string& output = output_;
            NameOutput(video, previous, k, output);
            out += "\r\n// $job \"Auto-Job ";
            char number[24];
            out.append(number, std::to_chars(number, number + sizeof number, ++job_).ptr);
            out += "\"\r\n// $input \"";
            out += input;
            out += "\"\r\n// $output \"";
            out += output;
            out += "\"\r\n";
            if (shared_ != nullptr) AppendSharedLines(out, k);
            out += "// $script\r\n\r\nVirtualDub.Open(\"";
            AppendEscaped(out, input);
            out += "\",\"\",0);\r\n";
            out += passText_[static_cast<std::size_t>(k)];
            out += "VirtualDub.SaveAVI(\"";
            AppendEscaped(out, output);
            out +=
                "\");\r\nVirtualDub.Close();\r\n// "
                "$endjob\r\n//\r\n//--------------------------------------------------\r\n";
            // This must stay last: `input` may refer to `previous`, and would name the output
            // after the swap. Swapping also keeps both buffers for the next job.
            previous.swap(output);
        }
    }

    // A later pass is held back (Postponed) until the pass before it is done: another instance
    // would otherwise take it up while its input is still being written.
    void AppendSharedLines(std::string& out, int k) {
        // Ids are drawn and recorded in job order, video by video and pass by pass, so the caller
        // can match them to jobs by position. `newId` must be set, since calling an empty
        // std::function throws.
        const std::uint64_t id = shared_->newId();
        if (ids_ != nullptr) ids_->push_back(id);
        char buf[96];
        // 0 is Waiting and 3 is Postponed in JobState. The three lines take 70 characters, so the
        // buffer holds them; longer lines would be cut off by snprintf.
        std::snprintf(buf, sizeof buf, "// $state %d\r\n// $id %016llx\r\n// $revision %08x %08x\r\n", k == 0 ? 0 : 3,
                      static_cast<unsigned long long>(id), shared_->revision, shared_->revision);
        out += buf;
    }

    // The extension's length by the one path rule, without making a string of it.
    static std::size_t ExtLength(std::string_view path) {
        // Scans from the end and counts the dot: "x/clip.avi" gives 4. In "a.b/clip" the separator
        // comes up first, so the folder's dot is ignored and the result is 0.
        for (std::size_t i = path.size(); i > 0; --i) {
            if (path[i - 1] == '.') return path.size() - (i - 1);
            if (IsPathSeparator(path[i - 1])) return 0;
        }
        return 0;
    }

    // PassOutputPath into `out`, in buffers kept from job to job.
    void NameOutput(std::string_view video, std::string_view previous, int k, std::string& out) {
        char number[16];
        if (previous.empty()) {
            const std::string_view ext = video.substr(video.size() - ExtLength(video));
            if (folder_.empty()) {
                out.assign(video.substr(0, video.size() - ext.size()));
            } else {
                std::size_t name = video.size();
                while (name > 0 && !IsPathSeparator(video[name - 1])) --name;
                out.assign(folder_);
                out.append(video.substr(name, video.size() - ext.size() - name));
            }
            out += " - 0";
            out += ext;
            return;
        }
        // `ext` is a view into `previous` and is still read after `out` is assigned, so the two
        // must be different strings, as `previous_` and `output_` are.
        const std::string_view ext = previous.substr(previous.size() - ExtLength(previous));
        std::string& search = search_;
        search.assign(" - ");
        search.append(number, std::to_chars(number, number + sizeof number, k - 1).ptr);
        search += ext;
        std::string& bare = bare_;
        bare.clear();
        std::size_t from = 0;
        for (std::size_t at; (at = previous.find(search, from)) != std::string_view::npos; from = at + search.size()) {
            bare.append(previous, from, at - from);
            bare += ext;
        }
        bare.append(previous, from);
        out.assign(bare, 0, bare.size() - ExtLength(bare));
        out += " - ";
        out.append(number, std::to_chars(number, number + sizeof number, k).ptr);
        out += ext;
    }

    // EscapeScriptString, appended in place.
    static void AppendEscaped(std::string& out, std::string_view path) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] != '\\' && path[i] != '"') continue;
            out.append(path.data() + from, i - from);
            out += '\\';
            // The run restarts at the character itself, not after it, so the character is copied
            // right behind its new backslash by the next append.
            from = i;
        }
        out.append(path.data() + from, path.size() - from);
    }

    const std::vector<std::string>& videos_;
    const tVCFs& passes_;
    const int passCount_;
    const SharedForm* shared_;
    std::vector<std::uint64_t>* ids_;
    std::vector<std::string> passText_;
    std::string folder_;  // with its separator at the end; "" beside the inputs
    std::string previous_, output_, search_, bare_;
    std::size_t next_ = 0;
    long long job_ = 0;
    bool headerDone_ = false;
    bool done_ = false;
};

// VirtualDub reads the script's strings as UTF-8, stops at the first byte that is not, and cannot
// make a name of a character beyond 16 bits: such a job would open or write another file.
void CheckVideos(const std::vector<std::string>& videos) {
    for (const auto& v : videos) {
        CheckNoLineBreak(v);
        if (!IsValidUtf8(v))
            throw Error("The file name \"" + v + "\" is not valid UTF-8, so VirtualDub would open another file");
        if (HasCharacterOutsideBmp(v))
            throw Error("The file name \"" + v +
                        "\" holds a character VirtualDub cannot read (one beyond the Basic Multilingual Plane)");
    }
}

// Pieces handed to the file at a time: large enough for few writes, small enough to stay in cache.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// Thrown inside the callback to leave WriteFileAtomic midway, and caught in WriteJobList. Having
// its own type keeps a wanted stop apart from real errors, which pass on to the caller.
struct StoppedWriting {};

}  // namespace

std::string BuildJobList(const std::vector<std::string>& videos, const tVCFs& passes, const std::string& outputFolder) {
    CheckVideos(videos);
    JobListText text(videos, passes, outputFolder);
    std::string out;
    out.reserve(text.SizeGuess());
    while (text.AppendNext(out)) {
    }
    return out;
}

std::string SharedJobsText(const std::vector<std::string>& videos, const tVCFs& passes, const SharedForm& form,
                           std::vector<std::uint64_t>& ids) {
    // Names are checked before any job is made, so a refused name leaves `ids` as it was and draws
    // no id.
    CheckVideos(videos);
    JobListText text(videos, passes, form.outputFolder, &form, &ids);
    std::string out;
    out.reserve(text.SizeGuess());
    while (text.AppendNext(out)) {
    }
    return out;
}

bool WriteJobList(const std::string& outputPath, const std::vector<std::string>& programsVideos, const tVCFs& passes,
                  const JobProgress& keepGoing, const IJobListSpelling* spelling, const std::string& outputFolder) {
    std::vector<std::string> spelled;
    if (spelling != nullptr) {
        spelled.reserve(programsVideos.size());
        for (const auto& v : programsVideos) spelled.push_back(spelling->ForJobList(v));
    }
    // The checks and the generator work on the spelled names, since those are what the list will
    // hold. This is a reference, so `spelled` must live until the writing ends.
    const std::vector<std::string>& videos = spelling != nullptr ? spelled : programsVideos;
    CheckVideos(videos);
    const std::string folder =
        spelling != nullptr && !outputFolder.empty() ? spelling->ForJobList(outputFolder) : outputFolder;
    JobListText text(videos, passes, folder);
    try {
        // The buffer outlives one writing: on a virtual machine a fresh page's fault costs more
        // than making the bytes that fill it.
        thread_local std::string piece;
        // A piece may overshoot kPieceBytes, because the jobs of the video that crosses the limit
        // are still appended whole; the extra room spares a reallocation for that.
        piece.reserve(kPieceBytes + 64 * 1024);
        const auto passCount = static_cast<std::size_t>(passes.Count());
        WriteFileAtomic(outputPath, [&](std::string_view& next) {
            piece.clear();
            // The size is tested first, so no part is made and then left out. `next` points into
            // `piece`, which the following call clears, so the view holds only until then.
            while (piece.size() < kPieceBytes && text.AppendNext(piece))
                if (keepGoing && !keepGoing(text.FilesDone() * passCount)) throw StoppedWriting{};
            next = piece;
            return !piece.empty();
        });
    } catch (const StoppedWriting&) {
        return false;
    }
    return true;
}

void suitempMakeJobsFileClick(const std::vector<std::string>& videos, ISourceRows& rows, ILog& log, tVCFs& passes,
                              const std::string& outputPath) {
    // Refills `passes` from the settings rows first, as the list is written from them. No progress
    // callback is given, so the writing cannot be stopped and the result needs no check.
    ParseVCFsClick(passes, rows, log);
    WriteJobList(outputPath, videos, passes);
}

}  // namespace ost
