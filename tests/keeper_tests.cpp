// The keeper of several VirtualDub instances on a shared list, without Wine: a shell script stands
// in for VirtualDub, and the test plays its part in the list. How it starts instances and spaces
// them, ends when nothing is left, mends a list its own rewrite left cut, and marks the jobs of a
// VirtualDub of this machine that is gone, and only those.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "batch/listpolicy.h"
#include "batch/sharedrun.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "support/tempdir.h"
#include "wine/prefix.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

// A shared list of jobs in the given states, "Auto-Job 1" on, each its own file's one pass; the
// ones in progress run on this machine.
std::string List(const std::vector<int>& states) {
    std::string text = "// VirtualDub job list (Sylia script format)\r\n//\r\n// $signature 1234 7\r\n// $numjobs " +
                       std::to_string(states.size()) + "\r\n//\r\n\r\n";
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        text += "// $job \"Auto-Job " + n + "\"\r\n// $input \"Z:\\v\\" + n + ".avi\"\r\n// $output \"Z:\\v\\" + n +
                " - 0.avi\"\r\n// $state " + std::to_string(states[i]) + "\r\n// $id " + n + "\r\n// $revision 1 7\r\n";
        if (states[i] == 1)
            text += "// $runner_id 0000000100000abc\r\n// $runner_name \"" + LocalMachineName() + "\"\r\n";
        text += "// $script\r\n\r\nVirtualDub.Close();\r\n\r\n// $endjob\r\n//\r\n";
    }
    return text + "// $done\r\n";
}

std::vector<JobState> States(const std::string& list) {
    std::vector<JobState> states;
    if (const auto jobs = ReadJobStates(ReadAll(list)))
        for (const JobRecord& j : *jobs) states.push_back(j.state);
    return states;
}

// Polls for `done` up to a generous while, as a busy machine needs.
template <typename F>
bool Eventually(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The stand-in: says when it starts, then waits until `release` exists (or ends at once).
struct StandIn {
    StandIn(const TempDir& dir, const std::string& name, bool waits, const std::string& folder = {}) {
        const std::string at = folder.empty() ? name : folder + "/" + name;
        starts = dir / (at + ".starts");
        release = dir / (at + ".release");
        script = dir.Write(at, "#!/bin/sh\ndate +%s.%N >> '" + starts + "'\n" +
                                   (waits ? "while [ ! -e '" + release + "' ]; do sleep 0.02; done\n" : ""));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::vector<double> Starts() const {
        std::vector<double> at;
        if (!std::filesystem::exists(starts)) return at;
        const std::string text = ReadAll(starts);
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = text.find('\n', from);
            at.push_back(std::atof(text.substr(from, end - from).c_str()));
            from = end == std::string::npos ? text.size() : end + 1;
        }
        return at;
    }
    std::string script, starts, release;
};

TInstanceKeeper::Setup Keep(const StandIn& standIn, const std::string& list, int instances) {
    TInstanceKeeper::Setup keep;
    keep.command.program = standIn.script;
    keep.command.arguments = {"/master", list, "/r", "/x"};
    keep.list = list;
    keep.instances = instances;
    keep.stagger = std::chrono::milliseconds(300);
    keep.tick = std::chrono::milliseconds(20);
    keep.patience = std::chrono::milliseconds(200);
    return keep;
}

TListUpdater Updater() {
    return TListUpdater(TWineSetup("", "", ""));
}

}  // namespace

// Instances are started while jobs wait, up to the number asked, one stagger apart; once nothing
// is left to run and none of them runs, the keeping ends.
TEST(Keeper, StartsUpToItsInstancesSpacedAndEndsWhenNothingIsLeft) {
    TempDir dir;
    const StandIn vd(dir, "keeper-start-vd.sh", true);
    const std::string list = dir.Write("shared.jobs", List({0, 0, 0, 0}));
    TInstanceKeeper keeper(Keep(vd, list, 2), Updater());
    keeper.Start();
    ASSERT_TRUE(Eventually([&] { return vd.Starts().size() == 2; }));
    const std::vector<double> starts = vd.Starts();
    EXPECT_GE(starts[1] - starts[0], 0.3 - 0.01);
    // The instances take every job and end: nothing is started any more.
    WriteFileAtomic(list, List({2, 2, 2, 2}));
    dir.Write(std::filesystem::path(vd.release).filename().string(), "");
    ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
    EXPECT_EQ(keeper.Started(), 2);
    EXPECT_EQ(keeper.Failure(), "");
}

