// A job list several VirtualDub instances work together: what this program writes into it beside
// them, and the path map that names files for other machines.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "batch/repair.h"
#include "batch/sharedrun.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "jobs/vcfs.h"
#include "support/fakes.h"
#include "support/guards.h"
#include "support/outcome.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ErrorOf;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

tVCFs Passes(int count) {
    tVCFs passes;
    for (int k = 0; k < count; ++k)
        passes.AddPass(std::make_unique<TPass>(TPass{"VirtualDub.video.SetMode(" + std::to_string(k) + ");"}));
    return passes;
}

std::vector<JobRecord> Jobs(const std::string& text) {
    auto jobs = ReadJobStates(text);
    EXPECT_TRUE(jobs.has_value());
    return jobs ? *jobs : std::vector<JobRecord>{};
}

// The list with job `index`'s state line changed, as an instance would write it.
std::string WithState(std::string text, std::size_t index, int state) {
    std::size_t at = 0;
    for (std::size_t j = 0; j <= index; ++j) at = text.find("// $state ", at + 1);
    text.replace(at, text.find("\r\n", at) - at, "// $state " + std::to_string(state));
    return text;
}

}  // namespace

TEST(PathMap, NamesFilesAsEveryMachineSeesThemAndRefusesTheRest) {
    const TPathMap map = TPathMap::Parse(
        {"/srv/video = \\\\nas\\video", "", "  /srv/video/raw/ = R:\\raw\\ ", "/home/u/clips=//files/clips"});
    struct Case {
        const char* path;
        std::optional<std::string> shared;
    } cases[] = {
        {"/srv/video/a.avi", "\\\\nas\\video\\a.avi"},
        {"/srv/video/sub dir/b.avi", "\\\\nas\\video\\sub dir\\b.avi"},
        {"/srv/video/raw/c.avi", "R:\\raw\\c.avi"},  // the deepest folder that holds it
        {"/home/u/clips/d.avi", "//files/clips/d.avi"},
        {"\\\\nas\\video\\e.avi", "\\\\nas\\video\\e.avi"},  // already a network path
        {"/srv/videos/f.avi", std::nullopt},                 // a sibling folder's name is not a folder of it
        {"/tmp/g.avi", std::nullopt},
        {"\\\\?\\unix\\srv\\video\\h.avi", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(map.ForOtherMachines(c.path), c.shared) << c.path;

    try {
        TPathMap::Parse({"/srv/video \\\\nas\\video"});
        FAIL() << "a line without \"=\" was taken";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"/srv/video \\\\nas\\video\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(TPathMap::Parse({" = \\\\nas\\video"}), Error);
}

TEST(SharedList, ANewListHasUniqueIdsRevisionsAndHeldLaterPasses) {
    std::vector<std::uint64_t> ids;
    // An instance still at a list deleted meanwhile holds that list's revision, counted up from
    // where it started: it takes a job made at or below it for one deleted since. A new list
    // starts at the time in seconds, above any such revision.
    const std::uint32_t earliest = NewListRevision();
    const std::string text = SharedListWithJobs({}, {"Z:\\v\\a.avi", "Z:\\v\\b.avi", "Z:\\v\\c.avi"}, Passes(2), ids);
    const std::uint32_t latest = NewListRevision();
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), 6u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
    const auto revision = ReadListRevision(text);
    ASSERT_TRUE(revision);
    EXPECT_GE(revision->revision, earliest + 1);
    EXPECT_LE(revision->revision, latest + 1);
    EXPECT_GT(earliest, 1700000000u);  // the time in seconds, not a count from 1
    EXPECT_NE(text.find("// $numjobs 6\r\n"), std::string::npos);
    const std::vector<JobRecord> jobs = Jobs(text);
    ASSERT_EQ(jobs.size(), 6u);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(jobs[j].name, "Auto-Job " + std::to_string(j + 1));
        EXPECT_EQ(jobs[j].id, ids[j]);
        EXPECT_EQ(jobs[j].created, revision->revision);
        EXPECT_EQ(jobs[j].changed, revision->revision);
        // Pass 2 must not be taken up while pass 1 still writes its input.
        EXPECT_EQ(jobs[j].state, j % 2 == 0 ? JobState::Waiting : JobState::Postponed);
    }
    EXPECT_EQ(PassesBefore(jobs), (std::vector<long long>{-1, 0, -1, 2, -1, 4}));
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return true; }), 6u);
}

