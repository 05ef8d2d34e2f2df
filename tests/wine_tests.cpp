// The Wine drive map over a prefix made by the test: links, a tree with mixed-case folders, and
// a folder no drive covers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "common/textfile.h"
#include "support/guards.h"
#include "support/outcome.h"
#include "support/tempdir.h"
#include "wine/prefix.h"

using namespace ost;
using ost::test::ErrorOf;
using ost::test::TempDir;

namespace {

struct PrefixFixture : testing::Test {
    TempDir dir;
    std::string prefix = dir.Mkdir("prefix");
    std::string media = dir.Mkdir("media");
    void SetUp() override {
        dir.Mkdir("prefix/dosdevices");
        dir.Mkdir("prefix/drive_c/Program Files/VirtualDub");
        dir.Write("prefix/drive_c/Program Files/VirtualDub/VirtualDub.exe", "MZ");
        dir.Write("prefix/system.reg", "WINE REGISTRY Version 2\n");
        dir.Write("media/clip one.avi", "x");
        dir.Write("media/caf\xC3\xA9.avi", "x");
        Link("../drive_c", "c:");
        Link(media, "d:");
        Link("/", "z:");
        Link("/dev/ttyS0", "com1");
    }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (prefix + "/dosdevices/" + name).c_str()), 0);
    }
    // The Windows spelling of a Unix path under drive Z:.
    std::string OnZ(const std::string& path) {
        std::string out = "Z:";
        for (char c : path) out += c == '/' ? '\\' : c;
        return out;
    }
};

}  // namespace

