// A job list several VirtualDub instances work together: what this program writes into it beside
// them, and the path map that names files for other machines.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "jobs/vcfs.h"
#include "support/fakes.h"
#include "support/tempdir.h"

using namespace ost;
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
    const std::string text = SharedListWithJobs({}, {"Z:\\v\\a.avi", "Z:\\v\\b.avi", "Z:\\v\\c.avi"}, Passes(2), ids);
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), 6u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
    const auto revision = ReadListRevision(text);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->revision, 1u);
    EXPECT_NE(text.find("// $numjobs 6\r\n"), std::string::npos);
    const std::vector<JobRecord> jobs = Jobs(text);
    ASSERT_EQ(jobs.size(), 6u);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(jobs[j].name, "Auto-Job " + std::to_string(j + 1));
        EXPECT_EQ(jobs[j].id, ids[j]);
        EXPECT_EQ(jobs[j].created, 1u);
        EXPECT_EQ(jobs[j].changed, 1u);
        // Pass 2 must not be taken up while pass 1 still writes its input.
        EXPECT_EQ(jobs[j].state, j % 2 == 0 ? JobState::Waiting : JobState::Postponed);
    }
    EXPECT_EQ(PassesBefore(jobs), (std::vector<long long>{-1, 0, -1, 2, -1, 4}));
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return true; }), 6u);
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
    const std::uint32_t r = ReadListRevision(text)->revision;

    const SharedEdit release = ReleaseEdit(Jobs(text));
    ASSERT_EQ(release.states.size(), 1u);
    const std::string released = EditSharedList(text, release, 7);
    std::vector<JobRecord> jobs = Jobs(released);
    EXPECT_EQ(jobs[1].state, JobState::Waiting);
    EXPECT_EQ(jobs[1].changed, r + 1);  // newer than what every instance holds
    EXPECT_EQ(jobs[1].created, 1u);
    EXPECT_EQ(jobs[3].state, JobState::Postponed);
    EXPECT_EQ(ReadListRevision(released)->signature, 7u);
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return true; }), 4u);
    // b's VirtualDub is gone: its second pass can no longer come.
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return false; }), 3u);

    const std::string stopped = EditSharedList(released, StopEdit(jobs), 8);
    jobs = Jobs(stopped);
    ASSERT_EQ(jobs.size(), 2u);  // a's done pass, b's running one
    EXPECT_EQ(jobs[0].state, JobState::Done);
    EXPECT_EQ(jobs[1].state, JobState::Aborting);
    EXPECT_EQ(jobs[1].changed, r + 2);
    EXPECT_NE(stopped.find("// $numjobs 2\r\n"), std::string::npos);
    EXPECT_EQ(JobsToCome(jobs, [](const JobRecord&) { return true; }), 0u);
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
