// What the window keeps between runs: the stored layout, restore, placement, failed and killed saves.

#include "settings_common.h"

namespace {

using ost::test::FakeHost;

// Members are built in declaration order, and Make() already uses store and host, so storage has
// to stay last.
struct StorageTest : testing::Test {
    TempDir dir;
    std::string path = dir / "user.reg";
    std::unique_ptr<RegFileStore> store = std::make_unique<RegFileStore>(path);
    FakeHost host;
    std::unique_ptr<TFormStorage> storage = Make();

    std::unique_ptr<TFormStorage> Make() {
        // The last path of this program name becomes the root key: "/usr/local/bin/ostrevin" gives
        // Software\ostrevin, and IniSection then names the key below it.
        auto s = std::make_unique<TFormStorage>(*store, host, "/usr/local/bin/ostrevin");
        s->IniSection = "Ostrevin";
        s->UseRegistry = true;
        // The dot turns into an underscore in the store. The two texts become values of the
        // section key, such as vdubPath_Text, while the list gets a key of its own,
        // Ostrevin.ListBox2_Items.
        s->StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
        return s;
    }
    // A new run on the same store file.
    void Restart() {
        // The store is read again from disk and the host goes back to its starting values, so
        // whatever a test sees after OnShow came through the file. storage comes last because
        // Make() binds it to the new store.
        store = std::make_unique<RegFileStore>(path);
        host = FakeHost();
        storage = Make();
    }
    // The body needs its own leading line break and key header, because it is joined straight to
    // kHead. The test starts from a fresh host, so changes to host belong after this call.
    void Seed(const std::string& body) {
        std::filesystem::remove(path);
        dir.Write("user.reg", kHead + body);
        Restart();
    }
};

// The exact bytes expected after a first run with an untouched host. Placement is written twice,
// once under the screen size and once plain, and each backslash in a path is doubled in the file
// as well as in this source. Order counts, since the tests compare the whole text.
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

// Follows one run through its calls: a save before any restore does nothing, OnShow creates only
// the program's key, OnClose writes everything, and OnDestroy leaves a finished save alone.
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

// List rows keep their spaces and empty rows survive, but the two paths come back trimmed. A path
// of blanks comes back as empty, not as the built-in default.
TEST_F(StorageTest, RoundTripAndAnEmptyListDeletesItsKey) {
    storage->OnShow();
    host.items = {"  spaced row  ", "", "/v/b.vcf"};
    host.jobs = "  /out/virtualdub.jobs\t";
    host.vdub = "   ";
    // In the stored order: flags, show command, the four MinMaxPos numbers, then the normal
    // rectangle. Show command 3 comes back as Maximized, with 10,20,810,620 kept as the normal
    // rectangle.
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

    // An empty list is stored as no key at all, so the next run can't tell it from a first run and
    // shows the initial row again.
    host.items.clear();
    storage->OnClose();
    EXPECT_EQ(ReadAll(path).find("ListBox2_Items"), std::string::npos);
    Restart();
    storage->OnShow();
    EXPECT_EQ(host.items, (Lines{"c:\\programmi\\virtualdub\\virtualdub.vcf"}));
}

// Each row seeds a store and runs one restore. Bad list or path data falls back to the defaults
// and the restore still completes; a placement value of the wrong type stops it with an error.
TEST_F(StorageTest, RestoreCases) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n";
    const std::string list = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin.ListBox2_Items]\r\n";
    const Lines initial{"c:\\programmi\\virtualdub\\virtualdub.vcf"};
    struct Case {
        const char* name;
        std::string body;
        Lines items;
        std::string error;  // "" when the restore completes
        // Rows that leave this out expect the host's starting path, so only a row where the stored
        // path is used has to name it.
        std::string jobs = "c:\\program files\\virtualdub\\virtualdub.jobs";
    };
    // An item counts if its number is below Count and is written without leading zeros; the case
    // of the name is ignored. Count " 3 " with only Item1 gives the single row " y ", and Count 2
    // with Item1 and Item2 gives just "b". One item of another type drops the whole list, not just
    // that row. A FormVersion of -1 makes the restore ignore everything else stored.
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
        // The items that exist, in the order of their numbers: no empty rows for gaps.
        {"count above the items, trimmed", list + "\"Count\"=\" 3 \"\r\n\"Item1\"=\" y \"\r\n", {" y "}, ""},
        {"count beyond memory, far items",
         list + "\"Count\"=\"2147483647\"\r\n\"Item9999999\"=\"z\"\r\n\"Item0\"=\"a\"\r\n\"item2\"=\"c\"\r\n"
                "\"Item02\"=\"not an item\"\r\n\"Item3\"=\"\"\r\n",
         {"a", "c", "", "z"},
         ""},
        {"items at and above the count", list + "\"Count\"=\"2\"\r\n\"Item1\"=\"b\"\r\n\"Item2\"=\"c\"\r\n", {"b"}, ""},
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
            // A restore that stopped halfway blocks later saves; otherwise closing would replace
            // stored settings that were never loaded with the host's defaults.
            const std::string before = ReadAll(path);
            storage->OnClose();
            storage->OnDestroy();
            EXPECT_EQ(ReadAll(path), before);
        }
    }
    // The mirror of the bad path case above: a wrong type in one path leaves that path at its
    // default and does not keep the other from being restored.
    Seed(key + "\"vdubPath_Text\"=hex:41\r\n\"virtualdubjobs_Text\"=\" v \"\r\n");
    storage->OnShow();
    EXPECT_EQ(host.jobs, "v");
    EXPECT_EQ(host.vdub, "c:\\program files\\virtualdub\\virtualdub.exe");
}