TEST_F(PrefixFixture, UnixPathsInTheFormWineGivesThem) {
    TWinePrefix wine(prefix);
    struct Case {
        std::string unix, windows;
    };
    const Case cases[] = {
        {prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe", "C:\\Program Files\\VirtualDub\\VirtualDub.exe"},
        {prefix + "/drive_c/Program Files/VirtualDub/not yet.jobs", "C:\\Program Files\\VirtualDub\\not yet.jobs"},
        {media + "/clip one.avi", "D:\\clip one.avi"},  // the deepest drive folder wins over Z:
        {media + "/caf\xC3\xA9.avi", "D:\\caf\xC3\xA9.avi"},
        {media + "/new folder/take [2], final.avi", "D:\\new folder\\take [2], final.avi"},
        {dir / "elsewhere/a b.avi", OnZ(dir / "elsewhere/a b.avi")},
    };
    for (const auto& c : cases) EXPECT_EQ(wine.ToWindows(c.unix), c.windows) << c.unix;

    // Without a drive for "/", a folder no drive covers is spelled as Wine spells it.
    std::filesystem::remove(prefix + "/dosdevices/z:");
    TWinePrefix noZ(prefix);
    std::string unixForm = "\\\\?\\unix";
    for (char c : dir / "elsewhere/a b.avi") unixForm += c == '/' ? '\\' : c;
    EXPECT_EQ(noZ.ToWindows(dir / "elsewhere/a b.avi"), unixForm);
    EXPECT_EQ(noZ.ToUnix(unixForm), dir / "elsewhere/a b.avi");
}

TEST_F(PrefixFixture, WindowsPathsAsTheUnixPathsWineOpens) {
    TWinePrefix wine(prefix);
    const std::string vd = prefix + "/drive_c/Program Files/VirtualDub";
    struct Case {
        std::string windows, unix;
    };
    const Case cases[] = {
        {"c:\\program files\\virtualdub\\virtualdub.jobs", vd + "/virtualdub.jobs"},
        {"C:\\PROGRAM FILES\\VIRTUALDUB\\VIRTUALDUB.EXE", vd + "/VirtualDub.exe"},
        {"c:/Program Files/./VirtualDub/../VirtualDub/VirtualDub.exe", vd + "/VirtualDub.exe"},
        {"d:\\CLIP ONE.AVI", media + "/clip one.avi"},
        {"d:\\CAF\xC3\xA9.avi", media + "/caf\xC3\xA9.avi"},
        {"D:\\new\\deeper\\x.avi", media + "/new/deeper/x.avi"},
        {"z:\\", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(wine.ToUnix(c.windows), c.unix) << c.windows;
    EXPECT_EQ(ErrorOf([&] { wine.ToUnix("q:\\videos\\a.avi"); }),
              "The path \"q:\\videos\\a.avi\" is on drive Q:, which the Wine prefix \"" + prefix + "\" does not map");
    EXPECT_TRUE(IsWindowsFormPath("c:\\x") && IsWindowsFormPath("C:/x"));
    EXPECT_FALSE(IsWindowsFormPath("/c:/x") || IsWindowsFormPath("c:x") || IsWindowsFormPath("cc:\\x"));
    EXPECT_TRUE(IsExePath("c:\\vd\\VirtualDub.EXE"));
    EXPECT_FALSE(IsExePath("/usr/bin/virtualdub") || IsExePath(".exe"));
}

TEST_F(PrefixFixture, ThePrefixOfAVirtualDubPath) {
    const std::string exe = prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe";
    auto found = TWinePrefix::Find(exe, "", "");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Folder(), prefix);
    // A Windows-form path: WINEPREFIX, then ~/.wine.
    const std::string other = dir.Mkdir("other prefix");
    EXPECT_EQ(TWinePrefix::Find("c:\\vd\\VirtualDub.exe", other, dir.path())->Folder(), other);
    dir.Mkdir(".wine");
    EXPECT_EQ(TWinePrefix::Find("c:\\vd\\VirtualDub.exe", "", dir.path())->Folder(), dir / ".wine");
    EXPECT_FALSE(TWinePrefix::Find("c:\\vd\\VirtualDub.exe", "", dir / "nohome").has_value());
    EXPECT_FALSE(TWinePrefix::Find(dir / "media/vd.exe", "", "").has_value());
}

// Linux takes names Windows cannot hold; under Wine VirtualDub could not open such a file, so the
// request stops, naming it, before the list is written.
TEST_F(PrefixFixture, NamesWindowsCannotHoldAreRefusedByName) {
    const TWineSetup setup(prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe", "", "");
    ASSERT_TRUE(setup.WineMode());
    const std::pair<const char*, const char*> cases[] = {
        {"say \"hi\".avi", "the character \""},
        {"a*.avi", "the character *"},
        {"why?.avi", "the character ?"},
        {"<b>.avi", "the character <"},
        {"a|b.avi", "the character |"},
        {"10:30.avi", "the character :"},
        {"clip.", "a name that ends in a dot or a space"},
        {"clip ", "a name that ends in a dot or a space"},
        {"CON.avi", "the name of the device CON"},
        {"com1 .avi", "the name of the device COM1"},
    };
    for (const auto& [name, why] : cases) {
        const std::string path = media + "/" + name;
        EXPECT_EQ(
            ErrorOf([&] { setup.ForJobList(path); }),
            "The file \"" + path + "\" cannot be given to VirtualDub under Wine: a Windows name cannot hold " + why);
    }
    EXPECT_EQ(setup.ForJobList(media + "/clip one.avi"), "D:\\clip one.avi");
    const std::string trailing = dir.Mkdir("media/folder. ");
    EXPECT_NE(ErrorOf([&] { setup.ForJobList(trailing + "/x.avi"); }), "");

    const std::string out = dir.Write("out.jobs", "old\r\n");
    tVCFs passes;
    passes.AddPass(std::make_unique<TPass>());
    EXPECT_THROW(WriteJobList(out, {media + "/clip one.avi", media + "/a*.avi"}, passes, {}, &setup), Error);
    EXPECT_EQ(test::ReadAll(out), "old\r\n");
}

// Every Windows spelling of a path reaches the file Wine would open, or is refused by name; no
// file is ever created under a name that holds a backslash, nor as a device's name.
TEST_F(PrefixFixture, EveryWindowsFormOfAPathOpensItsFileOrIsRefused) {
    const std::string share = dir.Mkdir("share");
    dir.Mkdir("prefix/dosdevices/unc/server");
    Link(share, "unc/server/Share");
    const std::string drive = prefix + "/drive_c";
    const std::string started = dir.Mkdir("started here");
    test::CurrentFolderGuard here(started);
    std::string unixForm = "\\\\?\\unix";
    for (char c : dir / "u.jobs") unixForm += c == '/' ? '\\' : c;

    const TWineSetup setup(drive + "/Program Files/VirtualDub/VirtualDub.exe", "", "");
    ASSERT_TRUE(setup.WineMode());
    const std::string noShare =
        "\" is on the network share \\\\other\\share, which the Wine prefix \"" + prefix + "\" does not map";
    struct Case {
        std::string path, opened, error;
    };
    const Case cases[] = {
        {"\\\\server\\share\\unc.jobs", share + "/unc.jobs", ""},
        {"\\\\SERVER\\SHARE\\sub\\..\\caps.jobs", share + "/caps.jobs", ""},
        {"\\\\?\\UNC\\server\\share\\long.jobs", share + "/long.jobs", ""},
        {"\\\\other\\share\\x.jobs", "", "The path \"\\\\other\\share\\x.jobs" + noShare},
        {"\\\\?\\C:\\long.jobs", drive + "/long.jobs", ""},
        {"\\\\.\\c:\\device form.jobs", drive + "/device form.jobs", ""},
        {unixForm, dir / "u.jobs", ""},
        {"\\\\.\\pipe\\x.jobs", "", "The path \"\\\\.\\pipe\\x.jobs\" names a Windows device, not a file"},
        {"\\\\?\\GLOBALROOT\\x", "", "The path \"\\\\?\\GLOBALROOT\\x\" names a Windows device, not a file"},
        {"c:\\CON", "", "The path \"c:\\CON\" names the Windows device CON, not a file"},
        {"c:\\NUL", "", "The path \"c:\\NUL\" names the Windows device NUL, not a file"},
        {"C:\\COM1", "", "The path \"C:\\COM1\" names the Windows device COM1, not a file"},
        {"c:\\jobs\\aux.jobs", "", "The path \"c:\\jobs\\aux.jobs\" names the Windows device AUX, not a file"},
        {"\\\\?\\c:\\lpt1", "", "The path \"\\\\?\\c:\\lpt1\" names the Windows device LPT1, not a file"},
        {"\\rooted.jobs", "", "The path \"\\rooted.jobs\" is a Windows path without a drive letter"},
        {"jobs\\relative.jobs", "", "The path \"jobs\\relative.jobs\" is a Windows path without a drive letter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (!c.error.empty()) {
            EXPECT_EQ(ErrorOf([&] { setup.Resolve(c.path); }), c.error);
            continue;
        }
        const std::string opened = setup.Resolve(c.path);
        EXPECT_EQ(opened, c.opened);
        WriteFileAtomic(opened, "jobs\r\n");
    }
    // Without a prefix nothing reaches a share, and nothing becomes a stray file either.
    const TWineSetup plain("/usr/bin/virtualdub", "", dir / "no home");
    EXPECT_EQ(ErrorOf([&] { plain.Resolve("\\\\server\\share\\x.jobs"); }),
              "The path \"\\\\server\\share\\x.jobs\" is a network path, and no Wine prefix was found to reach it "
              "(none beside the VirtualDub path, in WINEPREFIX or in ~/.wine)");
    EXPECT_EQ(plain.Resolve("plain name.jobs"), "plain name.jobs");

    std::vector<std::string> written;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() > 5 && name.substr(name.size() - 5) == ".jobs")
            written.push_back(e.path().string());
        EXPECT_EQ(name.find('\\'), std::string::npos) << e.path();
    }
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected{share + "/caps.jobs",        share + "/long.jobs", share + "/unc.jobs",
                                      drive + "/device form.jobs", drive + "/long.jobs", dir / "u.jobs"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(std::filesystem::is_empty(started));
}