// Where a new list starts: above an old list whose instances saved it up to 4 times a second
// since it was made, above what this process read by more than instances save in minutes, and
// never so near 2^32 that the list's own saves would wrap past VirtualDub's unsigned compare.
TEST(SharedList, ANewListStartsAboveWhatInstancesOfAnOldOneMayHold) {
    constexpr std::int64_t k2026 = 1767225600, k2027 = 1798934400;  // Jan 1st 2026, Jan 3rd 2027
    struct Case {
        std::int64_t seconds;
        std::uint32_t seen;
        std::uint32_t start;
    };
    const Case cases[] = {
        {1700000000, 0, 1700000000},                    // before 2026: the seconds, as lists had
        {k2026, 0, 1767225600},                         // where the two meet
        {k2026 + 10, 0, 1767225640},                    // 4 a second since
        {k2027, 0, 1894060800},                         //
        {k2027, 1894060900, 1894060900 + 65536},        // above a list read at a higher revision
        {k2027, 1000, 1894060800},                      // a lower one changes nothing
        {k2027, 0xF0000000u - 10, 1894060800},          // no list of ours: passed over
        {2400000000, 0, 0xF0000000u},                   // in 2046: the ceiling
        {k2027, 0xF0000000u - 65537, 0xF0000000u - 1},  // the highest start below it
        {0, 0, 65536},                                  // a clock at 0: still above what was read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " " + std::to_string(c.seen));
        EXPECT_EQ(StartRevision(c.seconds, c.seen), c.start);
    }
    // A list read in this process counts.
    std::vector<std::uint64_t> ids;
    const std::string text = SharedListWithJobs({}, {"Z:\\a.avi"}, Passes(1), ids);
    ASSERT_TRUE(ReadJobStates(text));
    EXPECT_GE(NewListRevision(), ReadListRevision(text)->revision + 65536);
}

TEST(SharedList, AddingBesideRunningInstancesKeepsEveryLineAndQueuesNoFileTwice) {
    std::vector<std::uint64_t> first;
    std::string text = SharedListWithJobs({}, {"Z:\\a.avi", "Z:\\b.avi", "Z:\\c.avi"}, Passes(1), first);
    text = WithState(WithState(text, 0, 2), 1, 1);  // a done, b running, c waiting
    const std::string old = text.substr(text.find("\r\n// $job"), text.find("// $done") - text.find("\r\n// $job"));
    const std::uint32_t before = ReadListRevision(text)->revision;

    std::vector<std::uint64_t> ids;
    const std::string next = SharedListWithJobs(text, {"Z:\\a.avi", "Z:\\b.avi", "Z:\\d.avi"}, Passes(1), ids);
    EXPECT_NE(next.find(old), std::string::npos) << "a job of the list changed";
    EXPECT_EQ(ReadListRevision(next)->revision, before + 1);
    EXPECT_NE(ReadListRevision(next)->signature, ReadListRevision(text)->signature);
    const std::vector<JobRecord> jobs = Jobs(next);
    ASSERT_EQ(jobs.size(), 5u);
    // a is done: queued again; b runs: not queued twice, its job is the one to follow.
    EXPECT_EQ(jobs[3].name, "Auto-Job 4");  // numbers go on after the list's own
    EXPECT_EQ(jobs[3].input, "Z:\\a.avi");
    EXPECT_EQ(jobs[4].input, "Z:\\d.avi");
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{jobs[3].id, first[1], jobs[4].id}));
    EXPECT_EQ(jobs[3].created, before + 1);
    EXPECT_EQ(jobs[4].changed, before + 1);
    EXPECT_NE(next.find("// $numjobs 5\r\n"), std::string::npos);

    // A half-written list is never built upon.
    std::vector<std::uint64_t> none;
    EXPECT_THROW(SharedListWithJobs(next.substr(0, next.size() - 10), {"Z:\\e.avi"}, Passes(1), none), Error);
}