// Checks which stored rectangle wins, when it is refused, and that the show command is applied
// separately from it.
TEST_F(StorageTest, PlacementFollowsScreenSizeAndPixelsPerInch) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n";
    struct Case {
        const char* name;
        std::string values;
        int ppi;
        bool moved;
        // 186 is the host's starting left edge, so it marks rows where the stored rectangle did
        // not change the position.
        int left;
        TWindowState state;
        bool minimized;
    };
    // The host's screen is 1280x1024, so a rectangle saved for 800x600 is passed over for the
    // plain one, whose numbers may be parted by spaces or commas. A store saved at 120 pixels per
    // inch keeps its rectangle unused at 96, yet still maximizes. 7,8,7,408 has no width and is
    // refused. In the last row the width would be 4294967295, more than an int holds.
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
        {"beyond any screen", "\"NormPos\"=\"-2147483648,-2147483648,2147483647,2147483647\"\r\n", 96, false, 186,
         TWindowState::Normal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(key + c.values);
        // Set after Seed, which replaces the host's values.
        host.ppi = c.ppi;
        storage->OnShow();
        EXPECT_EQ(host.rectSet, c.moved);
        EXPECT_EQ(host.placement.left, c.left);
        EXPECT_EQ(host.state, c.state);
        // Show command 2 leaves the window state Normal and asks for the minimizing separately, so
        // both are checked.
        EXPECT_EQ(host.minimizePosted, c.minimized);
    }
    // Saving while minimised records show command 2.
    Seed("");
    storage->OnShow();
    host.appMinimized = true;
    storage->OnClose();
    EXPECT_NE(ReadAll(path).find("\"ShowCmd\"=\"2\""), std::string::npos);
}

// A failed save has to raise an error that names the value, stay marked as unsaved, and leave the
// previous file's bytes as they were.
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
    // Because the save is not marked as done, OnDestroy tries again. This attempt stops at
    // Visible, which comes before the paths in the stored layout.
    EXPECT_FALSE(storage->Saved());
    EXPECT_EQ(ErrorOf([&] { storage->OnDestroy(); }), "Failed to set data for 'Visible'");
    // This removes the folder only because it is empty, and the rename back needs the name to be
    // free.
    std::filesystem::remove(path);
    std::filesystem::rename(path + ".kept", path);
    EXPECT_EQ(ReadAll(path), good);
}