// Pause holds what waits of ours, and starts nothing, until Resume lets it go; "Stop after the
// running jobs" holds it too, and the keeping ends once the instances have finished what they
// hold; the next run lets it go. Another machine's job is never touched.
TEST(Keeper, PauseAndStopAfterHoldWhatWaitsUntilResumeOrTheNextRun) {
    TempDir dir;
    const StandIn vd(dir, "keeper-hold-vd.sh", true);
    const std::string list = dir.Write("shared.jobs", List({1, 0, 0}));
    TInstanceKeeper::Setup setup = Keep(vd, list, 1);
    setup.queued = std::make_shared<const std::unordered_set<std::uint64_t>>(std::unordered_set<std::uint64_t>{1, 2});
    using H = TInstanceKeeper::Hold;
    {
        TInstanceKeeper keeper(setup, Updater());
        keeper.Start();
        ASSERT_TRUE(Eventually([&] { return vd.Starts().size() == 1; }));
        keeper.SetHold(H::Paused);
        EXPECT_EQ(keeper.Held(), H::Paused);
        ASSERT_TRUE(Eventually([&] {
            return States(list) == std::vector<JobState>{JobState::InProgress, JobState::Postponed, JobState::Waiting};
        }));
        keeper.SetHold(H::None);
        ASSERT_TRUE(Eventually([&] {
            return States(list) == std::vector<JobState>{JobState::InProgress, JobState::Waiting, JobState::Waiting};
        }));
        keeper.SetHold(H::StopAfter);
        ASSERT_TRUE(Eventually([&] {
            return States(list) == std::vector<JobState>{JobState::InProgress, JobState::Postponed, JobState::Waiting};
        }));
        EXPECT_FALSE(keeper.Ended());  // its instance still works its job
        SharedEdit done;               // the instance ends its job
        done.states.emplace_back(0, JobState::Done);
        WriteFileAtomic(list, EditSharedList(ReadAll(list), done, 9));
        dir.Write(std::filesystem::path(vd.release).filename().string(), "");
        ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
        EXPECT_EQ(keeper.Started(), 1);
        EXPECT_EQ(keeper.Failure(), "");
    }
    TInstanceKeeper next(setup, Updater());
    next.Start();
    ASSERT_TRUE(Eventually([&] {
        const std::vector<JobState> states = States(list);
        return states.size() == 3 && states[1] == JobState::Waiting;
    }));
    next.Stop();
    ASSERT_TRUE(Eventually([&] { return next.Ended(); }));
}

// Instances that end again and again without taking up a job cannot run them: said, not
// started for ever.
TEST(Keeper, InstancesThatTakeNoJobAreGivenUp) {
    TempDir dir;
    const StandIn vd(dir, "keeper-fruitless-vd.sh", false);
    const std::string list = dir.Write("shared.jobs", List({0}));
    TInstanceKeeper keeper(Keep(vd, list, 1), Updater());
    keeper.Start();
    ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
    EXPECT_EQ(keeper.Failure(), "VirtualDub ended three times without taking up a job of \"" + list + "\"");
    EXPECT_EQ(States(list), (std::vector<JobState>{JobState::Waiting}));
}

// With none of its instances left, a job this machine had in hand is marked Aborted, as
// VirtualDub marks it, when no VirtualDub of that program runs here; one started by hand keeps it.
TEST(Keeper, MarksTheJobsOfAVirtualDubThatIsGoneAndOnlyThose) {
    for (const bool another : {false, true}) {
        TempDir dir;
        const std::string name = another ? "keeper-held-vd.sh" : "keeper-gone-vd.sh";
        const StandIn vd(dir, name, false);
        // The same program started by hand, from another folder, still running.
        dir.Mkdir("by hand");
        const StandIn byHand(dir, name, true, "by hand");
        sys::Process hand;
        if (another) {
            std::string why;
            sys::ProcessSpec launch;
            launch.program = byHand.script;
            ASSERT_EQ(sys::StartProcess(launch, hand, why), 0) << why;
            ASSERT_TRUE(Eventually([&] { return !byHand.Starts().empty(); }));
        }
        const std::string list = dir.Write("shared.jobs", List({1, 0}));
        TInstanceKeeper keeper(Keep(vd, list, 1), Updater());
        keeper.Start();
        ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
        EXPECT_EQ(States(list)[0], another ? JobState::InProgress : JobState::Aborted) << name;
        if (another) {
            dir.Write("by hand/" + std::filesystem::path(byHand.release).filename().string(), "");
            hand.Wait(60000);
        }
    }
}

// A list its own rewrite left cut is finished from the copy kept beside it; one cut by another
// writer, with no copy of ours, cannot be worked, and is said.
TEST(Keeper, MendsAListItsRewriteLeftCutAndGivesUpAnother) {
    TempDir dir;
    const StandIn vd(dir, "keeper-mend-vd.sh", false);
    const std::string whole = List({2, 2});
    const std::string list = dir.Write("shared.jobs", whole.substr(0, whole.size() / 2));
    dir.Write("shared.jobs.ostrevin-rewrite", whole);
    {
        TInstanceKeeper keeper(Keep(vd, list, 1), Updater());
        keeper.Start();
        ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
        EXPECT_EQ(keeper.Failure(), "");
        EXPECT_EQ(ReadAll(list), whole);
        EXPECT_FALSE(std::filesystem::exists(JournalOf(list)));
    }
    const std::string cut = whole.substr(0, whole.size() / 2);
    dir.Write("shared.jobs", cut);
    TInstanceKeeper keeper(Keep(vd, list, 1), Updater());
    keeper.Start();
    ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
    EXPECT_EQ(keeper.Failure(), "The shared job list \"" + list +
                                    "\" is not whole (it does not end in \"// $done\"), so no VirtualDub can work it");
    EXPECT_EQ(ReadAll(list), cut);
    EXPECT_EQ(vd.Starts().size(), 0u);
}

