// The watcher of folders: when a file has arrived, on a model of the disk with a clock of the
// test's own (every case at an exact time, events and scans each alone), random sequences of
// what happens to files against the watcher's invariants, the memory it keeps, and the real
// disk with writers at work.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/listpolicy.h"
#include "batch/outputs.h"
#include "batch/sharedrun.h"
#include "batch/watchfolder.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/vcfs.h"
#include "support/tempdir.h"
#include "wine/prefix.h"

using namespace ost;
using namespace std::chrono_literals;
using ost::test::TempDir;

namespace {

// A disk in memory: folders and files by path ("/" separates), each file with a stamp that every
// change moves.
class FakeDisk : public IWatchDisk {
public:
    std::map<std::string, sys::Stamp> files;
    std::set<std::string> folders{"/w"};
    std::set<std::string> writers;  // files a writer holds open
    std::function<void(const std::string& folder)> onChange;

    void List(const std::string& folder, const std::string& mask, bool deep, std::vector<std::string>& found,
              std::vector<std::string>& subs) override {
        if (folders.count(folder) == 0) return;
        const std::string base = folder + "/";
        for (const auto& [path, st] : files) {
            if (path.compare(0, base.size(), base) != 0) continue;
            const std::string rest = path.substr(base.size());
            if (!deep && rest.find('/') != std::string::npos) continue;
            if (MatchesMask(rest.substr(rest.rfind('/') + 1), mask)) found.push_back(path);
        }
        for (const std::string& f : folders)
            if (deep && f.compare(0, base.size(), base) == 0) subs.push_back(f);
    }
    sys::Stamp Stat(const std::string& path) override {
        const auto it = files.find(path);
        return it == files.end() ? sys::Stamp{} : it->second;
    }
    bool NoWriter(const std::string& path) override { return writers.count(path) == 0; }

    static std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
    void Changed(const std::string& path) {
        if (onChange) onChange(FolderOf(path));
    }
    void Write(const std::string& path, std::uint64_t bytes) {
        sys::Stamp& st = files[path];
        if (!st.exists) {
            st.exists = true;
            st.kind = sys::Kind::Regular;
            st.device = 1;
            st.inode = ++inodes_;
        }
        st.size += bytes;
        st.modified = ++clock_;
        Changed(path);
    }
    void Rename(const std::string& from, const std::string& to) {
        files[to] = files.at(from);
        files.erase(from);
        Changed(from);
        Changed(to);
    }
    void Remove(const std::string& path) {
        files.erase(path);
        Changed(path);
    }
    // A folder with its files, as `mv` brings one in.
    void MoveIn(const std::string& folder, const std::vector<std::string>& names) {
        folders.insert(folder);
        for (const std::string& name : names) {
            sys::Stamp st{1, ++inodes_, 100, ++clock_, true, sys::Kind::Regular};
            files[folder + "/" + name] = st;
        }
        Changed(folder);
    }

private:
    std::uint64_t inodes_ = 0, clock_ = 1000;
};

struct Handed {
    std::string path;
    long long at;  // ms
    std::uint64_t size;
};

// A watcher on a FakeDisk, its clock moved by the test.
struct Bench {
    FakeDisk disk;
    TWatchMemory memory;
    TWatchOptions options;
    std::vector<Handed> handed;
    std::vector<std::string> said;
    std::set<std::string> outputs;
    std::function<TQueueAnswer(const std::string&)> answer = [](const std::string&) { return TQueueAnswer{}; };
    std::unique_ptr<TFolderWatcher> watcher;
    const WatchClock::time_point zero = WatchClock::time_point{} + std::chrono::hours(1);
    long long now = 0;

