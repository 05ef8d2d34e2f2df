// The watcher's scan of a folder of 100,000 files against a plain listing of it (the floor), and
// what the watcher holds per file it watches.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/watchfolder.h"
#include "benchsupport.h"
#include "common/platform.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

void BM_WatchScan(benchmark::State& state) {
    Folder folder;
    const int files = static_cast<int>(state.range(0));
    for (int i = 0; i < files; ++i) folder.Write("video" + std::to_string(i) + ".avi", "v");
    TWatchOptions options;
    options.folders = {folder.path()};
    options.mask = "*.avi";
    options.settle = std::chrono::hours(24);  // every file stays waiting: each scan looks at all
    options.scan = std::chrono::milliseconds(1);
    TSystemDisk disk;
    TWatchMemory memory;
    const std::size_t before = mallinfo2().uordblks;
    TFolderWatcher watcher(
        options, disk, memory, [](const std::vector<std::string>& f) { return std::vector<TQueueAnswer>(f.size()); },
        [](const std::string&) { return false; }, [](const std::string&) {});
    WatchClock::time_point now = WatchClock::now();
    watcher.Tick(now);
    if (watcher.Waiting() != static_cast<std::size_t>(files)) std::abort();
    const double perFile = static_cast<double>(mallinfo2().uordblks - before) / files;
    double scans = 0, listings = 0, looks = 0;
    bool scanFirst = true;
    for (auto _ : state) {
        double s = 0, l = 0;
        auto scan = [&] {
            now += std::chrono::seconds(1);
            watcher.Tick(now);
        };
        auto list = [&] {
            if (sys::FolderEntries(folder.path()).size() != static_cast<std::size_t>(files)) std::abort();
        };
        // The listing and a stat of every file: what a watcher cannot do without.
        auto look = [&] {
            std::size_t n = 0;
            for (const std::string& name : sys::FolderEntries(folder.path()))
                n += sys::StampOf(folder.path() + "/" + name).exists ? 1 : 0;
            if (n != static_cast<std::size_t>(files)) std::abort();
        };
        // Each goes first by turns, so that neither has the cache to itself.
        if (scanFirst) {
            s = Seconds(scan);
            l = Seconds(list);
        } else {
            l = Seconds(list);
            s = Seconds(scan);
        }
        scanFirst = !scanFirst;
        looks += Seconds(look);
        scans += s;
        listings += l;
        state.SetIterationTime(s);
    }
    state.counters["files"] = files;
    state.counters["floor_ratio"] = scans / listings;
    state.counters["stat_floor_ratio"] = scans / looks;
    state.counters["bytes_per_file"] = perFile;
}

}  // namespace

BENCHMARK(BM_WatchScan)->Arg(100000)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
