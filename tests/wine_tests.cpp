// The Wine drive map over a prefix made by the test: links, a tree with mixed-case folders, and
// a folder no drive covers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "batch/queuerun.h"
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

// A fresh prefix for each test: gtest builds a new fixture object every time, so a test may remove
// or add drive links without touching the next one. C: is the prefix's own drive_c, D: is the
// media folder beside the prefix, and Z: is the whole file system, so a media file lies under two
// drives at once.
struct PrefixFixture : testing::Test {
    TempDir dir;
    // Members are initialised in the order they are declared, so `dir` has to stay above the two
    // paths made from it.
    std::string prefix = dir.Mkdir("prefix");
    std::string media = dir.Mkdir("media");
    void SetUp() override {
        dir.Mkdir("prefix/dosdevices");
        dir.Mkdir("prefix/drive_c/Program Files/VirtualDub");
        dir.Write("prefix/drive_c/Program Files/VirtualDub/VirtualDub.exe", "MZ");
        dir.Write("prefix/system.reg", "WINE REGISTRY Version 2\n");
        dir.Write("media/clip one.avi", "x");
        dir.Write("media/caf\xC3\xA9.avi", "x");
        // A relative link target counts from the folder that holds the link, so this one leads
        // from prefix/dosdevices to prefix/drive_c.
        Link("../drive_c", "c:");
        Link(media, "d:");
        Link("/", "z:");
        // An entry that is not a drive letter, so that the map meets one among the drives.
        Link("/dev/ttyS0", "com1");
    }
    // The link's folder must exist, but its target need not. A failed ASSERT leaves just this
    // function: the failure is recorded and the caller goes on, so look at the first failure
    // reported.
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (prefix + "/dosdevices/" + name).c_str()), 0);
    }
    // The Windows spelling of a Unix path under drive Z:.
    std::string OnZ(const std::string& path) {
        // The path must be absolute, since its leading slash becomes the backslash after the
        // colon: "/tmp/a b.avi" gives "Z:\tmp\a b.avi".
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
    // Several of these files and folders are not on disk ("not yet.jobs", "new folder",
    // "elsewhere"): a path still to be created has to map as well. "elsewhere" lies outside both
    // drive_c and media, which leaves Z: to cover it.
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
    // A second map, made after the link is gone, so that the test does not depend on when a map
    // reads its links.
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
    // Names found on disk come back in the disk's spelling, whatever case was asked for; names not
    // found stay as given. The first row shows both: "program files" becomes "Program Files",
    // while "virtualdub.jobs", which does not exist, keeps its small letters. The rows also cover
    // "/" as a separator, "." and ".." steps, and a bare drive root.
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
    // The message repeats the path as it was typed but gives the drive letter as a capital.
    EXPECT_EQ(ErrorOf([&] { wine.ToUnix("q:\\videos\\a.avi"); }),
              "The path \"q:\\videos\\a.avi\" is on drive Q:, which the Wine prefix \"" + prefix + "\" does not map");
    EXPECT_TRUE(IsWindowsFormPath("c:\\x") && IsWindowsFormPath("C:/x"));
    // The form needs exactly one letter, a colon and then a slash of either kind, at the very
    // start. "c:x" has no slash after the colon, so it does not count.
    EXPECT_FALSE(IsWindowsFormPath("/c:/x") || IsWindowsFormPath("c:x") || IsWindowsFormPath("cc:\\x"));
    EXPECT_TRUE(IsExePath("c:\\vd\\VirtualDub.EXE"));
    // The ending alone is not enough: ".exe" has no name before it.
    EXPECT_FALSE(IsExePath("/usr/bin/virtualdub") || IsExePath(".exe"));
}

TEST_F(PrefixFixture, ThePrefixOfAVirtualDubPath) {
    const std::string exe = prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe";
    // The other two places are empty here, so the prefix can be found just from the folders above
    // the program.
    auto found = TWinePrefix::Find(exe, "", "");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Folder(), prefix);
    // A Windows-form path: WINEPREFIX, then ~/.wine.
    const std::string other = dir.Mkdir("other prefix");
    // The home folder has no .wine yet; it is made below for the next check. The WINEPREFIX folder
    // is accepted although it is empty.
    EXPECT_EQ(TWinePrefix::Find("c:\\vd\\VirtualDub.exe", other, dir.path())->Folder(), other);
    dir.Mkdir(".wine");
    EXPECT_EQ(TWinePrefix::Find("c:\\vd\\VirtualDub.exe", "", dir.path())->Folder(), dir / ".wine");
    // The home folder named here was never made, so the last place to look fails too and the
    // result is empty. The next check does the same for a Unix path that lies beside the prefix,
    // not inside it.
    EXPECT_FALSE(TWinePrefix::Find("c:\\vd\\VirtualDub.exe", "", dir / "nohome").has_value());
    EXPECT_FALSE(TWinePrefix::Find(dir / "media/vd.exe", "", "").has_value());
}