TEST(SharedList, ReleaseStopAndWhatIsLeftToCome) {
    std::vector<std::uint64_t> ids;
    // Three files of two passes: a's first pass done, b's running, c's waiting.
    std::string text = SharedListWithJobs({}, {"Z:\\a.avi", "Z:\\b.avi", "Z:\\c.avi"}, Passes(2), ids);
    text = WithState(WithState(text, 0, 2), 2, 1);
    // b's pass runs on this machine.
    const std::size_t b = text.find("// $state 1\r\n") + 13;
    text.insert(b, "// $runner_name \"" + LocalMachineName() + "\"\r\n");
    const std::uint32_t r = ReadListRevision(text)->revision;

    const SharedEdit release = ReleaseEdit(Jobs(text));
    ASSERT_EQ(release.states.size(), 1u);
    const std::string released = EditSharedList(text, release, 7);
    std::vector<JobRecord> jobs = Jobs(released);
    EXPECT_EQ(jobs[1].state, JobState::Waiting);
    EXPECT_EQ(jobs[1].changed, r + 1);  // newer than what every instance holds
    EXPECT_EQ(jobs[1].created, r);
    EXPECT_EQ(jobs[3].state, JobState::Postponed);
    EXPECT_EQ(ReadListRevision(released)->signature, 7u);
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return true; }), 4u);
    // b's VirtualDub is gone: its second pass can no longer come.
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return false; }), 3u);

    // Stop: c, which nothing of has run, is taken off; a and b keep their second passes, held,
    // so that neither is ever taken for finished; b's running pass is told to abort.
    std::size_t taken = 0;
    const std::string stopped = EditSharedList(released, StopEdit(jobs, nullptr, &taken), 8);
    jobs = Jobs(stopped);
    EXPECT_EQ(taken, 2u);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].state, JobState::Done);
    EXPECT_EQ(jobs[1].state, JobState::Postponed);
    EXPECT_EQ(jobs[2].state, JobState::Aborting);
    EXPECT_EQ(jobs[2].changed, r + 2);
    EXPECT_EQ(jobs[3].state, JobState::Postponed);
    EXPECT_NE(stopped.find("// $numjobs 4\r\n"), std::string::npos);
    // Nothing waits; a's second pass goes again once a run lets its held passes go.
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [](const JobRecord& j) { return j.state == JobState::Waiting; }),
              0);
    EXPECT_EQ(ReleaseEdit(jobs).states.size(), 1u);
}

TEST(SharedList, ARewriteCutShortIsFinishedFromItsCopy) {
    TempDir dir;
    std::vector<std::uint64_t> ids;
    const std::string whole = SharedListWithJobs({}, {"Z:\\a.avi", "Z:\\b.avi"}, Passes(1), ids);
    const std::string list = dir.Write("shared.jobs", whole);
    const auto stop = [](const std::string& old, std::string& next) {
        next = EditSharedList(old, StopEdit(*ReadJobStates(old)), 5);
        return true;
    };
    // Killed after the copy was kept and while the list was being rewritten: the list is cut.
    sys::UpdateExclusively(list, [&](const std::string& old, std::string& next) {
        if (!Journaled(list, stop)(old, next)) return false;
        next.resize(next.size() / 2);
        return true;
    });
    ASSERT_TRUE(sys::IsRegularFile(JournalOf(list)));
    EXPECT_FALSE(ReadJobStates(ReadAll(list)).has_value());
    // The next change starts from the copy, as if the rewrite had ended.
    sys::UpdateExclusively(list, Journaled(list, [](const std::string& old, std::string&) {
                               EXPECT_EQ(ReadJobStates(old)->size(), 0u);  // the stopped list
                               return false;
                           }));
    DropJournal(list);
    EXPECT_EQ(ReadJobStates(ReadAll(list))->size(), 0u);
    EXPECT_FALSE(sys::IsRegularFile(JournalOf(list)));

    // A copy left by a rewrite that ended is not taken over a whole list.
    dir.Write("shared.jobs.ostrevin-rewrite", whole);
    dir.Write("shared.jobs", whole.substr(0, whole.find("// $done")) + "// $done\r\n");
    sys::UpdateExclusively(list, Journaled(list, [](const std::string&, std::string&) { return false; }));
    EXPECT_EQ(ReadAll(list), whole);  // unchanged: it was whole
}

