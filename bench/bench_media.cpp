// The video list's operations against the bare system calls they make, and their growth.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "benchsupport.h"
#include "media/locale.h"
#include "media/videolist.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

const FixedLocale kLocale(",");

long long FloorLength(const std::string& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    return st.st_size;
}

// An open that reads must also check that it opened a regular file.
void FloorHeader(const std::string& p, char* buf) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ::fstat(fd, &st);
    if (::read(fd, buf, 512) != 512) std::abort();
    ::close(fd);
}

// What the Format column reads of a file that is no known container: its first block.
void FloorFormat(const std::string& p, char* buf) {
    struct stat st {};
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ::fstat(fd, &st);
    if (::pread(fd, buf, std::min<off_t>(st.st_size, 4096), 0) < 0) std::abort();
    ::close(fd);
}

// Folders of files made once and shared by the benchmarks of this program.
const Folder& Files() {
    static Folder folder;
    return folder;
}
const std::vector<std::string>& Paths(int count) {
    static std::vector<std::string> all = Files().VideoFiles(100000);
    static std::vector<std::string> ten(all.begin(), all.begin() + 10000);
    return count == 10000 ? ten : all;
}

void BM_AddFiles(benchmark::State& state) {
    const auto& paths = Paths(10000);
    double op = 0, floor = 0;
    char buf[4096];
    for (auto _ : state) {
        TVideoList list(kLocale);
        double t = Seconds([&] { list.AddFiles(paths); });
        op += t;
        floor += Seconds([&] {
            long long total = 0;
            for (const auto& p : paths) {
                total += FloorLength(p);
                FloorHeader(p, buf);
                FloorFormat(p, buf);
            }
            for (const auto& p : paths) total += FloorLength(p);
            benchmark::DoNotOptimize(total);
        });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = op / floor;
}
BENCHMARK(BM_AddFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UpdateCounters(benchmark::State& state) {
    const auto& paths = Paths(10000);
    TVideoList list(kLocale);
    list.AddFiles(paths);
    double op = 0, floor = 0;
    for (auto _ : state) {
        double t = Seconds([&] { list.UpdateCounters(); });
        op += t;
        floor += Seconds([&] {
            long long total = 0;
            for (const auto& p : paths) total += FloorLength(p);
            benchmark::DoNotOptimize(total);
        });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = op / floor;
}
BENCHMARK(BM_UpdateCounters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Times `op` on a list of `count` shuffled entries, filled afresh before each run.
template <typename Op>
double TimeOnFreshList(int count, Op op) {
    std::vector<std::string> paths = Paths(count);
    std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
    TVideoList list(kLocale);
    list.AddFiles(paths);
    return Seconds([&] { op(list); });
}

void BM_SortAndRemoveDuplicatesGrowth(benchmark::State& state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        small += TimeOnFreshList(10000, [](TVideoList& l) { l.SortAndRemoveDuplicates(); });
        double t = TimeOnFreshList(100000, [](TVideoList& l) { l.SortAndRemoveDuplicates(); });
        large += t;
        state.SetIterationTime(t);
    }
    state.counters["tenfold_ratio"] = large / small;
}
BENCHMARK(BM_SortAndRemoveDuplicatesGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveByCodecGrowth(benchmark::State& state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        // Every other file matches, so the removals are as scattered as they get.
        small += TimeOnFreshList(10000, [](TVideoList& l) { l.RemoveByCodec("vidsdivx"); });
        double t = TimeOnFreshList(100000, [](TVideoList& l) { l.RemoveByCodec("vidsdivx"); });
        large += t;
        state.SetIterationTime(t);
    }
    state.counters["tenfold_ratio"] = large / small;
}
BENCHMARK(BM_RemoveByCodecGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
