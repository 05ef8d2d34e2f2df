// The command line's "make" of 30,000 files x 3 passes, from the program's start to its end,
// against the writer alone plus the start of a program that does nothing; its "status" of a list
// ten times as long against one of a tenth, with the memory it takes per byte of the list.

#include <sys/resource.h>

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

// Runs the program to its end, its output thrown away; its peak resident memory in bytes. The
// system counts the memory of the process that started it as the program's own until the start
// is done, so this one's peak is first set back to what it holds now.
long long PeakOfRun(std::vector<std::string> arguments) {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    arguments.insert(arguments.begin(), OSTREVIN_EXE);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // Jobs that wait say so with exit code 3.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) std::abort();
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// A list of `jobs` one-line jobs, written a piece at a time; its size.
long long WriteOneLineJobs(const std::string& path, std::size_t jobs) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::string piece;
    for (std::size_t i = 0; i < 100000; ++i) piece += "// $job \"x\"\n";
    for (std::size_t done = 0; done < jobs; done += 100000) std::fwrite(piece.data(), 1, piece.size(), f);
    std::fputs("// $done\n", f);
    const long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// "status" of a list of one-line jobs: ten times the jobs against the list of a tenth (10 when
// the time grows with the list and nothing else); the memory per byte of the list, as what the
// longer list takes more than the shorter, and as its peak beyond the program's own start.
void BM_CommandLineStatus(benchmark::State& state) {
    Folder folder;
    const std::string store = folder.Write("user.reg", "Windows Registry Editor Version 5.00\r\n");
    const std::string small = folder.path() + "/small.jobs", large = folder.path() + "/large.jobs";
    const long long smallBytes = WriteOneLineJobs(small, 1000000), largeBytes = WriteOneLineJobs(large, 10000000);
    double tenfold = 0, one = 0;
    long long start = 0, smallPeak = 0, largePeak = 0;
    for (auto _ : state) {
        start = std::max(start, PeakOfRun({"--version"}));
        one += Seconds([&] {
            smallPeak = std::max(smallPeak, PeakOfRun({"status", "--settings", store, "-o", small}));
        });
        const double t = Seconds([&] {
            largePeak = std::max(largePeak, PeakOfRun({"status", "--settings", store, "-o", large}));
        });
        tenfold += t;
        state.SetIterationTime(t);
    }
    state.counters["tenfold_ratio"] = tenfold / one;
    state.counters["bytes_per_input_byte"] =
        static_cast<double>(largePeak - smallPeak) / static_cast<double>(largeBytes - smallBytes);
    state.counters["peak_bytes_per_input_byte"] =
        static_cast<double>(largePeak - start) / static_cast<double>(largeBytes);
    state.counters["peak_MB"] = static_cast<double>(largePeak) / 1e6;
}
BENCHMARK(BM_CommandLineStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
