// The Wine drive map over a prefix made by the test: links, a tree with mixed-case folders, and
// a folder no drive covers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/errors.h"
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