    explicit Bench(bool events, bool deep = false) {
        options.folders = {"/w"};
        options.mask = "*.avi";
        options.deep = deep;
        options.settle = 1000ms;
        options.scan = 5000ms;
        if (events)
            disk.onChange = [this](const std::string& folder) {
                if (watcher) watcher->Event(folder);
            };
        Start();
    }
    void Start() {
        watcher = std::make_unique<TFolderWatcher>(
            options, disk, memory,
            [this](const std::vector<std::string>& files) {
                std::vector<TQueueAnswer> answers;
                for (const std::string& f : files) {
                    handed.push_back({f, now, disk.Stat(f).size});
                    answers.push_back(answer(f));
                }
                return answers;
            },
            [this](const std::string& path) { return outputs.count(path) > 0; },
            [this](const std::string& line) { said.push_back(line); });
    }
    void Tick() { watcher->Tick(zero + std::chrono::milliseconds(now)); }
    // Runs to `until` in steps of 50 ms, `act` called at every step before the watcher looks.
    void RunTo(long long until, const std::function<void(long long)>& act = {}) {
        for (; now <= until; now += 50) {
            if (act) act(now);
            Tick();
        }
    }
    std::size_t SaidAbout(const std::string& text) const {
        return static_cast<std::size_t>(
            std::count_if(said.begin(), said.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
    }
};

struct ArrivalCase {
    const char* name;
    bool deep;
    std::function<void(FakeDisk&, long long t)> act;
    // The files handed over, with the time each was first seen (created or brought in) and last
    // changed; none for a file that must never be.
    std::vector<std::tuple<std::string, long long, long long>> expected;
};

std::vector<ArrivalCase> ArrivalCases() {
    return {
        {"a writer that appends for longer than the quiet time",
         false,
         [](FakeDisk& d, long long t) {
             if (t >= 100 && t <= 3200 && t % 400 == 0) d.Write("/w/a.avi", 10);
         },
         {{"/w/a.avi", 400, 3200}}},
        {"a writer that pauses for less than the quiet time",
         false,
         [](FakeDisk& d, long long t) {
             if ((t >= 200 && t <= 800 && t % 200 == 0) || (t >= 1700 && t <= 2100 && t % 200 == 100))
                 d.Write("/w/b.avi", 10);
         },
         {{"/w/b.avi", 200, 2100}}},
        {"a copy renamed into place",
         false,
         [](FakeDisk& d, long long t) {
             if (t >= 100 && t <= 1500 && t % 100 == 0) d.Write("/w/c.avi.part", 10);
             if (t == 2500) d.Rename("/w/c.avi.part", "/w/c.avi");
         },
         {{"/w/c.avi", 2500, 2500}}},
        {"a file deleted midway",
         false,
         [](FakeDisk& d, long long t) {
             if (t >= 100 && t <= 600 && t % 100 == 0) d.Write("/w/d.avi", 10);
             if (t == 900) d.Remove("/w/d.avi");
         },
         {}},
        {"a folder moved in",
         true,
         [](FakeDisk& d, long long t) {
             if (t == 500) d.MoveIn("/w/sub", {"e.avi", "f.avi"});
         },
         {{"/w/sub/e.avi", 500, 500}, {"/w/sub/f.avi", 500, 500}}},
        {"a file that never settles",
         false,
         [](FakeDisk& d, long long t) {
             if (t >= 100 && t % 300 == 0) d.Write("/w/g.avi", 10);
         },
         {}},
        {"a file that stays empty",
         false,
         [](FakeDisk& d, long long t) {
             if (t == 100) d.Write("/w/h.avi", 0);
         },
         {}},
        {"a writer that holds the file open",
         false,
         [](FakeDisk& d, long long t) {
             if (t == 100) {
                 d.Write("/w/i.avi", 10);
                 d.writers.insert("/w/i.avi");
             }
             if (t == 3000) d.writers.clear();
         },
         {{"/w/i.avi", 100, 3000 - 1000}}},
        {"a pass output beside its file",
         false,
         [](FakeDisk& d, long long t) {
             if (t == 100) {
                 d.Write("/w/j.avi", 10);
                 d.Write("/w/j - 0.avi", 10);
             }
         },
         {{"/w/j.avi", 100, 100}}},
    };
}

// When the file is first seen: at once with events, else at the next scan (every 5 s from 0).
long long SeenAt(bool events, long long t) {
    return events ? t : (t + 4999) / 5000 * 5000;
}

void CheckArrivals(bool events) {
    for (const ArrivalCase& c : ArrivalCases()) {
        SCOPED_TRACE(c.name);
        Bench b(events, c.deep);
        b.RunTo(12000, [&](long long t) { c.act(b.disk, t); });
        std::vector<std::string> got, want;
        for (const Handed& h : b.handed) got.push_back(h.path);
        for (const auto& [path, seen, last] : c.expected) want.push_back(path);
        ASSERT_EQ(got, want);
        for (std::size_t i = 0; i < b.handed.size(); ++i) {
            const auto& [path, seen, last] = c.expected[i];
            const long long from = std::max(SeenAt(events, seen), last) + 1000;
            // Looked at every 250 ms, in steps of 50 ms.
            EXPECT_GE(b.handed[i].at, from) << path;
            EXPECT_LE(b.handed[i].at, from + 250 + 100) << path;
            EXPECT_EQ(b.handed[i].size, b.disk.Stat(path).size) << path;
        }
    }
}

TEST(WatchArrival, EventsAloneFindEachFileAndTakeItOnceSettled) {
    CheckArrivals(true);
}

TEST(WatchArrival, ScansAloneFindEachFileAndTakeItOnceSettled) {
    CheckArrivals(false);
}

TEST(WatchArrival, SaysOnceWhatItLeavesOutOrCannotTake) {
    Bench b(true);
    b.outputs.insert("/w/out.avi");
    b.RunTo(16000, [&](long long t) {
        if (t == 100) {
            b.disk.Write("/w/j.avi", 10);
            b.disk.Write("/w/j - 0.avi", 10);
            b.disk.Write("/w/out.avi", 10);
            b.disk.Write("/w/h.avi", 0);
        }
        if (t >= 100 && t % 300 == 0) b.disk.Write("/w/g.avi", 10);
    });
    EXPECT_EQ(b.SaidAbout("\"/w/j - 0.avi\": it is named like the output of a pass"), 1u);
    EXPECT_EQ(b.SaidAbout("\"/w/out.avi\": a job of the list writes it"), 1u);
    EXPECT_EQ(b.SaidAbout("Not taken \"/w/g.avi\": it has not settled for 10"), 1u);
    EXPECT_EQ(b.SaidAbout("Not taken \"/w/h.avi\": it has stayed empty"), 1u);
    ASSERT_EQ(b.handed.size(), 1u);
    EXPECT_EQ(b.handed[0].path, "/w/j.avi");
}

TEST(WatchArrival, AFileWithNoRoomWaitsIsSaidOnceAndIsTakenWhenThereIsRoom) {
    Bench b(true);
    bool room = false;
    b.answer = [&](const std::string&) {
        return room ? TQueueAnswer{} : TQueueAnswer{TQueueAnswer::NoRoom, "the volume / is short"};
    };
    b.RunTo(12000, [&](long long t) {
        if (t == 100) b.disk.Write("/w/a.avi", 10);
    });
    EXPECT_EQ(b.SaidAbout("Waiting for room: \"/w/a.avi\""), 1u);
    // Asked again at each scan only.
    EXPECT_EQ(b.handed.size(), 3u);
    room = true;
    b.RunTo(16000);
    EXPECT_EQ(b.handed.size(), 4u);
    EXPECT_EQ(b.handed.back().at, 15000);
    EXPECT_EQ(b.SaidAbout("Queued \"/w/a.avi\""), 1u);
}

TEST(WatchArrival, ARestartTakesNothingAgainAndAChangedFileIsNewAgain) {
    Bench b(true);
    b.RunTo(3000, [&](long long t) {
        if (t == 100) {
            b.disk.Write("/w/a.avi", 10);
            b.disk.Write("/w/b.avi", 10);
        }
    });
    ASSERT_EQ(b.handed.size(), 2u);
    TWatchMemory kept;
    kept.Parse(b.memory.Text());
    b.memory = kept;
    b.Start();
    b.RunTo(9000, [&](long long t) {
        if (t == 4000) b.disk.Rename("/w/a.avi", "/w/renamed.avi");  // the same file: not new
        if (t == 4000) b.disk.Write("/w/b.avi", 10);                 // grown: new content
    });
    ASSERT_EQ(b.handed.size(), 3u);
    EXPECT_EQ(b.handed[2].path, "/w/b.avi");
}

// Random sequences of what happens to the files of a few folders: written, grown, renamed, held,
// deleted, folders brought in, outputs named beside their files, events or none, restarts. After
// every step: each handed-over file had one stamp, not empty, for the quiet time; no stamp is
// handed over twice; no output is. At the end, with every file left alone, each that may be
// taken has been.
TEST(WatchProperty, RandomArrivalsKeepTheWatchersInvariants) {
    const std::vector<std::string> names = {"a.avi", "b.avi", "c.avi", "a - 0.avi", "c.tmp", "sub/d.avi", "sub/a.avi"};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        const bool events = rng() % 2 == 0;
        Bench b(events, true);
        std::map<std::string, long long> changedAt;  // by path: when its content last moved
        std::set<std::string> keys;                  // the stamps handed over
        bool failing = true;
        b.answer = [&](const std::string& path) {
            const sys::Stamp st = b.disk.Stat(path);
            EXPECT_GT(st.size, 0u) << path;
            EXPECT_GE(b.now - changedAt[path], 1000) << path;
            EXPECT_TRUE(b.disk.NoWriter(path)) << path;
            EXPECT_EQ(b.outputs.count(path), 0u) << path;
            std::vector<std::string> listed;
            for (const auto& [p, s] : b.disk.files)
                if (FakeDisk::FolderOf(p) == FakeDisk::FolderOf(path)) listed.push_back(p);
            const std::vector<bool> outs = PassOutputsAmong(listed);
            for (std::size_t i = 0; i < listed.size(); ++i)
                if (listed[i] == path) {
                    EXPECT_FALSE(outs[i]) << path;
                }
            TQueueAnswer a;
            if (failing && rng() % 5 == 0)
                a = TQueueAnswer{rng() % 2 == 0 ? TQueueAnswer::NoRoom : TQueueAnswer::Later, "short"};  // asked again
            else if (rng() % 7 == 0)
                a = TQueueAnswer{TQueueAnswer::Skipped, {}};
            if (a.kind != TQueueAnswer::NoRoom && a.kind != TQueueAnswer::Later) {
                EXPECT_TRUE(keys.insert(std::to_string(st.inode) + ":" + std::to_string(st.size) + ":" +
                                        std::to_string(st.modified))
                                .second)
                    << path << " decided twice";
            }
            return a;
        };
        for (int step = 0; step < 300; ++step) {
            const std::string path = "/w/" + names[pick(names.size())];
            const std::string folder = FakeDisk::FolderOf(path);
            switch (pick(10)) {
                case 0:
                case 1:
                    if (b.disk.folders.count(folder)) {
                        b.disk.Write(path, pick(3) == 0 ? 0 : 10);
                        changedAt[path] = b.now;
                    }
                    break;
                case 2:
                    if (b.disk.files.count(path)) {
                        const std::string to = "/w/" + names[pick(names.size())];
                        if (b.disk.folders.count(FakeDisk::FolderOf(to)) && to != path) {
                            b.disk.Rename(path, to);
                            changedAt[to] = b.now;
                        }
                    }
                    break;
                case 3: b.disk.Remove(path); break;
                case 4:
                    if (b.disk.writers.count(path))
                        b.disk.writers.erase(path);
                    else if (b.disk.files.count(path))
                        b.disk.writers.insert(path);
                    break;
                case 5:
                    if (!b.disk.folders.count("/w/sub")) {
                        b.disk.MoveIn("/w/sub", {"d.avi"});
                        changedAt["/w/sub/d.avi"] = b.now;
                    }
                    break;
                case 6:
                    if (pick(4) == 0) b.outputs.insert(path);
                    break;
                case 7:
                    if (pick(6) == 0) {  // a restart, with the memory as written
                        TWatchMemory kept;
                        kept.Parse(b.memory.Text());
                        b.memory = kept;
                        b.Start();
                    }
                    break;
                default: break;
            }
            b.RunTo(b.now + 50 * static_cast<long long>(pick(50)));
        }
        // Left alone: every file that may be taken is, within the quiet time, a scan and a look.
        failing = false;
        b.disk.writers.clear();
        b.RunTo(b.now + 1000 + 5000 + 500);
        std::vector<std::string> listed;
        for (const auto& [p, s] : b.disk.files) listed.push_back(p);
        const std::vector<bool> outs = PassOutputsAmong(listed);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const std::string& p = listed[i];
            const sys::Stamp st = b.disk.Stat(p);
            const bool mayBeTaken =
                MatchesMask(p.substr(p.rfind('/') + 1), "*.avi") && st.size > 0 && !outs[i] && b.outputs.count(p) == 0;
            if (mayBeTaken) {
                EXPECT_NE(b.memory.Find(st, p), nullptr) << p << " was never taken";
            }
        }
    }
}

TEST(WatchMemory, KeepsEveryVerdictAndOddNamesAndWhatAnotherWatcherWrote) {
    TempDir dir;
    const std::string file = dir / "list.jobs.ostrevin-watch";
    EXPECT_EQ(TWatchMemory::FileFor(dir / "list.jobs"), file);
    TWatchMemory mine;
    mine.Add({TWatchVerdict::Queued, 1, 2, 3, 4, "/w/tab\there%25\nnew\rline.avi", {}});
    mine.Add({TWatchVerdict::Refused, 1, 5, 3, 4, "/w/b.avi", "The file \"x\"\tclashes"});
    mine.Add({TWatchVerdict::Skipped, 0, 0, 7, 8, "/share/c.avi", {}});
    TWatchMemory theirs;
    theirs.Add({TWatchVerdict::Queued, 1, 9, 3, 4, "/w/theirs.avi", {}});
    theirs.Save(file);
    mine.Save(file);
    TWatchMemory read;
    read.Load(file);
    ASSERT_EQ(read.Entries().size(), 4u);
    EXPECT_EQ(read.Text(), mine.Text());
    EXPECT_EQ(read.Entries()[0].path, "/w/tab\there%25\nnew\rline.avi");
    EXPECT_EQ(read.Entries()[1].why, "The file \"x\"\tclashes");
    // Found by the file itself, unchanged; by its name where the system numbers no files.
    EXPECT_NE(read.Find(sys::Stamp{1, 2, 3, 4, true, sys::Kind::Regular}, "/w/elsewhere.avi"), nullptr);
    EXPECT_EQ(read.Find(sys::Stamp{1, 2, 3, 5, true, sys::Kind::Regular}, "/w/elsewhere.avi"), nullptr);
    EXPECT_NE(read.Find(sys::Stamp{0, 0, 7, 8, true, sys::Kind::Regular}, "/share/c.avi"), nullptr);
    EXPECT_EQ(read.Find(sys::Stamp{0, 0, 7, 8, true, sys::Kind::Regular}, "/share/d.avi"), nullptr);
    // A line cut short is looked at again; a file that is not a memory is refused.
    TWatchMemory cut;
    cut.Parse(mine.Text().substr(0, mine.Text().size() - 20));
    EXPECT_EQ(cut.Entries().size(), 3u);
    TWatchMemory foreign;
    EXPECT_THROW(foreign.Parse("[Desktop Entry]\n"), Error);
}

tVCFs Passes(int count) {
    tVCFs passes;
    for (int k = 0; k < count; ++k) passes.AddPass(std::make_unique<TPass>(std::vector<std::string>{"s"}));
    return passes;
}

// What arrives together is queued in one change of the list, and each file alone where the list
// refuses them together. Over random batches of files, some of them another's output:
//  - every file is answered, and one answered queued has exactly one chain in the list, whose ids
//    it is given, added by this call unless it was "queued already";
//  - a file that waits gains no job;
//  - no file has two chains, and no job reads a file another job writes.
TEST(WatchProperty, FilesQueuedTogetherKeepTheListsRules) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        std::vector<std::string> pool;
        for (int k = 0; k < 4; ++k) {
            pool.push_back(dir.Write("s" + std::to_string(k) + ".avi", "v"));
            pool.push_back(dir.Write("s" + std::to_string(k) + " - 0.avi", "o"));
        }
        const TWineSetup setup("/opt/vdub/vdub", "", dir.path());
        const tVCFs passes = Passes(1);
        TWatchQueue queue;
        queue.setup = &setup;
        queue.target = {dir / "list.jobs", dir / "list.jobs"};
        queue.passes = &passes;
        queue.options.checkSpace = false;
        const TListUpdater updater(setup);
        TListOutputs outputs(queue.target.list, ProgramNames(setup));
        const auto chains = [&] {
            std::map<std::string, std::vector<std::uint64_t>> of;
            if (sys::KindOf(queue.target.list) == sys::Kind::Missing) return of;
            const auto jobs = ReadJobStates(ReadFileBytes(queue.target.list));
            for (const JobRecord& job : *jobs) of[job.input].push_back(job.id);
            return of;
        };
        for (int step = 0; step < 12; ++step) {
            std::vector<std::string> batch;
            for (int n = std::uniform_int_distribution<int>(1, 5)(rng); n > 0; --n)
                batch.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)]);
            std::sort(batch.begin(), batch.end());
            batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
            const auto before = chains();
            std::vector<std::vector<std::uint64_t>> ids;
            const std::vector<TQueueAnswer> answers = QueueArrived(batch, queue, updater, outputs, &ids);
            const auto after = chains();
            ASSERT_EQ(answers.size(), batch.size());
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const auto was = before.find(batch[i]);
                const auto is = after.find(batch[i]);
                const bool queued = answers[i].kind == TQueueAnswer::Queued;
                if (queued || answers[i].kind == TQueueAnswer::QueuedAlready) {
                    ASSERT_TRUE(is != after.end()) << batch[i];
                    EXPECT_EQ(is->second, ids[i]) << batch[i];
                    EXPECT_EQ(queued, was == before.end()) << batch[i];
                } else {
                    EXPECT_EQ(answers[i].kind, TQueueAnswer::Later) << batch[i] << ": " << answers[i].why;
                    EXPECT_EQ(is == after.end(), was == before.end()) << batch[i];
                }
            }
            std::set<std::string> written;
            const auto jobs = ReadJobStates(ReadFileBytes(queue.target.list));
            ASSERT_TRUE(jobs.has_value());
            for (const JobRecord& job : *jobs) written.insert(job.output);
            for (const auto& [input, jobs] : after) {
                EXPECT_EQ(jobs.size(), 1u) << input;
                EXPECT_EQ(written.count(input), 0u) << input;
            }
        }
    }
}

