#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "settings/formstorage.h"
#include "settings/locator.h"
#include "settings/regfile.h"
#include "support/outcome.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ErrorOf;
using ost::test::ReadAll;
using ost::test::TempDir;
using Lines = std::vector<std::string>;

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\r\n";

}  // namespace

TEST(Store, KeepsTypesCaseAndOrderAndWritesEveryChange) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    {
        RegFileStore store(path);
        store.SetString("Software\\App\\Sect", "Zeta", "z");
        store.SetString("software\\APP\\sect", "Alpha", "a \"quoted\" \\ text");
        store.SetString("Software\\App\\Sect", "zeta", "z2");
        store.CreateKey("Software\\Other");
    }
    EXPECT_EQ(ReadAll(path), kHead +
                                 "\r\n[HKEY_CURRENT_USER\\Software\\App\\Sect]\r\n"
                                 "\"Zeta\"=\"z2\"\r\n"
                                 "\"Alpha\"=\"a \\\"quoted\\\" \\\\ text\"\r\n"
                                 "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
    RegFileStore again(path);
    EXPECT_EQ(again.ValueNames("SOFTWARE\\app\\Sect"), (Lines{"Zeta", "Alpha"}));
    EXPECT_EQ(ReadString(again, "Software\\App\\Sect", "alpha"), "a \"quoted\" \\ text");
    EXPECT_TRUE(again.KeyExists("Software"));
    EXPECT_FALSE(again.KeyExists("Software\\Ap"));
    again.DeleteKey("Software\\App");
    EXPECT_FALSE(again.KeyExists("Software\\App\\Sect"));
    EXPECT_EQ(ReadAll(path), kHead + "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
}

TEST(Store, ReadsValueTypesByTheRegistryRules) {
    TempDir dir;
    // An export as a Windows registry editor writes it: UTF-16 with a byte-order mark.
    std::string text = kHead +
                       "\r\n[HKEY_CURRENT_USER\\K]\r\n"
                       "\"sz\"=\"plain\"\r\n"
                       "\"expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
                       "\"dword\"=dword:0000000a\r\n"
                       "\"emptybin\"=hex:\r\n"
                       "\"bin\"=hex:01,02,\\\r\n  03\r\n"
                       "\"zero\"=hex(1):61,00,00,00,62,00,00,00\r\n"
                       "@=\"default\"\r\n"
                       "\"\xC3\xA9t\xC3\xA9\"=\"\xE2\x82\xAC\"\r\n";
    std::string bytes = "\xFF\xFE" + Utf8ToUtf16Le(text);
    std::string path = dir.Write("export.reg", bytes);
    RegFileStore store(path);
    EXPECT_EQ(store.TakeNotice(), "");
    struct Case {
        const char* name;
        std::string read;
    };
    const Case cases[] = {
        {"sz", "plain"},
        {"expand", "%PATH%"},
        {"dword", "!Invalid data type for 'dword'"},
        {"emptybin", ""},
        {"bin", "!Invalid data type for 'bin'"},
        {"zero", "a"},
        {"", "default"},
        {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            got = ReadString(store, "K", c.name);
        } catch (const Error& e) {
            got = std::string("!") + e.what();
        }
        EXPECT_EQ(got, c.read) << c.name;
    }
    EXPECT_EQ(store.GetValue("K", "bin")->data, std::string("\x01\x02\x03"));
    // Written back in UTF-8, types kept.
    store.SetString("K", "sz", "changed");
    RegFileStore reread(path);
    EXPECT_EQ(reread.GetValue("K", "expand")->type, kRegExpandSz);
    EXPECT_EQ(reread.GetValue("K", "dword")->data, std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(ReadString(reread, "K", "sz"), "changed");
    EXPECT_NE(ReadAll(path).find("\"expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"), std::string::npos);
}

TEST(Store, LineBreaksInATextStayInsideTheirValue) {
    TempDir dir;
    RegFileStore store(dir / "user.reg");
    store.SetString("K", "row", "two\nlines");
    store.SetString("K", "after", "x");
    RegFileStore again(dir / "user.reg");
    EXPECT_EQ(ReadString(again, "K", "row"), "two\nlines");
    EXPECT_EQ(again.ValueNames("K"), (Lines{"row", "after"}));
}

TEST(Store, AFileThatCannotBeParsedIsKeptAside) {
    TempDir dir;
    const std::string path = dir.Write("user.reg", "this is not a registry export\n");
    dir.Write("user.reg.unreadable", "an older one");
    RegFileStore store(path);
    const std::string aside = path + ".unreadable-2";
    EXPECT_EQ(store.TakeNotice(), "The settings file \"" + path + "\" could not be read. It was kept as \"" + aside +
                                      "\", and the settings start afresh");
    EXPECT_EQ(store.TakeNotice(), "");
    EXPECT_EQ(ReadAll(aside), "this is not a registry export\n");
    EXPECT_EQ(ReadAll(path + ".unreadable"), "an older one");
    store.SetString("K", "v", "1");
    EXPECT_EQ(ReadAll(path), kHead + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n\r\n");
}

TEST(Store, FailedWritesReportAndChangeNothing) {
    TempDir dir;
    const std::string path = dir.Mkdir("user.reg");  // a folder where the file should be
    RegFileStore store(path);
    EXPECT_EQ(ErrorOf([&] { store.CreateKey("Software\\ostrevin"); }), "Failed to create key Software\\ostrevin");
    EXPECT_EQ(ErrorOf([&] { store.SetString("Software\\ostrevin", "Count", "1"); }),
              "Failed to create key Software\\ostrevin");
    EXPECT_FALSE(store.KeyExists("Software"));
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

namespace {

struct FakeHost : IFormHost {
    TWindowPlacement placement{0, 1, -1, -1, -1, -1, 186, 113, 186 + 944, 113 + 469};
    bool appMinimized = false, minimizePosted = false;
    TWindowState state = TWindowState::Normal;
    int ppi = 96;
    std::pair<int, int> screen{1280, 1024};
    Lines items{"c:\\programmi\\virtualdub\\virtualdub.vcf"};
    std::string jobs = "c:\\program files\\virtualdub\\virtualdub.jobs";
    std::string vdub = "c:\\program files\\virtualdub\\virtualdub.exe";
    bool rectSet = false;

    TWindowPlacement GetPlacement() const override { return placement; }
    void SetNormalRect(int l, int t, int r, int b) override {
        placement.left = l, placement.top = t, placement.right = r, placement.bottom = b;
        rectSet = true;
    }
    void SetWindowState(TWindowState s) override { state = s; }
    void PostMinimizeApplication() override { minimizePosted = true; }
    bool ApplicationMinimized() const override { return appMinimized; }
    int PixelsPerInch() const override { return ppi; }
    std::pair<int, int> ScreenSize() const override { return screen; }
    bool GetText(const std::string& p, std::string& t) const override {
        if (p == "virtualdubjobs.Text") return t = jobs, true;
        if (p == "vdubPath.Text") return t = vdub, true;
        return false;
    }
    void SetText(const std::string& p, const std::string& t) override { (p == "vdubPath.Text" ? vdub : jobs) = t; }
    bool GetStrings(const std::string&, Lines& out) const override { return out = items, true; }
    void SetStrings(const std::string&, const Lines& in) override { items = in; }
};

struct StorageTest : testing::Test {
    TempDir dir;
    std::string path = dir / "user.reg";
    std::unique_ptr<RegFileStore> store = std::make_unique<RegFileStore>(path);
    FakeHost host;
    std::unique_ptr<TFormStorage> storage = Make();

    std::unique_ptr<TFormStorage> Make() {
        auto s = std::make_unique<TFormStorage>(*store, host, "/usr/local/bin/ostrevin");
        s->IniSection = "Ostrevin";
        s->UseRegistry = true;
        s->StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
        return s;
    }
    // A new run on the same store file.
    void Restart() {
        store = std::make_unique<RegFileStore>(path);
        host = FakeHost();
        storage = Make();
    }
    void Seed(const std::string& body) {
        std::filesystem::remove(path);
        dir.Write("user.reg", kHead + body);
        Restart();
    }
};

const std::string kSaved = kHead +
                           "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin]\r\n"
                           "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
                           "\"FormVersion\"=\"0\"\r\n"
                           "\"Flags\"=\"0\"\r\n"
                           "\"ShowCmd\"=\"1\"\r\n"
                           "\"PixelsPerInch\"=\"96\"\r\n"
                           "\"MinMaxPos(1280x1024)\"=\"-1,-1,-1,-1\"\r\n"
                           "\"MinMaxPos\"=\"-1,-1,-1,-1\"\r\n"
                           "\"NormPos(1280x1024)\"=\"186,113,1130,582\"\r\n"
                           "\"NormPos\"=\"186,113,1130,582\"\r\n"
                           "\"Visible\"=\"0\"\r\n"
                           "\"virtualdubjobs_Text\"=\"c:\\\\program files\\\\virtualdub\\\\virtualdub.jobs\"\r\n"
                           "\"vdubPath_Text\"=\"c:\\\\program files\\\\virtualdub\\\\virtualdub.exe\"\r\n"
                           "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin.ListBox2_Items]\r\n"
                           "\"Count\"=\"1\"\r\n"
                           "\"Item0\"=\"c:\\\\programmi\\\\virtualdub\\\\virtualdub.vcf\"\r\n"
                           "\r\n";

}  // namespace

TEST_F(StorageTest, FirstRunSavesTheWholeLayout) {
    EXPECT_EQ(storage->ApplicationKey(), "Software\\ostrevin");
    storage->Save(false);  // no restore yet: nothing
    EXPECT_FALSE(std::filesystem::exists(path));
    storage->OnShow();
    EXPECT_EQ(ReadAll(path), kHead + "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin]\r\n\r\n");
    EXPECT_FALSE(host.rectSet);
    storage->OnClose();
    EXPECT_EQ(ReadAll(path), kSaved);
    storage->OnDestroy();  // already saved: nothing more
    EXPECT_EQ(ReadAll(path), kSaved);
}

TEST_F(StorageTest, RoundTripAndAnEmptyListDeletesItsKey) {
    storage->OnShow();
    host.items = {"  spaced row  ", "", "/v/b.vcf"};
    host.jobs = "  /out/virtualdub.jobs\t";
    host.vdub = "   ";
    host.placement = {0, 3, -1, -1, -1, -1, 10, 20, 810, 620};
    storage->OnClose();
    Restart();
    storage->OnShow();
    EXPECT_EQ(host.items, (Lines{"  spaced row  ", "", "/v/b.vcf"}));
    EXPECT_EQ(host.jobs, "/out/virtualdub.jobs");
    EXPECT_EQ(host.vdub, "");
    EXPECT_EQ(host.state, TWindowState::Maximized);
    EXPECT_EQ(host.placement.left, 10);
    EXPECT_EQ(host.placement.bottom, 620);

    host.items.clear();
    storage->OnClose();
    EXPECT_EQ(ReadAll(path).find("ListBox2_Items"), std::string::npos);
    Restart();
    storage->OnShow();
    EXPECT_EQ(host.items, (Lines{"c:\\programmi\\virtualdub\\virtualdub.vcf"}));
}

TEST_F(StorageTest, RestoreCases) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n";
    const std::string list = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin.ListBox2_Items]\r\n";
    const Lines initial{"c:\\programmi\\virtualdub\\virtualdub.vcf"};
    struct Case {
        const char* name;
        std::string body;
        Lines items;
        std::string error;  // "" when the restore completes
        std::string jobs = "c:\\program files\\virtualdub\\virtualdub.jobs";
    };
    const std::vector<Case> cases = {
        {"nothing stored", "", initial, ""},
        {"version below 0",
         key + "\"FormVersion\"=\"-1\"\r\n\"virtualdubjobs_Text\"=\"x\"\r\n" + list +
             "\"Count\"=\"1\"\r\n\"Item0\"=\"y\"\r\n",
         initial, ""},
        {"placement value of another type", key + "\"ShowCmd\"=dword:00000003\r\n\"virtualdubjobs_Text\"=\"x\"\r\n",
         initial, "Invalid data type for 'ShowCmd'"},
        {"count 0", list + "\"Count\"=\"0\"\r\n\"Item0\"=\"y\"\r\n", initial, ""},
        {"negative count", list + "\"Count\"=\"-2\"\r\n\"Item0\"=\"y\"\r\n", initial, ""},
        {"count not a number", list + "\"Count\"=\"two\"\r\n\"Item0\"=\"y\"\r\n", initial, ""},
        // Believed only up to the last item there is: a cut save brings back no empty rows.
        {"count above the items, trimmed", list + "\"Count\"=\" 3 \"\r\n\"Item1\"=\" y \"\r\n", {"", " y "}, ""},
        {"count beyond memory", list + "\"Count\"=\"2147483647\"\r\n\"Item0\"=\"a\"\r\n\"item2\"=\"c\"\r\n",
         {"a", "", "c"}, ""},
        {"item of another type", list + "\"Count\"=\"2\"\r\n\"Item0\"=\"a\"\r\n\"Item1\"=dword:00000001\r\n", initial,
         ""},
        {"path of another type", key + "\"virtualdubjobs_Text\"=hex:41\r\n\"vdubPath_Text\"=\" v \"\r\n", initial, ""},
        {"trimmed path", key + "\"virtualdubjobs_Text\"=\"\t j \"\r\n", initial, "", "j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(c.body);
        EXPECT_EQ(ErrorOf([&] { storage->OnShow(); }), c.error.empty() ? "no error" : c.error);
        EXPECT_EQ(host.items, c.items);
        EXPECT_EQ(storage->RestoreCompleted(), c.error.empty());
        if (c.error.empty()) {
            EXPECT_EQ(host.jobs, c.jobs);
        } else {
            // Nothing restored, and nothing saved at close or destruction in this run.
            EXPECT_EQ(host.jobs, "c:\\program files\\virtualdub\\virtualdub.jobs");
            const std::string before = ReadAll(path);
            storage->OnClose();
            storage->OnDestroy();
            EXPECT_EQ(ReadAll(path), before);
        }
    }
    Seed(key + "\"vdubPath_Text\"=hex:41\r\n\"virtualdubjobs_Text\"=\" v \"\r\n");
    storage->OnShow();
    EXPECT_EQ(host.jobs, "v");
    EXPECT_EQ(host.vdub, "c:\\program files\\virtualdub\\virtualdub.exe");
}

TEST_F(StorageTest, PlacementFollowsScreenSizeAndPixelsPerInch) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n";
    struct Case {
        const char* name;
        std::string values;
        int ppi;
        bool moved;
        int left;
        TWindowState state;
        bool minimized;
    };
    const Case cases[] = {
        {"own screen size first", "\"NormPos(1280x1024)\"=\"5,6,505,406\"\r\n\"NormPos\"=\"7,8,507,408\"\r\n", 96, true,
         5, TWindowState::Normal, false},
        {"plain fallback", "\"NormPos(800x600)\"=\"5,6,505,406\"\r\n\"NormPos\"=\"7 8 507 408\"\r\n", 96, true, 7,
         TWindowState::Normal, false},
        {"other pixels per inch", "\"NormPos\"=\"7,8,507,408\"\r\n\"PixelsPerInch\"=\"120\"\r\n\"ShowCmd\"=\"3\"\r\n",
         96, false, 186, TWindowState::Maximized, false},
        {"right not past left", "\"NormPos\"=\"7,8,7,408\"\r\n", 96, false, 186, TWindowState::Normal, false},
        {"minimised", "\"NormPos\"=\"7,8,507,408\"\r\n\"ShowCmd\"=\"2\"\r\n", 96, true, 7, TWindowState::Normal, true},
        {"minmax alone", "\"MinMaxPos\"=\"-1,-1,-1,-1\"\r\n", 96, true, 186, TWindowState::Normal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(key + c.values);
        host.ppi = c.ppi;
        storage->OnShow();
        EXPECT_EQ(host.rectSet, c.moved);
        EXPECT_EQ(host.placement.left, c.left);
        EXPECT_EQ(host.state, c.state);
        EXPECT_EQ(host.minimizePosted, c.minimized);
    }
    // Saving while minimised records show command 2.
    Seed("");
    storage->OnShow();
    host.appMinimized = true;
    storage->OnClose();
    EXPECT_NE(ReadAll(path).find("\"ShowCmd\"=\"2\""), std::string::npos);
}

TEST_F(StorageTest, SaveFailuresReportAndKeepWhatIsOnDisk) {
    storage->OnShow();
    storage->OnClose();
    const std::string good = ReadAll(path);
    Restart();
    storage->OnShow();
    host.jobs = "/changed";
    // The store's own name turns into a folder: no new file can take its place.
    std::filesystem::rename(path, path + ".kept");
    std::filesystem::create_directories(path);
    // Unchanged values need no write; the first changed one fails, and the window goes on closing.
    EXPECT_EQ(ErrorOf([&] { storage->OnClose(); }), "Failed to set data for 'virtualdubjobs_Text'");
    EXPECT_FALSE(storage->Saved());
    EXPECT_EQ(ErrorOf([&] { storage->OnDestroy(); }), "Failed to set data for 'Visible'");
    std::filesystem::remove(path);
    std::filesystem::rename(path + ".kept", path);
    EXPECT_EQ(ReadAll(path), good);
}

TEST(ProgramKey, NameWithoutFolderAndLastExtension) {
    EXPECT_EQ(ProgramKeyName("C:\\Programs\\Ostrevin.v2.exe"), "Ostrevin.v2");
    EXPECT_EQ(ProgramKeyName("/usr/bin/ostrevin"), "ostrevin");
    EXPECT_EQ(StrToIntDef(" 12", 0), 12);
    EXPECT_EQ(StrToIntDef("-3", 0), -3);
    EXPECT_EQ(StrToIntDef("3x", 7), 7);
    EXPECT_EQ(StrToIntDef("", 7), 7);
}

TEST(Locator, Cases) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::string result;  // "program|jobs", "none" or "!error"
    };
    const Case cases[] = {
        {"plain", key + "\"c:\\\\program files\\\\virtualdub\\\\virtualdub.exe\"=\"VirtualDub\"\r\n",
         "c:\\program files\\virtualdub\\virtualdub.exe|c:\\program files\\virtualdub\\virtualdub.jobs"},
        {"first match wins", key + "\"c:\\\\a\\\\vd.exe\"=\"VirtualDub\"\r\n\"c:\\\\b\\\\vd.exe\"=\"VirtualDub\"\r\n",
         "c:\\a\\vd.exe|c:\\a\\vd.jobs"},
        {"case and trailing characters", key + "\"c:\\\\a.exe\"=\"virtualdub\"\r\n\"c:\\\\b.exe\"=\"VirtualDub \"\r\n",
         "none"},
        {"no dot, or a dot only in a folder", key + "\"c:\\\\v.d\\\\vdub\"=\"VirtualDub\"\r\n",
         "c:\\v.d\\vdub|c:\\v.d\\vdub.jobs"},
        {"expandable string",
         key + "\"c:\\\\x\\\\vd.exe\"=hex(2):56,00,69,00,72,00,74,00,75,00,61,00,6c,00,44,00,75,"
               "00,62,00,00,00\r\n",
         "c:\\x\\vd.exe|c:\\x\\vd.jobs"},
        {"empty values of other types passed over",
         key + "\"a\"=hex:\r\n\"b\"=\"\"\r\n\"c:\\\\vd.exe\"=\"VirtualDub\"\r\n", "c:\\vd.exe|c:\\vd.jobs"},
        {"another type before the match", key + "\"a\"=dword:00000001\r\n\"c:\\\\vd.exe\"=\"VirtualDub\"\r\n",
         "!Invalid data type for 'a'"},
        {"missing key", "\r\n[HKEY_CURRENT_USER\\Software]\r\n", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RegFileStore store(dir.Write("user.reg", kHead + c.body));
        std::string got;
        try {
            auto found = FindVirtualDub(store);
            got = found ? found->programPath + "|" + found->jobsPath : "none";
        } catch (const Error& e) {
            got = std::string("!") + e.what();
        }
        EXPECT_EQ(got, c.result);
    }
}
