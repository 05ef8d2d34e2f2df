#include "jobs/vcfs.h"

#include <initializer_list>
#include <utility>

#include "common/paths.h"
#include "common/text.h"
#include "common/textfile.h"

namespace ost {

namespace {

// Windows names files without regard to case, so "QUEUE.JOBS" is a job list too; read whole as
// one pass its job ends would sit inside every job and break VirtualDub's loader.
bool IsJobList(const std::string& path) {
    return SameNoCase(ExtractFileExt(path), ".jobs");
}

// VirtualDub's loader takes every C blank as a blank: vertical tab and form feed too, before
// "//", before "$" and before a statement. One rule, so that no line is read as one thing here and
// as another there.
constexpr std::string_view kBlanks = " \t\v\f\r\n";

std::string_view WithoutLeadingBlanks(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// VirtualDub's loader obeys every "// $..." line of a job list wherever it stands, so a pass that
// carried one could end its job early, drop its Open or make the whole list unloadable.
bool IsVirtualDubDirective(std::string_view line) {
    line = WithoutLeadingBlanks(line);
    return StartsWith(line, "//") && StartsWith(WithoutLeadingBlanks(line.substr(2)), "$");
}

namespace {

// A statement that starts the line (after blanks) with `call` as a whole name: "VirtualDub.SaveAudio"
// is not "VirtualDub.SaveAudioFormat". A comment never is one.
bool IsCall(std::string_view line, std::string_view call) {
    line = WithoutLeadingBlanks(line);
    if (!StartsWith(line, call)) return false;
    if (line.size() == call.size()) return true;
    const char next = line[call.size()];
    return next != '_' && !(next >= '0' && next <= '9') && !(next >= 'A' && next <= 'Z') &&
           !(next >= 'a' && next <= 'z');
}

bool IsAnyCall(std::string_view line, std::initializer_list<std::string_view> calls) {
    if (!StartsWith(WithoutLeadingBlanks(line), "VirtualDub.")) return false;  // most lines, at once
    for (std::string_view call : calls)
        if (IsCall(line, call)) return true;
    return false;
}

// The calls that write a job's output, and with it end the job; RunNullVideoPass analyses and
// writes nothing, yet ends its job the same way. SaveFormat, SaveFormatAVI and SaveAudioFormat
// only choose the format and belong to the settings.
bool IsOutputCall(std::string_view line) {
    return IsAnyCall(
        line, {"VirtualDub.SaveAVI", "VirtualDub.SaveCompatibleAVI", "VirtualDub.SaveSegmentedAVI",
               "VirtualDub.SaveWAV", "VirtualDub.SaveAudio", "VirtualDub.SaveRawAudio", "VirtualDub.SaveRawVideo",
               "VirtualDub.SaveImageSequence", "VirtualDub.SaveAnimatedGIF", "VirtualDub.SaveAnimatedPNG",
               "VirtualDub.ExportViaEncoderSet", "VirtualDub.RunNullVideoPass"});
}

// A statement about a source's own files: in a pass it would open, append, overwrite or close
// that job's files in every job made from it.
bool IsFileCall(std::string_view line) {
    return IsOutputCall(line) || IsAnyCall(line, {"VirtualDub.Open", "VirtualDub.OpenSequence", "VirtualDub.Append",
                                                  "VirtualDub.AppendSequence", "VirtualDub.Close"});
}

// Lines of a pass as VirtualDub may be given them: directives and the source's own file
// statements left out and counted.
class PassMaker {
public:
    void Take(std::string_view line) {
        if (IsVirtualDubDirective(line)) {
            ++directives_;
        } else if (IsFileCall(line)) {
            ++fileLines_;
            tookFileLine_ = true;
        } else {
            pass_->emplace_back(line);
        }
    }
    std::unique_ptr<TPass> Done() {
        tookFileLine_ = false;
        return std::exchange(pass_, std::make_unique<TPass>());
    }
    // Nothing taken but directives. A job whose lines were all file statements still gives its
    // pass, empty as a settings file of no lines.
    bool Empty() const { return pass_->empty() && !tookFileLine_; }
    void LogLeftOut(ILog& log, const std::string& source) const {
        if (directives_ > 0)
            log.LogLine("left out " + std::to_string(directives_) + " VirtualDub directive lines from " + source);
        if (fileLines_ > 0)
            log.LogLine("left out " + std::to_string(fileLines_) +
                        " lines that open, append, save or close a file from " + source);
    }

private:
    std::unique_ptr<TPass> pass_ = std::make_unique<TPass>();
    std::size_t directives_ = 0;
    std::size_t fileLines_ = 0;
    bool tookFileLine_ = false;
};

// Any Open, OpenSequence included, starts a job of a job list.
bool IsOpen(std::string_view line) {
    return StartsWith(WithoutLeadingBlanks(line), "VirtualDub.Open");
}

bool IsEndJob(std::string_view line) {
    line = WithoutLeadingBlanks(line);
    if (!StartsWith(line, "//")) return false;
    return StartsWith(WithoutLeadingBlanks(line.substr(2)), "$endjob");
}

// The line cursor with the number of its line, counted from 1.
struct NumberedCursor {
    LineCursor at;
    std::size_t line = 1;
    void Advance() {
        at.Advance();
        ++line;
    }
};

}  // namespace

void ParseVCFsClick(tVCFs& passes, ISourceRows& rows, ILog& log) {
    passes.Clear();
    log.Clear();
    const int count = rows.Count();
    for (int i = 0; i < count; ++i) {
        const std::string path = rows.Row(i);
        if (!FileExists(path)) {
            rows.SetRow(i, std::string());
            continue;
        }
        if (IsJobList(path)) {
            ParseJobsFile(passes, path, log);
        } else {
            PassMaker pass;
            for (const auto& line : ReadScriptLines(path)) pass.Take(line);
            pass.LogLeftOut(log, path);
            passes.AddPass(pass.Done());
        }
    }
}

void ParseJobsFile(tVCFs& passes, const std::string& path, ILog& log) {
    const std::string bytes = ReadFileBytes(path);
    log.LogLine("process Jobs File (" + path + ") -------------------");

    // Only statements count: a comment, or a name that merely holds "VirtualDub.Open", neither
    // starts nor ends a job. The cursor's line is the front of the working list.
    PassMaker pass;
    NumberedCursor work{LineCursor(bytes, ZeroByte::EndsLine)};
    for (;;) {
        while (!work.at.AtEnd() && !IsOpen(work.at.Line())) work.Advance();
        const std::size_t openLine = work.line;
        if (!work.at.AtEnd()) work.Advance();
        if (work.at.AtEnd()) break;
        // The pass runs to the job's output call, whatever it is, and the next job is looked for
        // after it; a job that ends without one gives no pass.
        NumberedCursor take = work;
        bool saved = false;
        for (; !take.at.AtEnd() && !IsEndJob(take.at.Line()); take.Advance()) {
            if (IsOutputCall(take.at.Line())) {
                saved = true;
                break;
            }
            pass.Take(take.at.Line());
        }
        if (!saved) {
            log.LogLine("the job opened at line " + std::to_string(openLine) + " of " + path +
                        " writes no output (no SaveAVI or other output call), so it gives no pass");
            pass.Done();
            work = take;
            continue;
        }
        if (pass.Empty()) break;
        passes.AddPass(pass.Done());
        work = take;
        work.Advance();
    }
    pass.LogLeftOut(log, path);
    log.LogLine("... done");
}

}  // namespace ost