// The files the batch writes, by the disk's identity: every output a job of the list names (read
// again when the list changes, in any case of its name), those of the files queued here, and the
// list with what is kept beside it.
TEST(WatchOutputs, AreTheListsJobsOutputsAndThoseOfWhatWasQueued) {
    TempDir dir;
    const std::string in = dir.Mkdir("in"), out = dir.Mkdir("out");
    const std::string a = dir.Write("in/a.avi", "a"), b = dir.Write("in/b.avi", "b");
    const std::string list = dir / "list.jobs";
    std::vector<std::uint64_t> ids;
    WriteFileAtomic(list, SharedListWithJobs({}, {a}, Passes(2), ids, nullptr, out));
    TListOutputs outputs(list, [](const std::string& name) { return name; });
    const std::string a0 = OutputOfPass(a, out, 0), a1 = OutputOfPass(a, out, 1), b0 = OutputOfPass(b, out, 0);
    std::string a1Upper = a1;
    for (std::size_t i = out.size(); i < a1Upper.size(); ++i) a1Upper[i] = static_cast<char>(std::toupper(a1Upper[i]));
    dir.Write("out/" + a0.substr(a0.rfind(sys::kPathSeparator) + 1), "written");
    struct Case {
        std::string path;
        bool held;
    };
    const std::string kept = dir.Write("list.jobs.ostrevin-watch", "ostrevin-watch 1\n");
    for (const Case& c : std::vector<Case>{{a0, true},
                                           {a1, true},
                                           {a1Upper, true},
                                           {b0, false},
                                           {a, false},
                                           {list, true},
                                           {kept, true},
                                           {dir / "list.jobsx", false}})
        EXPECT_EQ(outputs.Holds(c.path), c.held) << c.path;
    WriteFileAtomic(list, SharedListWithJobs(ReadFileBytes(list), {b}, Passes(1), ids, nullptr, out));
    EXPECT_TRUE(outputs.Holds(b0));
    const std::string c = dir.Write("in/c.avi", "c");
    outputs.AddQueued(c, 1, {});
    EXPECT_TRUE(outputs.Holds(OutputOfPass(c, {}, 0)));
    EXPECT_FALSE(outputs.Holds(c));
}

