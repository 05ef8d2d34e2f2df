// "Make" with its checks (skip what is done, the room on the disk) against the same Make without
// them, on real files: the checks may add no more than one look at each file's result.

#include <benchmark/benchmark.h>

#include "batch/make.h"
#include "benchsupport.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

void BM_MakeWithSkipAndSpaceChecks(benchmark::State& state) {
    Folder folder;
    const int files = static_cast<int>(state.range(0));
    TMakeRequest plain;
    plain.videos = folder.VideoFiles(files, 512);
    for (int k = 0; k < 3; ++k)
        plain.sourceRows.push_back(folder.Write("pass" + std::to_string(k) + ".vcf",
                                                "VirtualDub.video.filters.Add(\"C:\\\\f" + std::to_string(k) +
                                                    ".vdf\");\r\nVirtualDub.audio.SetMode(0);\r\n"));
    plain.jobList = folder.path() + "/virtualdub.jobs";
    plain.outputs.checkSpace = false;
    TMakeRequest checked = plain;
    checked.outputs.checkSpace = true;
    checked.outputs.skipDone = true;
    // A tenth of the files have an older result: looked at, not skipped, and counted as room.
    for (int i = 0; i < files; i += 10) {
        const std::string result = folder.Write("video" + std::to_string(i) + " - 2.avi", std::string(100, 'r'));
        const auto input = std::filesystem::last_write_time(plain.videos[static_cast<std::size_t>(i)]);
        std::filesystem::last_write_time(result, input - std::chrono::hours(1));
    }
    auto make = [](const TMakeRequest& request) {
        TMakeOutcome outcome;
        const bool made = MakeJobs(request, outcome, {});
        if (!made || outcome.videos.size() != request.videos.size()) std::abort();
    };
    make(plain);
    double withChecks = 0, without = 0;
    bool checkedFirst = true;
    for (auto _ : state) {
        // Each goes first by turns: the one after finds the other's list in the cache.
        double w = 0, f = 0;
        if (checkedFirst) {
            w = Seconds([&] { make(checked); });
            f = Seconds([&] { make(plain); });
        } else {
            f = Seconds([&] { make(plain); });
            w = Seconds([&] { make(checked); });
        }
        checkedFirst = !checkedFirst;
        withChecks += w;
        without += f;
        state.SetIterationTime(w);
    }
    state.counters["files"] = files;
    state.counters["floor_ratio"] = withChecks / without;
}
BENCHMARK(BM_MakeWithSkipAndSpaceChecks)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