// The restore must depend on the items present, not on Count, and the next save must number them
// afresh.
TEST_F(StorageTest, ADamagedCountLosesNothingElse) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n";
    const std::string list = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin.ListBox2_Items]\r\n";
    // One far item number in a tiny store brings back the items there are, not millions of rows.
    Seed(list + "\"Count\"=\"2147483647\"\r\n\"Item0\"=\"/v/a.vcf\"\r\n\"Item2999999\"=\"/v/b.vcf\"\r\n" + key +
         "\"virtualdubjobs_Text\"=\"/vd/VirtualDub.jobs\"\r\n\"vdubPath_Text\"=\"/vd/VirtualDub.exe\"\r\n");
    EXPECT_EQ(ErrorOf([&] { storage->OnShow(); }), "no error");
    EXPECT_EQ(host.items, (Lines{"/v/a.vcf", "/v/b.vcf"}));
    EXPECT_EQ(host.jobs, "/vd/VirtualDub.jobs");
    EXPECT_EQ(host.vdub, "/vd/VirtualDub.exe");
    storage->OnClose();
    Restart();
    storage->OnShow();
    EXPECT_EQ(host.items, (Lines{"/v/a.vcf", "/v/b.vcf"}));
    EXPECT_EQ(host.vdub, "/vd/VirtualDub.exe");
    // The rows that were Item0 and Item2999999 are now counted as 2, and the size limit below
    // shows that the gap was not filled with empty items.
    EXPECT_NE(ReadAll(path).find("\"Count\"=\"2\""), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(path), 2000u);
}