// The real disk, the real clock: writers at work in a temporary folder, the watcher driven as the
// program drives it (no events: the scan alone).
struct RealWatch {
    TempDir dir;
    TSystemDisk disk;
    TWatchMemory memory;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint64_t>> handed;
    std::unique_ptr<TFolderWatcher> watcher;
    std::atomic<bool> stop{false};
    std::thread thread;

    RealWatch() {
        TWatchOptions o;
        o.folders = {dir.path()};
        o.mask = "*.avi";
        o.deep = true;
        // Long beside the writers' gaps, so that a busy machine does not make them look done.
        o.settle = 2000ms;
        o.scan = 200ms;
        watcher = std::make_unique<TFolderWatcher>(
            o, disk, memory,
            [this](const std::vector<std::string>& files) {
                std::lock_guard<std::mutex> lock(mutex);
                for (const std::string& f : files) handed.emplace_back(f, sys::StampOf(f).size);
                return std::vector<TQueueAnswer>(files.size());
            },
            [](const std::string&) { return false; }, [](const std::string&) {});
        thread = std::thread([this] {
            while (!stop) {
                watcher->Tick(WatchClock::now());
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~RealWatch() {
        stop = true;
        thread.join();
    }
    std::vector<std::pair<std::string, std::uint64_t>> Handed() {
        std::lock_guard<std::mutex> lock(mutex);
        return handed;
    }
    bool WaitFor(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (Handed().size() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        return Handed().size() >= n;
    }
};

// A rename the watcher's listing may hold up a moment on Windows.
bool RenameSoon(const std::string& from, const std::string& to) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::rename(from.c_str(), to.c_str()) != 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(WatchRealDisk, WritersThatAppendPauseRenameAndDeleteAreTakenWhole) {
    RealWatch w;
    const std::string slow = w.dir / "slow.avi", renamed = w.dir / "copy.avi", gone = w.dir / "gone.avi";
    std::atomic<int> writes{0};
    // Appends for well over the quiet time, each append within it: never taken while it writes.
    std::thread writer([&] {
        std::ofstream out(slow, std::ios::binary);
        const auto until = std::chrono::steady_clock::now() + 3000ms;
        while (std::chrono::steady_clock::now() < until) {
            out << "0123456789" << std::flush;
            ++writes;
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(w.Handed().empty());
        }
    });
    {
        std::ofstream part(w.dir / "copy.part", std::ios::binary);
        part << "whole";
    }
    {
        std::ofstream g(gone, std::ios::binary);
        g << "half";
    }
    std::remove(gone.c_str());
    writer.join();
    ASSERT_TRUE(RenameSoon(w.dir / "copy.part", renamed));
    ASSERT_TRUE(w.WaitFor(2));
    auto got = w.Handed();
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, std::uint64_t>> want = {{renamed, 5},
                                                                     {slow, static_cast<std::uint64_t>(writes) * 10}};
    EXPECT_EQ(got, want);
    // A folder moved in.
    TempDir other;
    other.Write("inner.avi", "moved");
    ASSERT_TRUE(RenameSoon(other.path(), w.dir / "moved"));
    ASSERT_TRUE(w.WaitFor(3));
    EXPECT_EQ(w.Handed()[2].first, (w.dir / "moved") + sys::kPathSeparator + "inner.avi");
    ASSERT_TRUE(RenameSoon(w.dir / "moved", other.path()));  // for its removal
}

}  // namespace
