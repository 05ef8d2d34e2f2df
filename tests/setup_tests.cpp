// The decisions the window takes from the core on every system: which store the user has, how
// VirtualDub is started on its queue, and how it spells the program's files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "batch/queuerun.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "settings/store.h"
#include "support/tempdir.h"
#include "wine/prefix.h"

using namespace ost;
using ost::test::TempDir;

TEST(UserStore, TheRegistryOnWindowsAFileElsewhere) {
    TempDir dir;
    auto store = OpenUserStore(dir / "config/Ostrevin");
    store->SetString("Software\\ostrevin-setup-test", "Probe", "value");
    EXPECT_EQ(ReadString(*store, "Software\\ostrevin-setup-test", "Probe"), "value");
    store->DeleteKey("Software\\ostrevin-setup-test");
#ifdef _WIN32
    EXPECT_FALSE(std::filesystem::exists(dir / "config/Ostrevin/user.reg"));
#else
    EXPECT_NE(ReadFileBytes(dir / "config/Ostrevin/user.reg").find("Windows Registry Editor Version 5.00"),
              std::string::npos);
#endif
    EXPECT_FALSE(store->Frozen());
    EXPECT_EQ(store->TakeNotice(), "");
}

TEST(VirtualDubSetup, QueueCommandAndNamesWithoutWine) {
    TempDir dir;
    const std::string program = dir / "VirtualDub.exe";
    const TWineSetup setup(program, dir / "no prefix", dir / "no home");
    EXPECT_FALSE(setup.WineMode());
    TQueueCommand expected;
    expected.program = program;
#ifdef _WIN32
    expected.nativeArguments = "/r /x";
    EXPECT_EQ(setup.Resolve("c:\\videos\\a.avi"), "c:\\videos\\a.avi");  // the same name for both
#else
    expected.arguments = {"/r", "/x"};
    EXPECT_THROW(setup.Resolve("c:\\videos\\a.avi"), Error);  // no prefix to find drive C: in
#endif
    EXPECT_EQ(QueueCommand(setup), expected);
    EXPECT_EQ(setup.ForJobList(dir / "a.avi"), dir / "a.avi");
    EXPECT_EQ(setup.FindVirtualDubFallback(), "");
}

// Without Wine the list "/r" runs is found as VirtualDub finds it: on Windows its portable
// settings file may move it to the user's profile; elsewhere it is beside the program.
TEST(VirtualDubSetup, TheListRunWithoutWine) {
    TempDir dir;
    const std::string program = dir.Write("VirtualDub.exe", "MZ");
    dir.Write("VirtualDub.ini",
              "[User\\Software\\VirtualDub.org\\VirtualDub\\Preferences]\r\n\"Use profile-local path\" = 1\r\n");
    const TWineSetup setup(program, dir / "no prefix", dir / "no home");
    bool profile = false;
    const std::string runs = QueueListPath(setup, program, QueueCommand(setup), &profile);
#ifdef _WIN32
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(profile);
    EXPECT_EQ(runs, std::string(local) + "\\virtualdub.org\\VirtualDub\\VirtualDub.jobs");
#else
    EXPECT_FALSE(profile);
    EXPECT_EQ(runs, dir / "VirtualDub.jobs");
#endif
}