#ifndef _WIN32
// Saves killed at random moments: the store always parses and holds the old or the new list
// whole, and no more than one temporary file is ever left. With `closed`, the saves run as
// another user in a folder that takes no new file, so every save rewrites the store in place.
void KillSavesAtRandom(StorageTest& t, bool closed) {
    // The tag is in each row, so a list mixed from two saves equals neither, and 5000 rows make a
    // save long enough to be hit midway.
    auto list = [](const std::string& tag) {
        Lines items;
        for (int i = 0; i < 5000; ++i) items.push_back("/videos/" + tag + "/pass " + std::to_string(i) + ".vcf");
        return items;
    };
    const Lines lists[2] = {list("old"), list("new")};
    t.host.items = lists[0];
    t.storage->OnShow();
    // Set again because OnShow may replace the rows, and this save must put exactly the old list
    // on disk.
    t.host.items = lists[0];
    t.storage->OnClose();
    const std::string path = t.path;
    if (closed) {
        ::chmod(t.dir.path().c_str(), 0555);
        ::chmod(path.c_str(), 0666);
        ::chmod((path + ".lock").c_str(), 0666);
    }
    // The child leaves through _exit on these paths, so it never runs the parent's test code or
    // the destructor of its copy of the temporary folder. Exit status 0 means saved, 1 a save that
    // threw, and 3 that the user could not be changed.
    auto saveInChild = [&](const Lines& items) {
        pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            if (closed && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            RegFileStore store(path);
            FakeHost h;
            TFormStorage s(store, h, "/usr/local/bin/ostrevin");
            s.IniSection = "Ostrevin";
            s.StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
            // OnShow has to run before OnClose, as a save without a restore writes nothing, and
            // the new rows are set after it so that the restore can't overwrite them.
            s.OnShow();
            h.items = items;
            try {
                s.OnClose();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        return child;
    };
    // How long one whole save takes here, to spread the kills over it.
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(saveInChild(lists[1]), &status, 0);
    // Covers the fork and the restore as well as the save, since the kill delay below also counts
    // from the fork.
    const auto whole = std::chrono::steady_clock::now() - start;
    // Folder rights are given back before skipping, so that the temporary folder can be cleaned
    // up.
    if (closed && WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        ::chmod(t.dir.path().c_str(), 0755);
        GTEST_SKIP() << "cannot become another user here";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::mt19937 random(20261215);
    const std::string tmp = sys::TemporaryFor(path);
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 200; ++round) {
        // Even rounds write the old list and odd rounds the new one, so the target usually differs
        // from what is on disk and a kill can land between the two.
        const Lines& target = lists[round % 2];
        pid_t child = saveInChild(target);
        // If a whole save took 10 ms, the kills would fall between 0 and 12 ms, so some come after
        // the save has ended.
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                          std::uniform_real_distribution<double>(0.0, 1.2)(random);
        std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);

        // Opened only after waitpid, when no writer is left. An empty notice means the store had
        // nothing to report about the file it read.
        RegFileStore store(path);
        ASSERT_EQ(store.TakeNotice(), "") << round;
        FakeHost h;
        TFormStorage s(store, h, "/usr/local/bin/ostrevin");
        s.IniSection = "Ostrevin";
        s.StoredProps = {"ListBox2.Items"};
        s.OnShow();
        ASSERT_TRUE(h.items == lists[0] || h.items == lists[1]) << round << ": " << h.items.size() << " rows";
        (h.items == lists[0] ? oldSeen : newSeen)++;
        int temporaries = 0;
        // rfind with position 0 matches only at the start of the name, and each match adds 1.
        for (const auto& e : std::filesystem::directory_iterator(t.dir.path()))
            temporaries += e.path().filename().string().rfind(".~ostrevin-", 0) == 0;
        // A folder that takes no new file can hold no temporary. Otherwise one may be left by a
        // kill, and it must bear the fixed name in tmp, so that later saves reuse it rather than
        // pile up more.
        ASSERT_LE(temporaries, closed ? 0 : 1) << round;
        if (temporaries == 1) {
            ASSERT_TRUE(std::filesystem::exists(tmp));
        }
    }
    if (closed) ::chmod(t.dir.path().c_str(), 0755);
    // The kills fell both before and after saves ended.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

TEST_F(StorageTest, KilledSavesLeaveTheOldOrTheNewSettingsWhole) {
    KillSavesAtRandom(*this, false);
}

// Changing the user needs root, so this test is skipped for an ordinary user.
TEST_F(StorageTest, KilledInPlaceSavesLoseNoKey) {
    KillSavesAtRandom(*this, true);
}

#endif

// Both kinds of slash end the folder part, and only the last extension goes, so "Ostrevin.v2.exe"
// keeps its ".v2". Letter case is kept.
TEST(ProgramKey, NameWithoutFolderAndLastExtension) {
    EXPECT_EQ(ProgramKeyName("C:\\Programs\\Ostrevin.v2.exe"), "Ostrevin.v2");
    EXPECT_EQ(ProgramKeyName("/usr/bin/ostrevin"), "ostrevin");
}

// Leading blanks, a sign and a hex prefix of $ or 0x are accepted, so "-$10" is -16. Anything left
// over, even a trailing blank, or a value outside int gives the default.
TEST(ProgramKey, WholeNumbersAsTheRuntimeReadsThem) {
    struct Case {
        const char* text;
        int value;  // with 7 as the default
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    const Case cases[] = {
        {" 12", 12},
        {"-3", -3},
        {"+4", 4},
        {"3x", 7},
        {"", 7},
        {" ", 7},
        {"-", 7},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X10", 16},
        {"-$10", -16},
        {"$", 7},
        {"0x", 7},
        {"12 ", 7},
        {"2147483647", 2147483647},
        {"2147483648", 7},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 7},
        {"99999999999", 7},
        {"1e3", 7},
    };
    // No valid row has the value 7, so a 7 can only be the default.
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 7), c.value) << "\"" << c.text << "\"";
}