TEST(SharedList, ExclusiveUpdateRewritesInPlaceAndWaitsForTheHolder) {
    TempDir dir;
    const std::string list = dir.Write("shared.jobs", "old");
    const sys::Stamp before = sys::StampOf(list);
    sys::UpdateExclusively(list, [](const std::string& old, std::string& next) {
        EXPECT_EQ(old, "old");
        next = "new, and longer";
        return true;
    });
    EXPECT_EQ(ReadAll(list), "new, and longer");
    EXPECT_EQ(sys::StampOf(list).inode, before.inode);  // the same file: instances hold it open
    sys::UpdateExclusively(list, [](const std::string&, std::string&) { return false; });
    EXPECT_EQ(ReadAll(list), "new, and longer");
#ifndef _WIN32
    // Another holder: the change waits for it to let go.
    const int held = ::open(list.c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        ::flock(held, LOCK_UN);
    });
    sys::UpdateExclusively(list, [&](const std::string&, std::string& next) {
        EXPECT_TRUE(released.load());
        next = "after";
        return true;
    });
    holder.join();
    ::close(held);
    EXPECT_EQ(ReadAll(list), "after");
    const int again = ::open(list.c_str(), O_RDWR);
    ASSERT_EQ(::flock(again, LOCK_EX), 0);
    EXPECT_THROW(sys::UpdateExclusively(
                     list, [](const std::string&, std::string&) { return false; }, 100),
                 FileOpenError);
    ::close(again);
#else
    // Another program's open without sharing, as VirtualDub's: the change waits for it to close.
    HANDLE held =
        CreateFileW(sys::Wide(list).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        CloseHandle(held);
    });
    sys::UpdateExclusively(list, [&](const std::string&, std::string& next) {
        EXPECT_TRUE(released.load());
        next = "after";
        return true;
    });
    holder.join();
    EXPECT_EQ(ReadAll(list), "after");
#endif
}

// A file is queued while any job of its chain has not ended: once its first pass is done, its
// second still waits, runs or is held, and a chain queued again would rewrite the first pass's
// output while that second pass reads it.
TEST(SharedList, AFileIsQueuedWhileAnyJobOfItsChainHasNotEnded) {
    struct Case {
        int pass1, pass2;  // states on disk
        bool queued;
    } cases[] = {
        {0, 3, true}, {1, 3, true}, {2, 3, true},  {2, 0, true},  {2, 1, true},
        {2, 6, true}, {5, 3, true}, {2, 2, false}, {2, 5, false}, {2, 4, false},
    };
    std::vector<std::string> videos;
    for (std::size_t c = 0; c < std::size(cases); ++c) videos.push_back("Z:\\v" + std::to_string(c) + ".avi");
    std::vector<std::uint64_t> first;
    std::string text = SharedListWithJobs({}, videos, Passes(2), first);
    for (std::size_t c = 0; c < std::size(cases); ++c)
        text = WithState(WithState(text, 2 * c, cases[c].pass1), 2 * c + 1, cases[c].pass2);

    std::vector<std::uint64_t> ids;
    std::size_t queued = 99;
    const std::string next = SharedListWithJobs(text, videos, Passes(2), ids, &queued);
    const std::vector<JobRecord> jobs = Jobs(next);
    // Every file's ids: its chain's where it is queued, else the new jobs', in order.
    std::vector<std::uint64_t> expected;
    std::vector<std::string> addedInputs;
    std::size_t added = 2 * std::size(cases), expectedQueued = 0;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        if (cases[c].queued) {
            expected.insert(expected.end(), {first[2 * c], first[2 * c + 1]});
            ++expectedQueued;
            continue;
        }
        ASSERT_LT(added + 1, jobs.size());
        expected.insert(expected.end(), {jobs[added].id, jobs[added + 1].id});
        addedInputs.push_back(jobs[added].input);
        added += 2;
    }
    EXPECT_EQ(jobs.size(), added) << "jobs added for a queued file";
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(addedInputs, (std::vector<std::string>{"Z:\\v7.avi", "Z:\\v8.avi", "Z:\\v9.avi"}));
    EXPECT_EQ(queued, expectedQueued);
}