// Linux takes names Windows cannot hold; under Wine VirtualDub could not open such a file, so the
// request stops, naming it, before the list is written.
TEST_F(PrefixFixture, NamesWindowsCannotHoldAreRefusedByName) {
    // The program's path lies inside the prefix, which is enough to switch Wine mode on with the
    // other two arguments empty.
    const TWineSetup setup(prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe", "", "");
    ASSERT_TRUE(setup.WineMode());
    // Each row is a name and the end of the message it must give. A device name counts with an
    // extension behind it, in any case and with a space before the dot: "com1 .avi" is refused as
    // COM1. In the last row the bad name is a folder's, so the check must cover more than the
    // file's own name.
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
        // Checked as Linux has the names: Wine would open "back\slash.avi" as "back/slash.avi".
        {"back\\slash.avi", "the character \\"},
        {"sub\\dir/x.avi", "the character \\"},
    };
    // None of these files is made, so the refusal has to come from the text of the path alone.
    for (const auto& [name, why] : cases) {
        const std::string path = media + "/" + name;
        EXPECT_EQ(
            ErrorOf([&] { setup.ForJobList(path); }),
            "The file \"" + path + "\" cannot be given to VirtualDub under Wine: a Windows name cannot hold " + why);
    }
    EXPECT_EQ(setup.ForJobList(media + "/clip one.avi"), "D:\\clip one.avi");
    const std::string trailing = dir.Mkdir("media/folder. ");
    // The folder's name ends in a space. Just the fact of a refusal is checked here, not its
    // wording.
    EXPECT_NE(ErrorOf([&] { setup.ForJobList(trailing + "/x.avi"); }), "");
    // A drive's own folder is no name VirtualDub sees.
    Link(dir.Mkdir("we:ird\\drive."), "e:");
    // A new setup, because E: was linked after the first one was made. The drive's folder holds a
    // colon, a backslash and a final dot, yet the path passes: that part is replaced by "E:" and
    // "x y.avi" is what remains to be checked.
    EXPECT_EQ(TWineSetup(prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe", "", "")
                  .ForJobList(dir / "we:ird\\drive./x y.avi"),
              "E:\\x y.avi");

    // The old text shows whether the list was touched. The first source is good and the second is
    // refused, so a writer that checked names as it went along could already have replaced the
    // file.
    const std::string out = dir.Write("out.jobs", "old\r\n");
    tVCFs passes;
    passes.AddPass(std::make_unique<TPass>());
    EXPECT_THROW(WriteJobList(out, {media + "/clip one.avi", media + "/a*.avi"}, passes, {}, &setup), Error);
    EXPECT_EQ(test::ReadAll(out), "old\r\n");
}

// Every Windows spelling of a path reaches the file Wine would open, or is refused by name; no
// file is ever created under a name that holds a backslash, nor as a device's name.
TEST_F(PrefixFixture, EveryWindowsFormOfAPathOpensItsFileOrIsRefused) {
    // The link is named "Share" while the rows below ask for "share" and "SHARE", so server and
    // share names must match without regard to case.
    const std::string share = dir.Mkdir("share");
    dir.Mkdir("prefix/dosdevices/unc/server");
    Link(share, "unc/server/Share");
    const std::string drive = prefix + "/drive_c";
    // An empty folder to run from: a Windows path mistaken for a relative Unix name would leave
    // its file here, and the last check of the test would see it.
    const std::string started = dir.Mkdir("started here");
    test::CurrentFolderGuard here(started);
    std::string unixForm = "\\\\?\\unix";
    for (char c : dir / "u.jobs") unixForm += c == '/' ? '\\' : c;

    const TWineSetup setup(drive + "/Program Files/VirtualDub/VirtualDub.exe", "", "");
    ASSERT_TRUE(setup.WineMode());
    // The common end of a message. It starts with the quote that closes the path, so a row puts
    // its own path in front.
    const std::string noShare =
        "\" is on the network share \\\\other\\share, which the Wine prefix \"" + prefix + "\" does not map";
    // A row fills either `opened` or `error`; a non-empty `error` means the path must be refused.
    struct Case {
        std::string path, opened, error;
    };
    // The "\\?\" and "\\.\" starts are accepted before a drive letter, and "\\?\" also before
    // "UNC" and "unix"; other names behind them are devices. An extension does not hide a device,
    // so "aux.jobs" is refused as AUX. A path with backslashes but no drive is refused too, not
    // taken as a Unix name.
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
        // Really writing the file lets the walk below find where each path led, not just compare
        // strings.
        WriteFileAtomic(opened, "jobs\r\n");
    }
    // Without a prefix nothing reaches a share, and nothing becomes a stray file either.
    const TWineSetup plain("/usr/bin/virtualdub", "", dir / "no home");
    EXPECT_EQ(ErrorOf([&] { plain.Resolve("\\\\server\\share\\x.jobs"); }),
              "The path \"\\\\server\\share\\x.jobs\" is a network path, and no Wine prefix was found to reach it "
              "(none beside the VirtualDub path, in WINEPREFIX or in ~/.wine)");
    // A name without a backslash is an ordinary Unix name and comes back unchanged.
    EXPECT_EQ(plain.Resolve("plain name.jobs"), "plain name.jobs");

    std::vector<std::string> written;
    // This iterator does not follow links to folders unless told to. That matters here: Z: points
    // at "/", and following it would walk the whole file system, while the share's link would list
    // its files twice.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        // The length test comes first because substr throws when its start lies past the end of a
        // short name.
        if (e.is_regular_file() && name.size() > 5 && name.substr(name.size() - 5) == ".jobs")
            written.push_back(e.path().string());
        EXPECT_EQ(name.find('\\'), std::string::npos) << e.path();
    }
    // The order of a folder walk is unspecified, so both lists are sorted before they are
    // compared. Full equality shows that no file is missing and that no extra one was made.
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected{share + "/caps.jobs",        share + "/long.jobs", share + "/unc.jobs",
                                      drive + "/device form.jobs", drive + "/long.jobs", dir / "u.jobs"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(std::filesystem::is_empty(started));
}

