#include "jobs/vcfs.h"

#include "common/paths.h"
#include "common/textfile.h"

namespace ost {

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
        if (ExtractFileExt(path) == ".jobs") {
            ParseJobsFile(passes, path, log);
        } else {
            passes.AddPass(std::make_unique<TPass>(ReadLines(path)));
        }
    }
}

void ParseJobsFile(tVCFs& passes, const std::string& path, ILog& log) {
    std::vector<std::string> lines = ReadLines(path);
    log.LogLine("process Jobs File (" + path + ") -------------------");

    // `first` marks the front of the working list, so dropping lines from it costs nothing.
    std::size_t first = 0;
    const std::size_t end = lines.size();
    auto contains = [&](std::size_t i, const char* text) { return lines[i].find(text) != std::string::npos; };
    for (;;) {
        while (first < end && !contains(first, "VirtualDub.Open")) ++first;
        if (first < end) ++first;
        if (first == end) break;
        auto pass = std::make_unique<TPass>();
        // The working list's last line is never taken, even without a save line.
        for (std::size_t i = first; i + 1 < end && !contains(i, "VirtualDub.SaveAVI"); ++i)
            pass->push_back(lines[i]);
        if (pass->empty()) break;
        passes.AddPass(std::move(pass));
        ++first;
    }
    log.LogLine("... done");
}

}  // namespace ost