// Names go to the other machines' Windows as this system has them: each name below the mapped
// folder is checked before its separators are changed, and one Windows cannot hold is refused by
// name, with nothing written.
TEST(SharedList, MappedNamesWindowsCannotHoldAreRefusedByName) {
    TSharedSettings settings;
    settings.instances = 2;
    settings.sharedList = "/srv/list.jobs";
    settings.pathMap = {"/srv/we:ird. = \\\\nas\\v"};
    const TWineSetup native("", "", "");
    const std::string folder = "/srv/we:ird.";  // above the names the other machines see
    const std::pair<const char*, const char*> cases[] = {
#ifndef _WIN32
        {"back\\slash.avi", "the character \\"},
#endif
        {"q\"x.avi", "the character \""},
        {"c:o.avi", "the character :"},
        {"dot.avi.", "a name that ends in a dot or a space"},
        {"sub /a.avi", "a name that ends in a dot or a space"},
        {"a<b>.avi", "the character <"},
        {"tab\t.avi", "a control character"},
        {"aux.avi", "the name of the device AUX"},
        {"LPT1/a.avi", "the name of the device LPT1"},
    };
    for (const auto& [name, why] : cases) {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(ErrorOf([&] {
                      SharedNames({folder + "/ok.avi", path}, settings, native);
                  }),
                  "The file \"" + path +
                      "\" cannot be given to VirtualDub on the other machines: a Windows name cannot hold " + why);
    }
    EXPECT_EQ(SharedNames({folder + "/sub dir/clip [1].avi"}, settings, native),
              std::vector<std::string>{"\\\\nas\\v\\sub dir\\clip [1].avi"});
}

// Two "make" at once on a list not there yet: the list is made under the same lock as every
// change, so neither writer's jobs are lost.
TEST(SharedList, TwoWritersOnANewListLoseNoJob) {
    TempDir dir;
    const TListUpdater updater(TWineSetup("", "", ""));
    const std::vector<std::string> mine[2] = {{"Z:\\a.avi", "Z:\\b.avi"}, {"Z:\\c.avi"}};
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        TSharedTarget target;
        target.list = dir / ("race" + std::to_string(round) + ".jobs");
        std::atomic<int> ready{0};
        std::vector<std::uint64_t> ids[2];
        std::string errors[2];
        auto writer = [&](int w) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            errors[w] = ErrorOf([&] { ids[w] = AddSharedJobs(target, mine[w], Passes(2), updater); });
        };
        std::thread a(writer, 0), b(writer, 1);
        a.join();
        b.join();
        EXPECT_EQ(errors[0] + ", " + errors[1], "no error, no error");
        const std::vector<JobRecord> jobs = Jobs(ReadAll(target.list));
        std::multiset<std::uint64_t> onDisk, written;
        std::multiset<std::string> inputs;
        const std::vector<long long> before = PassesBefore(jobs);
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            onDisk.insert(jobs[j].id);
            if (before[j] < 0) inputs.insert(jobs[j].input);
        }
        for (const auto& w : ids) written.insert(w.begin(), w.end());
        EXPECT_EQ(onDisk, written);
        EXPECT_EQ(inputs, (std::multiset<std::string>{"Z:\\a.avi", "Z:\\b.avi", "Z:\\c.avi"}));
        EXPECT_EQ(ids[0].size() + ids[1].size(), 6u);
        EXPECT_EQ(sys::FolderEntries(dir.path()).size(), static_cast<std::size_t>(round + 1))
            << "a file was left beside the lists";
    }
}

