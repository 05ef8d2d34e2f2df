// The job list writer against writing its finished bytes, and reading job lists back.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include "benchsupport.h"
#include "common/textfile.h"
#include "jobs/jobwriter.h"
#include "support/fakes.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;
using ost::bench::WriteOnceFloor;

namespace {

using Rows = test::TestRows;
using NullLog = test::TestLog;

// The rows hold the paths of files written into `folder`, which must therefore outlive their use.
// The four backslashes in the source leave two in the file, the script's escape for one.
Rows ThreePasses(const Folder& folder) {
    Rows rows;
    for (int k = 0; k < 3; ++k) {
        std::string text;
        for (int l = 0; l < 6; ++l)
            text += "VirtualDub.video.filters.Add(\"C:\\\\filters\\\\pass" + std::to_string(k) + "_" +
                    std::to_string(l) + ".vdf\");\r\n";
        rows.rows.push_back(folder.Write("pass" + std::to_string(k) + ".vcf", text));
    }
    return rows;
}

// Only names are made here; no such files are created.
std::vector<std::string> Videos(int count) {
    std::vector<std::string> videos;
    for (int i = 0; i < count; ++i) videos.push_back("D:\\capture\\holiday\\video" + std::to_string(i) + ".avi");
    return videos;
}

void BM_MakeJobsFile(benchmark::State& state) {
    Folder folder;
    Rows rows = ThreePasses(folder);
    NullLog log;
    tVCFs passes;
    const auto videos = Videos(10000);
    const std::string out = folder.path() + "/virtualdub.jobs";
    const std::string floorOut = folder.path() + "/floor.jobs";
    // An untimed first run, which also supplies the exact bytes that the floor writes.
    suitempMakeJobsFileClick(videos, rows, log, passes, out);
    const std::string bytes = ReadFileBytes(out);
    // Written once untimed too, so that both outputs have been through one write before the timing
    // starts.
    WriteOnceFloor(floorOut, bytes);
    double writer = 0, floor = 0;
    for (auto _ : state) {
        // The two are timed back to back in each iteration, so a slow spell of the disk tends to
        // weigh on both.
        double w = Seconds([&] { suitempMakeJobsFileClick(videos, rows, log, passes, out); });
        double f = Seconds([&] { WriteOnceFloor(floorOut, bytes); });
        writer += w;
        floor += f;
        state.SetIterationTime(w);
    }
    // 10,000 videos times 3 passes; typed by hand, so it must follow a change to either.
    state.counters["jobs"] = 30000;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    // At 1 the writer would cost no more than putting its finished bytes on the disk; what lies
    // above is the work of reading the passes and building the text.
    state.counters["floor_ratio"] = writer / floor;
}
BENCHMARK(BM_MakeJobsFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ParseJobsFileScaling(benchmark::State& state) {
    Folder folder;
    Rows rows = ThreePasses(folder);
    NullLog log;
    tVCFs passes;
    const std::string small = folder.path() + "/small.jobs";
    const std::string large = folder.path() + "/large.jobs";
    suitempMakeJobsFileClick(Videos(10000), rows, log, passes, small);   // 30,000 jobs
    suitempMakeJobsFileClick(Videos(100000), rows, log, passes, large);  // 300,000 jobs
    double tSmall = 0, tLarge = 0;
    // Each read starts from a trimmed heap, so neither size gets memory the other faulted in.
    for (auto _ : state) {
        tVCFs back;
        ::malloc_trim(0);
        tSmall += Seconds([&] { ParseJobsFile(back, small, log); });
        // Emptied before the trim, because only freed memory can go back to the system.
        back.Clear();
        ::malloc_trim(0);
        double t = Seconds([&] { ParseJobsFile(back, large, log); });
        tLarge += t;
        state.SetIterationTime(t);
        // Checked outside the timed call: 100,000 videos times 3 passes must all come back, or the
        // ratio would compare incomplete reads.
        if (back.Count() != 300000) state.SkipWithError("wrong pass count");
    }
    // Ten times the jobs should take about ten times as long: 10 means linear growth, while
    // quadratic growth would near 100.
    state.counters["tenfold_ratio"] = tLarge / tSmall;
}
BENCHMARK(BM_ParseJobsFileScaling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
