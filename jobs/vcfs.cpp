#include "jobs/vcfs.h"

#include "common/paths.h"
#include "common/textfile.h"

namespace ost {

namespace {

// Windows names files without regard to case, so "QUEUE.JOBS" is a job list too; read whole as
// one pass its job ends would sit inside every job and break VirtualDub's loader.
bool IsJobList(const std::string& path) {
    std::string ext = ExtractFileExt(path);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".jobs";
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
            passes.AddPass(std::make_unique<TPass>(ReadLines(path)));
        }
    }
}

namespace {

bool Contains(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

}  // namespace

void ParseJobsFile(tVCFs& passes, const std::string& path, ILog& log) {
    const std::string bytes = ReadFileBytes(path);
    log.LogLine("process Jobs File (" + path + ") -------------------");

    // The cursor's line is the front of the working list; moving it on removes that line.
    LineCursor work(bytes);
    for (;;) {
        while (!work.AtEnd() && !Contains(work.Line(), "VirtualDub.Open")) work.Advance();
        if (!work.AtEnd()) work.Advance();
        if (work.AtEnd()) break;
        auto pass = std::make_unique<TPass>();
        // Taking lines does not remove them; the working list's last line is never taken, even
        // without a save line.
        LineCursor take = work;
        for (; !take.IsLast() && !Contains(take.Line(), "VirtualDub.SaveAVI"); take.Advance())
            pass->emplace_back(take.Line());
        if (pass->empty()) break;
        passes.AddPass(std::move(pass));
        work.Advance();
    }
    log.LogLine("... done");
}

}  // namespace ost