// A list emptied under a run (as a second wineserver's instance saving its own empty copy
// does): the jobs queued here that had not ended are named, once, and only those.
TEST(Keeper, NamesTheQueuedJobsThatLeaveTheListUnended) {
    TempDir dir;
    const StandIn vd(dir, "keeper-vanish-vd.sh", true);
    const std::string list = dir.Write("shared.jobs", List({2, 0, 0, 0}));
    TInstanceKeeper::Setup keep = Keep(vd, list, 1);
    keep.queued = std::make_shared<const std::unordered_set<std::uint64_t>>(std::unordered_set<std::uint64_t>{1, 2, 3});
    TInstanceKeeper keeper(keep, Updater());
    keeper.Start();
    ASSERT_TRUE(Eventually([&] { return vd.Starts().size() == 1; }));
    WriteFileAtomic(list, EmptySharedList(99, 8));
    std::vector<std::string> notices;
    ASSERT_TRUE(Eventually([&] {
        for (std::string& n : keeper.TakeNotices()) notices.push_back(std::move(n));
        return !notices.empty();
    }));
    EXPECT_EQ(notices,
              std::vector<std::string>{"2 jobs queued here are no longer in the list: Auto-Job 2, Auto-Job 3"});
    EXPECT_EQ(keeper.Vanished(), (std::vector<std::string>{"Auto-Job 2", "Auto-Job 3"}));
    WriteFileAtomic(vd.release, "");
    ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
    EXPECT_TRUE(keeper.TakeNotices().empty());
}

// A torn list is no list to start VirtualDub on: the keeping fails, naming it and the place.
TEST(Keeper, StartsNothingOnATornList) {
    TempDir dir;
    const StandIn vd(dir, "keeper-torn-vd.sh", true);
    std::string text = List({0, 0});
    text += text.substr(text.find("// $job"));  // a second save after the first
    const std::string list = dir.Write("shared.jobs", text);
    TInstanceKeeper keeper(Keep(vd, list, 2), Updater());
    keeper.Start();
    ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
    EXPECT_EQ(keeper.Failure(), "The job list \"" + list +
                                    "\" is torn (line 32: a job line after \"// $done\"), as no whole write of "
                                    "VirtualDub leaves one: nothing was written to it. \"ostrevin repair " +
                                    list + "\" keeps its whole jobs");
    EXPECT_EQ(vd.Starts().size(), 0u);
    EXPECT_EQ(ReadAll(list), text);
}

// Under Wine only one wineserver's instances exclude each other: a VirtualDub of a second prefix
// of this machine on the same list is said once, naming the prefix; one of the keeper's own
// prefix, however spelt, is not.
TEST(Keeper, SaysASecondPrefixOnItsListOnce) {
    TempDir dir;
    const StandIn vd(dir, "keeper-prefix-vd.sh", true);
    const std::string list = dir.Write("shared.jobs", List({0, 0}));
    const std::string own = dir.Mkdir("own"), other = dir.Mkdir("other");
    TInstanceKeeper::Setup keep = Keep(vd, list, 1);
    keep.command.environment = {{"WINEPREFIX", own}};
    TInstanceKeeper keeper(keep, Updater());
    keeper.Start();
    ASSERT_TRUE(Eventually([&] { return vd.Starts().size() == 1; }));
    // Started first, so met first: were it taken for another prefix, it would be the one named.
    auto start = [&](const std::string& prefix, sys::Process& process) {
        sys::ProcessSpec launch;
        launch.program = vd.script;
        launch.arguments = {"/master", list, "/r", "/x"};
        launch.environment = {{"WINEPREFIX", prefix}};
        std::string why;
        return sys::StartProcess(launch, process, why) == 0;
    };
    sys::Process samePrefix, secondPrefix;
    ASSERT_TRUE(start(own + "/../own/", samePrefix));
    ASSERT_TRUE(start(other, secondPrefix));
    std::vector<std::string> notices;
    ASSERT_TRUE(Eventually([&] {
        for (std::string& n : keeper.TakeNotices()) notices.push_back(std::move(n));
        return !notices.empty();
    }));
    EXPECT_EQ(notices, std::vector<std::string>{
                           "A second Wine prefix of this machine (" + other +
                           ") runs VirtualDub on the shared job list \"" + list +
                           "\", but under Wine only the instances of one wineserver (one machine, one user, one "
                           "prefix) exclude each other: jobs may be lost or run twice and the list torn. Run every "
                           "instance of this list in one prefix"});
    WriteFileAtomic(list, List({2, 2}));
    WriteFileAtomic(vd.release, "");
    ASSERT_TRUE(samePrefix.Wait(60000) && secondPrefix.Wait(60000));
    ASSERT_TRUE(Eventually([&] { return keeper.Ended(); }));
    EXPECT_TRUE(keeper.TakeNotices().empty());
}

#endif