// VirtualDub's portable settings file: the preference as VirtualDub reads it from there.
TEST(VirtualDubPreferences, ProfilePathInThePortableSettingsFile) {
    const std::string user = "[User\\Software\\VirtualDub.org\\VirtualDub\\Preferences]\r\n";
    const std::string shared = "[Shared\\Software\\VirtualDub.org\\VirtualDub\\Preferences]\r\n";
    struct Case {
        std::string text;
        bool set;
    };
    // A number other than 0 counts as set, so 0x10 and -1 do. 4294967296 is 2 to the 32nd: cut to
    // 32 bits it would be 0 and read as not set, so it has to stop at the largest int instead. In
    // the key, repeated backslashes count as one and case is ignored, except in the first word:
    // "[User" matches and "[user" does not.
    const Case cases[] = {
        {"", false},
        {"; VirtualDub settings file\r\n" + user + "\"Use profile-local path\" = 1\r\n", true},
        {user + "\"Use profile-local path\" = 0\r\n", false},
        {user + "  \t\"use PROFILE-local path\"\t=\t0x10\n", true},
        {user + "\"Use profile-local path\" = 0x0\n", false},
        {user + "\"Use profile-local path\" = -1\n", true},
        {user + "\"Use profile-local path\" = 4294967296\n", true},  // beyond 32 bits: the largest int
        {user + "\"Use profile-local path\" = \"1\"\n", false},      // a text is no number
        {user + "\"Use profile-local path\" = [01 00 00 00]\n", false},
        {user + "\"Use profile-local path\" = 1\n\"Use profile-local path\" = 0\n", false},  // the last one counts
        {user + "\"Use profile-local path\" = 1\n\"Use profile-local path\" = \"x\"\n", false},
        {shared + "\"Use profile-local path\" = 1\n", true},
        {user + "\"Use profile-local path\" = 0\n" + shared + "\"Use profile-local path\" = 1\n", true},
        {"[User\\\\software\\\\virtualdub.org\\VirtualDub\\\\PREFERENCES]\n\"Use profile-local path\" = 1\n", true},
        {"[user\\Software\\VirtualDub.org\\VirtualDub\\Preferences]\n\"Use profile-local path\" = 1\n", false},
        {"[User\\Software\\VirtualDub.org\\VirtualDub]\n\"Use profile-local path\" = 1\n", false},
        {"[User\\Software\\VirtualDub2\\VirtualDub\\Preferences]\n\"Use profile-local path\" = 1\n", false},
        {user + "\"Use profile-local path\"\n", false},
        {"\"Use profile-local path\" = 1\n", false},  // outside every key
    };
    for (const auto& c : cases) EXPECT_EQ(ProfilePathSetInIni(c.text), c.set) << c.text;
}