// A list that cannot be made is named as the user named it, not by the file it is first made as.
TEST(SharedList, AListThatCannotBeMadeIsNamedInTheError) {
    TempDir dir;
    TSharedTarget target;
    target.list = dir / "no folder/shared.jobs";
    const std::string error =
        ErrorOf([&] { AddSharedJobs(target, {"Z:\\a.avi"}, Passes(1), TListUpdater(TWineSetup("", "", ""))); });
    EXPECT_EQ(error.substr(0, error.find("\". ") + 3), "Cannot create file \"" + target.list + "\". ") << error;
    EXPECT_EQ(sys::FolderEntries(dir.path()), std::vector<std::string>());
}

#ifndef _WIN32
// A pipe or a socket named as the shared list is refused at once wherever the list is changed, as
// no list: nothing is read from it, nothing made beside it, and the change is never asked.
TEST(SharedList, APipeIsNoListAndIsRefusedAtOnce) {
    TempDir dir;
    const TListUpdater native(TWineSetup("", "", "")), wine(TWineSetup(dir / "VirtualDub.exe", dir.path(), ""));
    bool asked = false;
    const sys::ChangeBytes change = [&](const std::string&, std::string&) { return asked = true; };
    struct Case {
        const char* name;
        std::function<void(const std::string& list)> change;
    };
    const Case cases[] = {
        {"a change under the lock", [&](const std::string& list) { sys::UpdateExclusively(list, change); }},
        {"the updater", [&](const std::string& list) { native.Update(list, change); }},
        {"the updater waiting in turns",
         [&](const std::string& list) { native.Update(list, change, [] { return true; }); }},
        {"the updater under Wine", [&](const std::string& list) { wine.Update(list, change); }},
        {"adding jobs",
         [&](const std::string& list) {
             AddSharedJobs(TSharedTarget{list, "Z:\\shared.jobs"}, {"Z:\\a.avi"}, Passes(1), native);
         }},
    };
    const std::string pipe = dir.Fifo("pipe.jobs"), socket = dir.Socket("socket.jobs");
    const std::vector<std::string> names = test::NamesIn(dir.path());
    for (const Case& c : cases)
        for (const std::string& list : {pipe, socket}) {
            SCOPED_TRACE(std::string(c.name) + ": " + list);
            test::AlarmGuard bounded(30);  // a read that waits for a writer ends the test instead
            EXPECT_EQ(ErrorOf([&] { c.change(list); }), "Cannot open file \"" + list + "\". Not a regular file");
            EXPECT_FALSE(asked);
            EXPECT_EQ(test::NamesIn(dir.path()), names);
        }
}
#endif

namespace {

// A job as VirtualDub writes it: its block (9 lines) and what follows it (2 lines).
std::string Whole(const std::string& name, int id, int state) {
    return "// $job \"" + name + "\"\r\n// $id " + std::to_string(id) + "\r\n// $state " + std::to_string(state) +
           "\r\n// $revision 1 0000000c\r\n// $script\r\n\r\nVirtualDub.Open(\"" + name +
           ".avi\");\r\n\r\n// $endjob\r\n";
}
const std::string kAfter = "//\r\n//--------------------------------------------------\r\n";

}  // namespace

