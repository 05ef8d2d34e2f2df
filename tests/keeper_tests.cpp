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

#endif
