// Several VirtualDub instances on one shared list, under a real Wine with the stand-in taking a
// fixed time per job: "ostrevin run --instances 2" on twice the jobs against "--instances 1" on
// one share, each from the program's start to its end, the one-instance run being the floor.
// ratio = two instances' time / one instance's; speedup = 2 / ratio.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "benchsupport.h"

using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

constexpr int kJobs = 16;  // one instance's share
constexpr const char* kJobMs = "500";

// The program's errors are worth seeing; Wine's chatter is not.
void Spawn(std::vector<std::string> arguments) {
    const bool wine = arguments[0] != OSTREVIN_EXE;
    ost::bench::RunToEnd(std::move(arguments), wine);
}

// The Windows name Wine gives a Unix folder through its Z: drive.
std::string Windows(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void BM_TwoInstancesTwiceTheJobs(benchmark::State& state) {
    Folder folder;
    const std::string prefix = folder.path() + "/prefix";
    std::filesystem::create_directories(prefix);
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree=;mshtml=", 1);
    ::setenv("STANDIN_JOB_MS", kJobMs, 1);
    Spawn({"wineserver", "-p"});
    Spawn({"wineboot", "-i"});
    const std::string program = prefix + "/drive_c/Program Files/VirtualDub";
    std::filesystem::create_directories(program);
    std::filesystem::copy_file(OSTREVIN_FAKE_VIRTUALDUB, program + "/VirtualDub.exe");
    const std::string store = folder.Write("settings.reg", "Windows Registry Editor Version 5.00\r\n");
    const std::string pass = folder.Write("pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
    const std::vector<std::string> videos = folder.VideoFiles(2 * kJobs);

    // One batch from the user's command to the report: the list made, then run to its end.
    int batch = 0;
    auto run = [&](int instances, int jobs) {
        const std::string list = folder.path() + "/batch" + std::to_string(batch++) + ".jobs";
        std::vector<std::string> make = {
            OSTREVIN_EXE, "make",     "--settings", store,   "-s",
            pass,         "--shared", list,         "--map", folder.path() + "=Z:" + Windows(folder.path())};
        make.insert(make.end(), videos.begin(), videos.begin() + jobs);
        Spawn(make);
        return Seconds([&] {
            Spawn(
                {OSTREVIN_EXE, "run", "--settings", store, "--shared", list, "--instances", std::to_string(instances)});
        });
    };
    run(1, 2);  // Wine's first start is slower than the rest
    double one = 0, two = 0;
    for (auto _ : state) {
        one = run(1, kJobs);
        two = run(2, 2 * kJobs);
        state.SetIterationTime(two);
    }
    Spawn({"wineserver", "-k"});
    state.counters["one_instance_s"] = one;
    state.counters["two_instances_s"] = two;
    state.counters["ratio"] = two / one;
    state.counters["speedup"] = 2 * one / two;
}
BENCHMARK(BM_TwoInstancesTwiceTheJobs)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
