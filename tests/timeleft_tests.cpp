// The time left of a running batch: from the frames still to write and the speed measured in the
// run, or the mean time of the jobs that ended before anything is measured; and a simulated run
// of known speed, read back from its list, against the time it really took.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "batch/runreading.h"
#include "batch/timeleft.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::TempDir;

namespace {

using Jobs = TTimeLeftJobs;

MediaLength Frames(std::uint64_t n, double seconds = 0) {
    MediaLength length;
    length.frames = n;
    if (seconds > 0) length.seconds = seconds;
    return length;
}
MediaLength Duration(double seconds) {
    MediaLength length;
    length.seconds = seconds;
    return length;
}
TJobProgress Read(std::uint64_t done, std::uint64_t total, long long elapsed) {
    TJobProgress p;
    p.framesDone = done;
    p.framesTotal = total;
    p.elapsedSeconds = elapsed;
    return p;
}

// An AVI whose headers say `frames` frames at `rate` per second.
std::string Avi(std::uint32_t frames, std::uint32_t rate = 25) {
    auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    };
    std::string avih(56, '\0');
    avih.replace(16, 4, u32(frames));
    std::string strh = "vids" + std::string("XVID") + std::string(48, '\0');
    strh.replace(20, 4, u32(1));
    strh.replace(24, 4, u32(rate));
    strh.replace(32, 4, u32(frames));
    const std::string strl = "strl" + ("strh" + u32(56) + strh);
    const std::string hdrl =
        "hdrl" + ("avih" + u32(56) + avih) + "LIST" + u32(static_cast<std::uint32_t>(strl.size())) + strl;
    const std::string list = "LIST" + u32(static_cast<std::uint32_t>(hdrl.size())) + hdrl;
    return "RIFF" + u32(static_cast<std::uint32_t>(list.size() + 4)) + "AVI " + list;
}

}  // namespace

TEST(TimeLeft, FromFramesAndSpeedOrTheMeanJob) {
    const auto finished = [](double seconds, MediaLength length = {}, bool done = true, bool thisRun = true) {
        return Jobs::Finished{seconds, length, done, thisRun};
    };
    const auto running = [](MediaLength length, double seconds, std::optional<TJobProgress> progress = {}) {
        return Jobs::Running{progress, length, seconds};
    };
    struct Case {
        const char* what;
        Jobs jobs;
        double left;
    } cases[] = {
        {"nothing ended, nothing read", {{}, {running({}, 5)}, {{}}, 1}, -1},
        {"nothing left", {{finished(10)}, {}, {}, 1}, 0},
        {"the mean job, for each to come", {{finished(10), finished(10)}, {running({}, 3)}, {{}}, 1}, 20},
        {"the mean job, shared by the jobs at work",
         {{finished(10), finished(10)}, {running({}, 3), running({}, 3)}, {{}, {}}, 2},
         20},
        {"the mean job, not cut to seconds", {{finished(0.4)}, {running({}, 0)}, {{}}, 1}, 0.8},
        {"frames over the speed", {{finished(10, Frames(1000))}, {}, {Frames(500), Frames(1500)}, 1}, 20},
        {"the running job by its time", {{finished(10, Frames(1000))}, {running(Frames(1000), 4)}, {}, 1}, 6},
        {"the running job by its dialog",
         {{finished(10, Frames(1000))}, {running(Frames(1000), 9, Read(300, 1000, 3))}, {}, 1},
         7},
        {"the dialog alone measures", {{}, {running({}, 9, Read(200, 1000, 2))}, {Frames(1000)}, 1}, 18},
        {"instances share the frames", {{finished(10, Frames(1000))}, {}, {Frames(1000), Frames(1000)}, 2}, 10},
        {"a job runs in one instance", {{finished(10, Frames(1000))}, {running(Frames(3000), 0)}, {}, 4}, 30},
        {"a duration at the frame rate of the others", {{finished(5, Frames(250, 10))}, {}, {Duration(20)}, 1}, 10},
        {"an unknown length as the mean", {{finished(10, Frames(1000))}, {}, {Frames(3000), {}}, 1}, 50},
        {"a failed job does not measure",
         {{finished(10, Frames(1000)), finished(1, Frames(1000), false)}, {}, {Frames(1000)}, 1},
         10},
        {"an earlier run does not measure",
         {{finished(10, Frames(1000)), finished(1, Frames(1000), true, false)}, {}, {Frames(1000)}, 1},
         10},
    };
    for (const Case& c : cases) EXPECT_NEAR(SecondsLeft(c.jobs), c.left, 1e-9) << c.what;
}