// Wine's registry files as Wine writes them: a key per "[...]" line with its time, escaped names
// and texts, dwords in hex.
TEST(VirtualDubPreferences, ValuesOfWinesRegistryFile) {
    // Two layers of escapes meet here: four backslashes in this source are two in the file and one
    // in the name. "\xe9" in the file is U+00E9, expected below as the UTF-8 bytes C3 A9. The pair
    // d83c, df0e is one character in UTF-16, U+1F30E, expected as F0 9F 8C 8E; decoding each half
    // by itself would give broken text.
    const std::string reg =
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
        "\n#arch=win64\n\n"
        "[Control Panel\\\\International\\\\\\xd83c\\xdf0e] 1797379951\n"
        "#time=1dd8cf228139c60\n"
        "\"Name \\\"quoted\\\"\"=\"caf\\xe9\\t\\x65\"\n"
        "@=\"default\"\n"
        "\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1797379957\n"
        "#time=1dd8cf228139c60\n"
        "\"AppData\"=\"C:\\\\users\\\\Jos\\xe9\\\\AppData\\\\Roaming\"\n"
        "\"Local AppData\"=\"C:\\\\users\\\\Jos\\xe9\\\\AppData\\\\Local\"\n"
        "\n"
        "[Software\\\\VirtualDub.org\\\\VirtualDub\\\\Preferences] 1797380000\n"
        "\"Use profile-local path\"=dword:0000010a\n"
        "\"Expanded\"=str(2):\"%USERPROFILE%\\\\x\"\n"
        "\"Bytes\"=hex:01,00\n";
    struct Case {
        std::string key, name;
        std::optional<TWineRegValue> value;
    };
    // The dword 0000010a is expected as its four bytes, lowest first: 0a 01 00 00. The string
    // needs its length of 4 spelled out, or it would end at the first zero byte. The hex value is
    // found but comes back as type 0 with no data, unlike a missing value, which gives nullopt. An
    // empty name asks for the "@" line, and a parent of a listed key does not match.
    const Case cases[] = {
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Local AppData",
         TWineRegValue{1, "C:\\users\\Jos\xC3\xA9\\AppData\\Local"}},
        {"software\\microsoft\\windows\\currentversion\\explorer\\shell folders", "local appdata",
         TWineRegValue{1, "C:\\users\\Jos\xC3\xA9\\AppData\\Local"}},
        {"Software\\VirtualDub.org\\VirtualDub\\Preferences", "Use profile-local path",
         TWineRegValue{4, std::string("\x0a\x01\x00\x00", 4)}},
        {"Software\\VirtualDub.org\\VirtualDub\\Preferences", "Expanded", TWineRegValue{2, "%USERPROFILE%\\x"}},
        {"Software\\VirtualDub.org\\VirtualDub\\Preferences", "Bytes", TWineRegValue{0, ""}},
        {"Software\\VirtualDub.org\\VirtualDub\\Preferences", "Missing", std::nullopt},
        {"Software\\VirtualDub.org\\VirtualDub", "Use profile-local path", std::nullopt},
        {"Control Panel\\International\\\xF0\x9F\x8C\x8E", "Name \"quoted\"", TWineRegValue{1, "caf\xC3\xA9\te"}},
        {"Control Panel\\International\\\xF0\x9F\x8C\x8E", "", TWineRegValue{1, "default"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " / " + c.name);
        const auto value = ReadWineRegValue(reg, c.key, c.name);
        EXPECT_EQ(value.has_value(), c.value.has_value());
        // Both sides are tested first, so a value that is unexpectedly missing fails above and is
        // not dereferenced here.
        if (value && c.value) {
            EXPECT_EQ(*value, *c.value);
        }
    }
}

