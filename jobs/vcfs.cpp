#include "jobs/vcfs.h"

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

std::string_view WithoutLeadingBlanks(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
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

// Lines of a pass as VirtualDub may be given them: directives left out and counted.
class PassMaker {
public:
    void Take(std::string_view line) {
        if (IsVirtualDubDirective(line))
            ++leftOut_;
        else
            pass_->emplace_back(line);
    }
    std::unique_ptr<TPass> Done() { return std::exchange(pass_, std::make_unique<TPass>()); }
    bool Empty() const { return pass_->empty(); }
    void LogLeftOut(ILog& log, const std::string& source) const {
        if (leftOut_ > 0)
            log.LogLine("left out " + std::to_string(leftOut_) + " VirtualDub directive lines from " + source);
    }

private:
    std::unique_ptr<TPass> pass_ = std::make_unique<TPass>();
    std::size_t leftOut_ = 0;
};

// A statement that starts the line (after blanks) with `call`; a comment never does.
bool IsStatement(std::string_view line, std::string_view call) {
    return StartsWith(WithoutLeadingBlanks(line), call);
}

bool IsOpen(std::string_view line) {
    return IsStatement(line, "VirtualDub.Open");
}

// The job's save: SaveAVI, SaveCompatibleAVI, SaveSegmentedAVI, SaveWAV, SaveImageSequence, the
// exports, and whatever else of the kind VirtualDub has.
bool IsSave(std::string_view line) {
    return IsStatement(line, "VirtualDub.Save") || IsStatement(line, "VirtualDub.Export");
}

bool IsEndJob(std::string_view line) {
    line = WithoutLeadingBlanks(line);
    if (!StartsWith(line, "//")) return false;
    return StartsWith(WithoutLeadingBlanks(line.substr(2)), "$endjob");
}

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
    LineCursor work(bytes, ZeroByte::EndsLine);
    for (;;) {
        while (!work.AtEnd() && !IsOpen(work.Line())) work.Advance();
        if (!work.AtEnd()) work.Advance();
        if (work.AtEnd()) break;
        // The pass runs to the job's save statement, whatever saves it, and the next job is looked
        // for after it; a job that ends without one gives no pass.
        LineCursor take = work;
        bool saved = false;
        for (; !take.AtEnd() && !IsEndJob(take.Line()); take.Advance()) {
            if (IsSave(take.Line())) {
                saved = true;
                break;
            }
            pass.Take(take.Line());
        }
        if (!saved) {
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