// A torn list is written anew with exactly its whole jobs, as they were, each id once, under a
// header whose revision is above every one in the text; what else it held is said by lines.
TEST(SharedList, RepairKeepsExactlyTheWholeJobs) {
    const std::string header =  // 6 lines
        "// VirtualDub job list (Sylia script format)\r\n//\r\n// $signature 1234 0000000a\r\n// $numjobs "
        "2\r\n//\r\n\r\n";
    const std::string done = "// $done\r\n";
    const std::string a = Whole("A", 1, 2), b = Whole("B", 2, 0), c = Whole("C", 3, 0);
    struct Case {
        std::string text;
        std::vector<std::string> kept, dropped;
        std::string jobs;
    };
    std::string noScript = Whole("B", 2, 0);
    noScript.erase(noScript.find("// $script\r\n"), 12);
    std::string noSlashes = b;
    noSlashes.erase(0, 3);
    const std::vector<Case> cases = {
        // Two saves one after the other: the first copy of an id is kept.
        {header + a + kAfter + done + Whole("A", 1, 0) + kAfter + b + kAfter + done,
         {"A", "B"},
         {"lines 19-27: the job \"A\" a second time"},
         a + kAfter + b + kAfter},
        {header + a + kAfter + noSlashes + kAfter + c + kAfter + done,
         {"A", "C"},
         {"lines 18-28: text outside every job"},
         a + kAfter + c + kAfter},
        {header + a + kAfter + noScript + kAfter + c + kAfter + done,
         {"A", "C"},
         {"lines 18-25: a job without \"// $script\""},
         a + kAfter + c + kAfter},
        {header + a + b.substr(0, b.find("// $endjob")) + c + kAfter + done + "more\r\n",
         {"A", "C"},
         {"lines 16-23: a job without \"// $endjob\"", "line 36: text outside every job"},
         a + kAfter + c + kAfter},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.text);
        const TSalvage salvage = SalvagedList(t.text, 7);
        EXPECT_EQ(salvage.kept, t.kept);
        EXPECT_EQ(salvage.dropped, t.dropped);
        std::string expected = EmptySharedList(7, 0xd);
        expected.replace(expected.find("// $numjobs 0"), 13, "// $numjobs " + std::to_string(t.kept.size()));
        expected.insert(expected.rfind("// $done"), t.jobs);
        EXPECT_EQ(salvage.text, expected);
        EXPECT_EQ(ShapeOf(salvage.text), ListShape::Whole);
    }
}

// Repair changes only a torn list, keeping the torn bytes beside it first; a whole one and one
// being written are left as they are.
TEST(SharedList, RepairChangesOnlyATornListAndKeepsItsCopy) {
    TempDir dir;
    const TListUpdater updater(TWineSetup("", "", ""));
    const std::string whole = EmptySharedList(5, 9);
    const std::string cut = whole.substr(0, whole.size() - 4);
    const std::string torn = whole + Whole("A", 1, 0) + "// $done\r\n";
    for (const std::string& text : {whole, cut}) {
        const std::string list = dir.Write("list.jobs", text);
        EXPECT_EQ(RepairList(list, updater).shape, ShapeOf(text));
        EXPECT_EQ(ReadAll(list), text);
        EXPECT_EQ(test::NamesIn(dir.path()), std::vector<std::string>{"list.jobs"});
    }
    const std::string list = dir.Write("list.jobs", torn);
    const TRepairResult result = RepairList(list, updater);
    EXPECT_EQ(result.shape, ListShape::Torn);
    EXPECT_EQ(ReadAll(result.copy), torn);
    EXPECT_EQ(ReadAll(list), result.salvage.text);
    EXPECT_EQ(result.salvage.kept, std::vector<std::string>{"A"});
    EXPECT_EQ(RepairText(list, result).back(), "The torn list is kept in \"" + result.copy + "\"");
    EXPECT_EQ(result.copy.substr(0, list.size() + 6), list + ".torn-");
}