// The list "/r" runs under Wine: beside the program, or in the user's profile folder when
// VirtualDub's preference says so, read from the prefix's registry or from the portable settings
// file that replaces it.
TEST_F(PrefixFixture, TheListVirtualDubRunsFollowsItsProfilePreference) {
    const std::string program = prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe";
    const std::string beside = prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.jobs";
    // The user's folder has an accented letter, which the registry text below writes as "\xe9", so
    // the two must meet after decoding.
    const std::string local = dir.Mkdir("prefix/drive_c/users/Jos\xC3\xA9/AppData/Local");
    dir.Mkdir("prefix/drive_c/users/Jos\xC3\xA9/AppData/Local/VirtualDub.org");  // VirtualDub made it so
    const std::string profile = local + "/VirtualDub.org/VirtualDub/VirtualDub.jobs";
    const std::string folders =
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1797379957\n"
        "\"Local AppData\"=\"C:\\\\users\\\\Jos\\xe9\\\\AppData\\\\Local\"\n\n";
    // Takes the eight hex digits as the registry file writes them, such as "00000001".
    auto preference = [](const char* dword) {
        return std::string("[Software\\\\VirtualDub.org\\\\VirtualDub\\\\Preferences] 1797380000\n") +
               "\"Use profile-local path\"=dword:" + dword + "\n";
    };
    const std::string ini = prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.ini";
    const std::string iniSet =
        "[User\\Software\\VirtualDub.org\\VirtualDub\\Preferences]\r\n\"Use profile-local path\" = 1\r\n";
    struct Case {
        const char* name;
        std::string userReg, ini;  // "-" for no file
        std::string runs;
    };
    // The last row has a settings file that says nothing and a registry that says 1; the list is
    // still the one beside the program, so the two sources are not merged.
    const Case cases[] = {
        {"no user keys", "-", "-", beside},
        {"not set", "WINE REGISTRY Version 2\n\n" + folders, "-", beside},
        {"set to 0", "WINE REGISTRY Version 2\n\n" + folders + preference("00000000"), "-", beside},
        {"set", "WINE REGISTRY Version 2\n\n" + folders + preference("00000001"), "-", profile},
        {"set in the portable settings file", "WINE REGISTRY Version 2\n\n" + folders, iniSet, profile},
        {"the portable settings file replaces the registry",
         "WINE REGISTRY Version 2\n\n" + folders + preference("00000001"), "; nothing set\r\n", beside},
    };
    // One setup serves all rows although the files change between them, so the preference has to
    // be read anew at each call.
    const TWineSetup setup(program, "", "");
    ASSERT_TRUE(setup.WineMode());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the row before must go first, or a row marked "-" would still see them.
        // Removing a file that is not there is no error.
        std::filesystem::remove(prefix + "/user.reg");
        std::filesystem::remove(ini);
        if (c.userReg != "-") dir.Write("prefix/user.reg", c.userReg);
        if (c.ini != "-") dir.Write("prefix/drive_c/Program Files/VirtualDub/VirtualDub.ini", c.ini);
        // Starts as true so that a row whose list is beside the program proves the call sets it to
        // false.
        bool inProfile = true;
        EXPECT_EQ(QueueListPath(setup, program, TQueueCommand{}, &inProfile), c.runs);
        EXPECT_EQ(inProfile, c.runs == profile);
    }

    // "/useprofile" on the command line sets it for that run; "/nouseprofile" undoes the setting.
    std::filesystem::remove(ini);
    dir.Write("prefix/user.reg", "WINE REGISTRY Version 2\n\n" + folders + preference("00000001"));
    TQueueCommand command;
    // The switches are matched without regard to case. With the registry at 1, "/NoUseProfile"
    // alone moves the list beside the program. With both switches given, the list stays in the
    // profile, even though "/nouseprofile" comes last.
    command.arguments = {program, "/NoUseProfile", "/r", "/x"};
    EXPECT_EQ(QueueListPath(setup, program, command), beside);
    command.arguments = {program, "/useprofile", "/nouseprofile", "/r", "/x"};
    EXPECT_EQ(QueueListPath(setup, program, command), profile);
    dir.Write("prefix/user.reg", "WINE REGISTRY Version 2\n\n" + folders);
    command.arguments = {program, "/UseProfile", "/r", "/x"};
    EXPECT_EQ(QueueListPath(setup, program, command), profile);

    // The run check: the list made in the profile folder, named as Windows names it, is the one run.
    dir.Write("prefix/user.reg", "WINE REGISTRY Version 2\n\n" + folders + preference("00000001"));
    // The named path differs in case from the one worked out, but just in folders that exist and
    // so take the disk's spelling. The test does not make the last folder or the file, so
    // "VirtualDub\VirtualDub.jobs" is spelled exactly as expected.
    const TQueueRun run = PrepareQueueRun(
        setup, program, "c:\\users\\jos\xC3\xA9\\appdata\\local\\virtualdub.org\\VirtualDub\\VirtualDub.jobs");
    EXPECT_EQ(run.runs, profile);
    EXPECT_TRUE(run.same) << run.named;
    EXPECT_EQ(run.where, "in the user's profile, as VirtualDub's preference \"Use profile-local path\" says");
    // The list beside the program is named while the preference points to the profile: `same` is
    // false, and `runs` still gives the list that would really run.
    const TQueueRun besideRun = PrepareQueueRun(setup, program, "C:\\Program Files\\VirtualDub\\VirtualDub.jobs");
    EXPECT_FALSE(besideRun.same);
    EXPECT_EQ(besideRun.runs, profile);
}
