// The command line's "make" of 30,000 files x 3 passes, from the program's start to its end,
// against the writer alone plus the start of a program that does nothing.

#include <benchmark/benchmark.h>

#include "benchsupport.h"
#include "common/paths.h"
#include "jobs/jobwriter.h"
#include "jobs/vcfs.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

struct Sources : ISourceRows {
    std::vector<std::string> rows;
    int Count() const override { return static_cast<int>(rows.size()); }
    std::string Row(int i) const override { return rows[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& t) override { rows[static_cast<std::size_t>(i)] = t; }
};

struct NullLog : ILog {
    void Clear() override {}
    void LogLine(const std::string&) override {}
};

// Runs the program to its end, its output thrown away.
void RunProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OSTREVIN_EXE);
    ost::bench::RunToEnd(std::move(arguments));
}

void BM_CommandLineMake(benchmark::State& state) {
    Folder folder;
    ::mkdir((folder.path() + "/videos").c_str(), 0755);
    for (int i = 0; i < 30000; ++i) folder.Write("videos/capture " + std::to_string(i) + ".avi", "");
    const std::string store = folder.Write("user.reg", "Windows Registry Editor Version 5.00\r\n");
    Sources sources;
    for (const char* name : {"deinterlace.vcf", "resize.vcf", "xvid.vcf"})
        sources.rows.push_back(folder.Write(name, "VirtualDub.video.SetMode(1);\r\nVirtualDub.audio.SetMode(0);\r\n"));
    const std::string headlessOut = folder.path() + "/headless.jobs", cliOut = folder.path() + "/cli.jobs";
    std::vector<std::string> make = {"make", "--settings", store, "-o", cliOut, folder.path() + "/videos"};
    for (const auto& s : sources.rows) make.insert(make.begin() + 1, {"-s", s});
    double cli = 0, headless = 0, writeOnly = 0, start = 0, list = 0;
    for (auto _ : state) {
        start += Seconds([&] { RunProgram({"--version"}); });
        std::vector<std::string> videos;
        tVCFs passes;
        headless += Seconds([&] {
            videos = FilesInFolder(folder.path() + "/videos", "*.avi", false);
            NullLog log;
            ParseVCFsClick(passes, sources, log);
            WriteJobList(headlessOut, videos, passes);
        });
        writeOnly += Seconds([&] { WriteJobList(headlessOut, videos, passes); });
        list += Seconds([&] { benchmark::DoNotOptimize(FilesInFolder(folder.path() + "/videos", "*.avi", false)); });
        const double t = Seconds([&] { RunProgram(make); });
        cli += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["start_ms"] = start / n * 1e3;
    state.counters["writer_ms"] = headless / n * 1e3;
    state.counters["list_ms"] = list / n * 1e3;
    state.counters["ratio_to_writer_and_start"] = cli / (headless + start);
    // The same against the writing alone, without listing the folder and reading the sources.
    state.counters["ratio_to_write_and_start"] = cli / (writeOnly + start);
}
BENCHMARK(BM_CommandLineMake)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