// Over random runs: the estimate is never negative; more to do, or fewer instances, never make
// it shorter; more of a running job done at the same time never makes it longer.
TEST(TimeLeft, NeverNegativeAndMonotone) {
    std::mt19937 random(4021);
    const auto length = [&](bool mayBeUnknown) {
        const int kind = static_cast<int>(random() % (mayBeUnknown ? 4 : 2));
        if (kind == 0) return Frames(1 + random() % 5000);
        if (kind == 1) return Frames(1 + random() % 5000, 1 + random() % 200);
        if (kind == 2) return Duration(1 + random() % 200);
        return MediaLength{};
    };
    for (int round = 0; round < 2000; ++round) {
        const bool unknowns = round % 2 == 0;
        Jobs jobs;
        jobs.instances = 1 + static_cast<int>(random() % 4);
        for (int i = static_cast<int>(random() % 4); i > 0; --i)
            jobs.finished.push_back(
                {static_cast<double>(random() % 100), length(unknowns), random() % 4 != 0, random() % 4 != 0});
        for (int i = static_cast<int>(random() % 4); i > 0; --i) {
            Jobs::Running r{std::nullopt, length(unknowns), static_cast<double>(random() % 100)};
            if (random() % 2) {
                const std::uint64_t total = 1 + random() % 5000;
                r.progress = Read(random() % (total + 1), total, static_cast<long long>(random() % 100));
            }
            jobs.running.push_back(r);
        }
        for (int i = static_cast<int>(random() % 6); i > 0; --i) jobs.waiting.push_back(length(unknowns));
        const double left = SecondsLeft(jobs);
        ASSERT_TRUE(left >= 0 || left == -1) << round << ": " << left;
        if (left <= 0 || unknowns) continue;
        Jobs more = jobs;
        more.waiting.push_back(length(false));
        EXPECT_GE(SecondsLeft(more) + 1e-9, left) << round;
        Jobs fewer = jobs;
        fewer.instances = std::max(1, jobs.instances - 1);
        EXPECT_GE(SecondsLeft(fewer) + 1e-9, left) << round;
        Jobs further = jobs;
        for (auto& r : further.running)
            if (r.progress && *r.progress->framesDone < *r.progress->framesTotal) {
                ++*r.progress->framesDone;
                break;
            }
        EXPECT_LE(SecondsLeft(further), left + 1e-9) << round;
    }
}

// A run of known speed, simulated: each instance takes the next waiting job, writes its frames at
// a steady rate and loses a moment between jobs. The list is read back as the window reads it,
// with the files' headers on the disk and no dialog read; once the first job has ended, the
// estimate is within 15% of the time the run really had left.
TEST(TimeLeft, AKnownSpeedRunIsEstimatedAfterItsFirstJob) {
    constexpr double kFps = 120, kBetween = 0.5;
    constexpr std::uint64_t kSecond = 10000000, kBegan = 130000000000000000ull;
    for (const int instances : {1, 3}) {
        SCOPED_TRACE(std::to_string(instances) + " instances");
        TempDir dir;
        std::mt19937 random(static_cast<unsigned>(7 + instances));
        std::vector<std::string> files;
        std::vector<double> frames;
        for (int i = 0; i < 24; ++i) {
            const auto n = static_cast<std::uint32_t>(600 + random() % 2400);
            frames.push_back(n);
            files.push_back(dir.Write("v" + std::to_string(i) + ".avi", Avi(n)));
        }
        // The whole run, job by job: when each begins and ends.
        std::vector<double> start(files.size()), end(files.size());
        std::vector<double> freeAt(static_cast<std::size_t>(instances), 0);
        for (std::size_t j = 0; j < files.size(); ++j) {
            auto it = std::min_element(freeAt.begin(), freeAt.end());
            start[j] = *it + kBetween;
            end[j] = start[j] + frames[j] / kFps;
            *it = end[j];
        }
        const double runEnds = *std::max_element(end.begin(), end.end());
        const double firstEnds = *std::min_element(end.begin(), end.end());
        // The list as it is just after the first job ended.
        const auto at = [&](double t) { return kBegan + static_cast<std::uint64_t>(t * kSecond); };
        std::string text =
            "// VirtualDub job list (Sylia script format)\r\n// $numjobs " + std::to_string(files.size()) + "\r\n\r\n";
        for (std::size_t j = 0; j < files.size(); ++j) {
            const double now = firstEnds;
            const int state = end[j] <= now ? 2 : start[j] <= now ? 1 : 0;
            const std::uint64_t from = state == 0 ? 0 : at(start[j]), to = state == 2 ? at(end[j]) : 0;
            char times[128];
            std::snprintf(times, sizeof times, "// $start_time %08x %08x\r\n// $end_time %08x %08x\r\n",
                          static_cast<unsigned>(from >> 32), static_cast<unsigned>(from),
                          static_cast<unsigned>(to >> 32), static_cast<unsigned>(to));
            text += "// $job \"Job " + std::to_string(j + 1) + "\"\r\n// $input \"" + files[j] + "\"\r\n// $output \"" +
                    files[j] + ".out\"\r\n// $state " + std::to_string(state) + "\r\n" +
                    (state == 0 ? std::string() : "// $runner_id 00000001000000" + std::to_string(10 + j) + "\r\n") +
                    times + "// $script\r\n\r\nVirtualDub.Close();\r\n\r\n// $endjob\r\n//\r\n";
        }
        text += "// $done\r\n";
        TRunTrack track;
        track.files = std::make_shared<const std::vector<std::string>>(files);
        track.passes = 1;
        TRunReading reading;
        reading.running = true;
        reading.timeLeft.now = at(firstEnds);
        reading.timeLeft.runBegan = kBegan;
        reading.timeLeft.instances = instances;
        reading.timeLeft.lengths = std::make_shared<TLengthCache>();
        ReadRun(text, track, reading);
        ASSERT_TRUE(reading.whole);
        const double truth = runEnds - firstEnds;
        EXPECT_NEAR(static_cast<double>(reading.secondsLeft), truth, truth * 0.15);
    }
}
