/*
 * Checks how settings are kept, from the bytes of the store file up to the form that is restored
 * from it. The Store tests drive RegFileStore directly: parsing, escaping, failed writes,
 * transactions and several stores on one file. The StorageTest fixture puts TFormStorage between
 * such a store and a fake form, where OnShow must restore before OnClose or OnDestroy will save.
 * Tests often open a second store on the same path, so that what they compare was read from disk
 * and not from memory. The remaining tests cover key names, number parsing, the search for the
 * installed program and, on Windows, the real registry.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "settings/formstorage.h"
#include "settings/locator.h"
#include "settings/regfile.h"
#ifdef _WIN32
#include "settings/regstore.h"
#endif
#include "support/outcome.h"
#include "support/systexts.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ErrorOf;
using ost::test::Outcome;
using ost::test::ReadAll;
using ost::test::TempDir;
using Lines = std::vector<std::string>;

namespace {

// Whole-file comparisons below start with this, so it must match what the store writes byte for
// byte: no byte-order mark, and CR LF at the end.
const std::string kHead = "Windows Registry Editor Version 5.00\r\n";

}  // namespace

TEST(Store, KeepsTypesCaseAndOrderAndWritesEveryChange) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    {
        RegFileStore store(path);
        store.SetString("Software\\App\\Sect", "Zeta", "z");
        // The same key in another case: the value must join the existing section, whose first
        // spelling stays.
        store.SetString("software\\APP\\sect", "Alpha", "a \"quoted\" \\ text");
        store.SetString("Software\\App\\Sect", "zeta", "z2");
        store.CreateKey("Software\\Other");
    }
    // "Zeta" keeps its place and spelling but carries the later text "z2". Parent keys that were
    // never created by themselves, such as Software, get no section of their own.
    EXPECT_EQ(ReadAll(path), kHead +
                                 "\r\n[HKEY_CURRENT_USER\\Software\\App\\Sect]\r\n"
                                 "\"Zeta\"=\"z2\"\r\n"
                                 "\"Alpha\"=\"a \\\"quoted\\\" \\\\ text\"\r\n"
                                 "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
    RegFileStore again(path);
    EXPECT_EQ(again.ValueNames("SOFTWARE\\app\\Sect"), (Lines{"Zeta", "Alpha"}));
    EXPECT_EQ(ReadString(again, "Software\\App\\Sect", "alpha"), "a \"quoted\" \\ text");
    // Software exists only as the parent of stored keys. Software\Ap is a mere prefix of
    // Software\App, so a match has to end at a backslash or at the end of the name.
    EXPECT_TRUE(again.KeyExists("Software"));
    EXPECT_FALSE(again.KeyExists("Software\\Ap"));
    // This key has no section of its own either; deleting it takes the keys below it along and
    // leaves its neighbour alone.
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
    // The byte-order mark is put in front by hand, since the text is converted without one.
    std::string bytes = "\xFF\xFE" + Utf8ToUtf16Le(text);
    std::string path = dir.Write("export.reg", bytes);
    RegFileStore store(path);
    EXPECT_EQ(store.TakeNotice(), "");
    struct Case {
        // In the expected text a leading "!" marks the message of an error instead of a value that
        // was read.
        const char* name;
        std::string read;
    };
    // In "expand" the bytes are UTF-16 pairs, 25 00 being "%", and the text comes back without its
    // closing null and with the variable unexpanded. "zero" holds a, null, b, null and is cut at
    // the first null, giving "a". Binary data without bytes reads as empty text, while three bytes
    // are refused. The empty name asks for the default value, written as @ in the file.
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
    for (const auto& c : cases) EXPECT_EQ(Outcome([&] { return ReadString(store, "K", c.name); }), c.read) << c.name;
    // The backslash at the end of the line joins 01,02 and 03 into one value of three bytes.
    EXPECT_EQ(store.GetValue("K", "bin")->data, std::string("\x01\x02\x03"));
    // Written back in UTF-8, types kept.
    store.SetString("K", "sz", "changed");
    // The change rewrote the whole file, so a new store shows whether the untouched values
    // survived it.
    RegFileStore reread(path);
    EXPECT_EQ(reread.GetValue("K", "expand")->type, kRegExpandSz);
    // dword:0000000a is held as its four little-endian bytes. The length is given because the text
    // would otherwise end at the first zero byte.
    EXPECT_EQ(reread.GetValue("K", "dword")->data, std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(ReadString(reread, "K", "sz"), "changed");
    EXPECT_NE(ReadAll(path).find("\"expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"), std::string::npos);
}

TEST(Store, LineBreaksInATextStayInsideTheirValue) {
    TempDir dir;
    RegFileStore store(dir / "user.reg");
    // In a format read line by line, a bare break could cut this value short or spoil the next
    // one; "after" is there to show that the following value is still found.
    store.SetString("K", "row", "two\nlines");
    store.SetString("K", "after", "x");
    RegFileStore again(dir / "user.reg");
    EXPECT_EQ(ReadString(again, "K", "row"), "two\nlines");
    EXPECT_EQ(again.ValueNames("K"), (Lines{"row", "after"}));
}

TEST(Store, AFileThatCannotBeParsedIsKeptAside) {
    TempDir dir;
    const std::string path = dir.Write("user.reg", "this is not a registry export\n");
    // The first name for the copy is taken, so the store has to go on to "-2" instead of
    // overwriting the older copy.
    dir.Write("user.reg.unreadable", "an older one");
    RegFileStore store(path);
    const std::string aside = path + ".unreadable-2";
    EXPECT_EQ(store.TakeNotice(), "The settings file \"" + path + "\" could not be read. It was kept as \"" + aside +
                                      "\", and the settings start afresh");
    // Taking the notice also clears it, so the user is told once.
    EXPECT_EQ(store.TakeNotice(), "");
    EXPECT_EQ(ReadAll(aside), "this is not a registry export\n");
    EXPECT_EQ(ReadAll(path + ".unreadable"), "an older one");
    // With the bad file out of the way the store can write again, and the new file holds nothing
    // but this value.
    store.SetString("K", "v", "1");
    EXPECT_EQ(ReadAll(path), kHead + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n\r\n");
}

TEST(Store, FailedWritesReportAndChangeNothing) {
    TempDir dir;
    const std::string path = dir.Mkdir("user.reg");  // a folder where the file should be
    RegFileStore store(path);
    // Both calls name the key in their message: SetString has to create the missing key first and
    // fails there, before it gets to the value.
    EXPECT_EQ(ErrorOf([&] { store.CreateKey("Software\\ostrevin"); }), "Failed to create key Software\\ostrevin");
    EXPECT_EQ(ErrorOf([&] { store.SetString("Software\\ostrevin", "Count", "1"); }),
              "Failed to create key Software\\ostrevin");
    // The failed change must not linger in memory either, or later reads would show settings that
    // are not on disk.
    EXPECT_FALSE(store.KeyExists("Software"));
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

TEST(Store, OtherWritersAndReadersSeeTheFileAsItIsNow) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    RegFileStore mine(path);
    mine.SetString("Software\\ostrevin", "a", "1");
    // Another process writes while this one runs: its key survives this one's writes, and this
    // one's reads see it.
    RegFileStore other(path);
    other.SetString("Software\\Other", "b", "2");
    // This store last wrote before Software\Other existed. It has to take in the file's present
    // content before writing; saving its older picture would wipe out the other key.
    mine.SetString("Software\\ostrevin", "c", "3");
    RegFileStore check(path);
    EXPECT_EQ(ReadString(check, "Software\\Other", "b"), "2");
    EXPECT_EQ(ReadString(check, "Software\\ostrevin", "c"), "3");
    other.SetString(kMuiCacheKey, "c:\\vd\\VirtualDub.exe", "VirtualDub");
    // Nothing was written through this store since the other one added the key, so the read itself
    // must notice the newer file.
    auto found = FindVirtualDub(mine);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->programPath, "c:\\vd\\VirtualDub.exe");
    // Only the temporary-free file and its lock are left.
    std::vector<std::string> names;
    // The lock file stays between writes and is expected here; a temporary file left over from a
    // write would show up as a third name.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"user.reg", "user.reg.lock"}));
}

TEST(Store, TransactionsWriteOnceOrNotAtAll) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    RegFileStore store(path);
    store.SetString("K", "old", "kept");
    const std::string before = ReadAll(path);
    // A failure inside the transaction (here: the host breaks off halfway) leaves the file whole.
    EXPECT_THROW(store.Transact([&] {
        store.SetString("K", "old", "changed");
        store.SetString("K", "new", "x");
        throw std::bad_alloc();
    }),
                 std::bad_alloc);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(ReadString(store, "K", "old"), "kept");
    EXPECT_FALSE(ValueExists(store, "K", "new"));
    // A transaction that changes nothing in the end writes nothing: the file is the same file.
    const sys::Stamp untouched = sys::StampOf(path);
    store.Transact([&] {
        store.DeleteKey("K");
        store.SetString("K", "old", "kept");
    });
    EXPECT_TRUE(sys::StampOf(path) == untouched);
}

TEST(Store, FilesThatAreNoStoreAreLeftAloneAndSaidOnce) {
    TempDir dir;
#ifdef _WIN32
    // One byte over the limit is the smallest size that must be refused.
    const long long huge = static_cast<long long>(RegFileStore::kMaxBytes) + 1;  // Wine sizes for real
#else
    // This is 107374182400 bytes; the LL suffix keeps the shift from overflowing an int.
    const long long huge = 100LL << 30;
#endif
    const std::string sparse = dir.Sparse("sparse.reg", huge);
    const std::string folder = dir.Mkdir("folder.reg");
    struct Case {
        std::string path, reason;
    };
    std::vector<Case> cases = {
        {sparse, test::SystemText(test::kTooLarge)},
        {folder, "Not a regular file"},
    };
#ifdef _WIN32
    cases.push_back({"NUL", "Not a regular file"});
#else
    const std::string zero = dir / "zero.reg";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    // Opening a pipe without a writer can block, and /dev/zero never comes to an end, so the store
    // must look at the kind of file before it reads.
    cases.push_back({dir.Fifo("pipe.reg"), "Not a regular file"});
    cases.push_back({zero, "Not a regular file"});
    ::alarm(30);  // a read that never ends stops the test instead
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RegFileStore store(c.path);
        // A frozen store differs from one whose bad file was moved aside: it refuses each change,
        // because saving would replace something it never read.
        EXPECT_TRUE(store.Frozen());
        EXPECT_EQ(store.TakeNotice(), "The settings file \"" + c.path + "\" could not be read (" + c.reason +
                                          "). It is left as it is, and the settings will not be saved");
        EXPECT_EQ(store.TakeNotice(), "");
        EXPECT_EQ(ErrorOf([&] { store.SetString("Software\\ostrevin", "v", "1"); }),
                  "Failed to create key Software\\ostrevin");
    }
#ifndef _WIN32
    ::alarm(0);
#endif
    // Checked after the attempts to write: neither the oversized file nor the folder may have been
    // touched.
    EXPECT_EQ(std::filesystem::file_size(sparse), static_cast<std::uintmax_t>(huge));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(Store, AnsiAndBigEndianFilesAreRead) {
    TempDir dir;
    // REGEDIT4 is written in the ANSI code page: "vidéo" with 0xE9, and a euro sign (0x80).
    const std::string ansi = dir.Write("ansi.reg",
                                       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"path\"=\"c:\\\\vid\xe9o \x80\"\r\n"
                                       "\"utf8\"=\"d\xC3\xA9j\xC3\xA0\"\r\n");
    RegFileStore store(ansi);
    EXPECT_EQ(ReadString(store, "K", "path"), "c:\\vid\xC3\xA9o \xE2\x82\xAC");
    EXPECT_EQ(ReadString(store, "K", "utf8"), "d\xC3\xA9j\xC3\xA0");
    // Any change rewrites the file. Reading "path" again shows that the converted text is not
    // converted a second time.
    store.SetString("K", "other", "x");
    RegFileStore again(ansi);
    EXPECT_EQ(ReadString(again, "K", "path"), "c:\\vid\xC3\xA9o \xE2\x82\xAC");

    std::string le = Utf8ToUtf16Le(kHead + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"\xE2\x82\xAC\"\r\n");
    std::string be = "\xFE\xFF";
    // Swaps the bytes of each pair: the euro sign, AC 20 in little-endian order, becomes 20 AC.
    // The test on i + 1 keeps the second index inside the text.
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) (be += le[i + 1]) += le[i];
    RegFileStore big(dir.Write("be.reg", be));
    EXPECT_EQ(big.TakeNotice(), "");
    EXPECT_EQ(ReadString(big, "K", "v"), "\xE2\x82\xAC");
}

namespace {

// Stands in for the form: the getters hand out plain fields that a test may set, and the setters
// record what a restore did. The starting values matter, since kSaved is the layout they produce
// and many cases expect them unchanged.
struct FakeHost : IFormHost {
    // In order: flags, show command, two pairs for the minimised and maximised positions, then
    // left, top, right and bottom. The last two come to 1130 and 582, as kSaved has them.
    TWindowPlacement placement{0, 1, -1, -1, -1, -1, 186, 113, 186 + 944, 113 + 469};
    // The first is set by tests, the second by the storage when it asks for the application to be
    // minimised.
    bool appMinimized = false, minimizePosted = false;
    TWindowState state = TWindowState::Normal;
    int ppi = 96;
    // Becomes part of value names, as in "NormPos(1280x1024)".
    std::pair<int, int> screen{1280, 1024};
    Lines items{"c:\\programmi\\virtualdub\\virtualdub.vcf"};
    std::string jobs = "c:\\program files\\virtualdub\\virtualdub.jobs";
    std::string vdub = "c:\\program files\\virtualdub\\virtualdub.exe";
    // Tells a call with the old coordinates from no call at all, which the coordinates alone could
    // not show.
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
    // A name that is not one of the two texts gets false and leaves t alone; the rows of
    // ListBox2.Items come from GetStrings instead.
    bool GetText(const std::string& p, std::string& t) const override {
        if (p == "virtualdubjobs.Text") return t = jobs, true;
        if (p == "vdubPath.Text") return t = vdub, true;
        return false;
    }
    // Whatever is not vdubPath.Text lands in jobs, so this serves only for the two text properties
    // used here.
    void SetText(const std::string& p, const std::string& t) override { (p == "vdubPath.Text" ? vdub : jobs) = t; }
    // The name is ignored because the form has a single list.
    bool GetStrings(const std::string&, Lines& out) const override { return out = items, true; }
    void SetStrings(const std::string&, const Lines& in) override { items = in; }
};

// The order of the members counts: they are initialised from top to bottom, and Make needs the
// store and the host to be there already. They are destroyed in reverse, so the storage goes
// before the two objects it was given.
struct StorageTest : testing::Test {
    TempDir dir;
    std::string path = dir / "user.reg";
    std::unique_ptr<RegFileStore> store = std::make_unique<RegFileStore>(path);
    FakeHost host;
    std::unique_ptr<TFormStorage> storage = Make();

    std::unique_ptr<TFormStorage> Make() {
        // The program path decides the application key: its last part gives Software\ostrevin.
        // Each test runs with the same path, so a restarted storage finds what the earlier one
        // saved.
        auto s = std::make_unique<TFormStorage>(*store, host, "/usr/local/bin/ostrevin");
        s->IniSection = "Ostrevin";
        s->UseRegistry = true;
        // The dot in a property name turns into an underscore in the store, so vdubPath.Text is
        // kept as vdubPath_Text.
        s->StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
        return s;
    }
    // A new run on the same store file.
    void Restart() {
        // The storage is made last because it is handed the new store. The host is assigned in
        // place, which brings back its starting values without changing its address.
        store = std::make_unique<RegFileStore>(path);
        host = FakeHost();
        storage = Make();
    }
    // Starts a run on a file with the given sections. The host is reset as well, so a test must
    // set its host fields after this call, not before.
    void Seed(const std::string& body) {
        std::filesystem::remove(path);
        dir.Write("user.reg", kHead + body);
        Restart();
    }
};

// The exact file after one run with the host's starting values. Numbers are stored as text,
// positions appear once for the screen size and once without it, and the list has a key of its
// own, named after the section and the property.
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
    // A save without a finished restore could overwrite settings that were never read, so it is
    // dropped silently.
    storage->Save(false);  // no restore yet: nothing
    EXPECT_FALSE(std::filesystem::exists(path));
    storage->OnShow();
    // Showing the form creates the application key and no values. With no stored position the
    // window is not moved.
    EXPECT_EQ(ReadAll(path), kHead + "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin]\r\n\r\n");
    EXPECT_FALSE(host.rectSet);
    storage->OnClose();
    EXPECT_EQ(ReadAll(path), kSaved);
    storage->OnDestroy();  // already saved: nothing more
    EXPECT_EQ(ReadAll(path), kSaved);
}

TEST_F(StorageTest, RoundTripAndAnEmptyListDeletesItsKey) {
    storage->OnShow();
    // Outer spaces and the empty row must survive in the list, while the two paths below are
    // trimmed; a path of blanks becomes empty.
    host.items = {"  spaced row  ", "", "/v/b.vcf"};
    host.jobs = "  /out/virtualdub.jobs\t";
    host.vdub = "   ";
    // Show command 3 is a maximised window. The rectangle beside it is the normal one, and both
    // must come back.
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
    // An empty list leaves no key, so the next run has nothing to restore and the form keeps its
    // own first row. The list does not come back empty.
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
        // Cases that leave this out expect the path the host started with.
        std::string jobs = "c:\\program files\\virtualdub\\virtualdub.jobs";
    };
    // A version below 0 makes the restore finish without applying anything. A wrong type among the
    // placement values stops it with an error before any path is set, whereas a wrong type in an
    // item or a path is passed over. With Count " 3 " and only Item1 present, the rows end at
    // Item1: an empty one and " y ", untrimmed. With the huge count, Item0 and item2 give three
    // rows, the middle one empty. A bad item rejects the whole list, including the good row before
    // it.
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
        {"count beyond memory",
         list + "\"Count\"=\"2147483647\"\r\n\"Item0\"=\"a\"\r\n\"item2\"=\"c\"\r\n",
         {"a", "", "c"},
         ""},
        {"item of another type", list + "\"Count\"=\"2\"\r\n\"Item0\"=\"a\"\r\n\"Item1\"=dword:00000001\r\n", initial,
         ""},
        {"path of another type", key + "\"virtualdubjobs_Text\"=hex:41\r\n\"vdubPath_Text\"=\" v \"\r\n", initial, ""},
        {"trimmed path", key + "\"virtualdubjobs_Text\"=\"\t j \"\r\n", initial, "", "j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(c.body);
        // ErrorOf answers "no error" when nothing was thrown, so one comparison serves both kinds
        // of case.
        EXPECT_EQ(ErrorOf([&] { storage->OnShow(); }), c.error.empty() ? "no error" : c.error);
        EXPECT_EQ(host.items, c.items);
        // Values that were skipped still count as a completed restore; only an error that got out
        // leaves it incomplete and so blocks saving.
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
    // Here the second path has the wrong type: the first is still trimmed and set, and the second
    // keeps its starting value.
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
    // The 800x600 entry does not fit a 1280x1024 screen, so the plain one is used, and its numbers
    // may be parted by spaces. A saved 120 pixels per inch against 96 drops the rectangle but
    // keeps the maximised state. With only MinMaxPos stored, the window is set to the rectangle it
    // already had, hence moved with left still 186. The last rectangle would be 4294967295 wide,
    // more than an int holds, and is refused.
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
        // Has to follow Seed, which puts a new host in place.
        host.ppi = c.ppi;
        storage->OnShow();
        EXPECT_EQ(host.rectSet, c.moved);
        EXPECT_EQ(host.placement.left, c.left);
        EXPECT_EQ(host.state, c.state);
        // A minimised window is restored as Normal, with the minimising posted as a separate
        // request.
        EXPECT_EQ(host.minimizePosted, c.minimized);
    }
    // Saving while minimised records show command 2.
    Seed("");
    storage->OnShow();
    // The placement itself still says 1, so the 2 in the file can only come from the application
    // being minimised.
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
    // The one value that differs from the saved file, so it is the one that needs a write.
    host.jobs = "/changed";
    // The store's own name turns into a folder: no new file can take its place.
    std::filesystem::rename(path, path + ".kept");
    // A folder cannot be replaced by a file, which makes the write fail without any change to
    // access rights.
    std::filesystem::create_directories(path);
    // Unchanged values need no write; the first changed one fails, and the window goes on closing.
    EXPECT_EQ(ErrorOf([&] { storage->OnClose(); }), "Failed to set data for 'virtualdubjobs_Text'");
    EXPECT_FALSE(storage->Saved());
    // As nothing was saved, destruction tries again. It stops earlier this time, at Visible, which
    // stands before the paths in the saved layout.
    EXPECT_EQ(ErrorOf([&] { storage->OnDestroy(); }), "Failed to set data for 'Visible'");
    // Would fail on a folder with content, so it also shows that the failed saves left nothing
    // inside.
    std::filesystem::remove(path);
    std::filesystem::rename(path + ".kept", path);
    EXPECT_EQ(ReadAll(path), good);
}

TEST_F(StorageTest, ADamagedCountLosesNothingElse) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n";
    const std::string list = "\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin.ListBox2_Items]\r\n";
    // The count promises 2147483647 rows but the last item is Item1, so two rows come back. The
    // paths must be restored too, although the list is damaged.
    Seed(list + "\"Count\"=\"2147483647\"\r\n\"Item0\"=\"/v/a.vcf\"\r\n\"Item1\"=\"/v/b.vcf\"\r\n" + key +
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
    // The next save records the real number of rows, so the damage does not outlive one run.
    EXPECT_NE(ReadAll(path).find("\"Count\"=\"2\""), std::string::npos);
}

#ifndef _WIN32
// Saves killed at random moments: the store always parses and holds the old or the new list
// whole, and no more than one temporary file is ever left.
TEST_F(StorageTest, KilledSavesLeaveTheOldOrTheNewSettingsWhole) {
    auto list = [](const std::string& tag) {
        Lines items;
        // Thousands of rows make a save long enough for a kill to land in the middle of it.
        for (int i = 0; i < 5000; ++i) items.push_back("/videos/" + tag + "/pass " + std::to_string(i) + ".vcf");
        return items;
    };
    const Lines lists[2] = {list("old"), list("new")};
    host.items = lists[0];
    // A storage that has not restored does not save, so this has to come before the OnClose that
    // puts the old list on disk.
    storage->OnShow();
    host.items = lists[0];
    storage->OnClose();
    auto saveInChild = [&](const Lines& items) {
        pid_t child = ::fork();
        // The child builds its own store and host, and leaves through _exit, so that neither the
        // test framework nor the fixture's destructors run a second time in it.
        if (child == 0) {
            RegFileStore store(path);
            FakeHost h;
            TFormStorage s(store, h, "/usr/local/bin/ostrevin");
            s.IniSection = "Ostrevin";
            s.StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
            s.OnShow();
            // Set after OnShow, since the restore would replace the rows with those on disk.
            h.items = items;
            s.OnClose();
            ::_exit(0);
        }
        return child;
    };
    // How long one whole save takes here, to spread the kills over it.
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(saveInChild(lists[1]), &status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    // A child that failed early would give far too short a time, and the kills would all come too
    // soon.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The fixed seed repeats the same fractions in each run; the waits themselves still depend on
    // the measured time.
    std::mt19937 random(20261215);
    // The name follows from the path alone, so a later save uses the same one again and leftovers
    // of killed saves do not pile up.
    const std::string tmp = sys::TemporaryFor(path);
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 200; ++round) {
        // Even rounds save the old list and odd rounds the new one, so that both keep being
        // written over each other.
        const Lines& target = lists[round % 2];
        pid_t child = saveInChild(target);
        // Going up to 1.2 times the measured duration puts about one kill in six past the expected
        // end, so finished saves occur too.
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                          std::uniform_real_distribution<double>(0.0, 1.2)(random);
        // The child has not been waited for yet, so its process id stays its own even if it ends
        // during this sleep, and the kill cannot hit another process.
        std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);

        // Opening also has to get past a lock file whose owner was killed. An empty notice then
        // means that the file was parsed and not put aside.
        RegFileStore store(path);
        ASSERT_EQ(store.TakeNotice(), "") << round;
        FakeHost h;
        TFormStorage s(store, h, "/usr/local/bin/ostrevin");
        s.IniSection = "Ostrevin";
        s.StoredProps = {"ListBox2.Items"};
        s.OnShow();
        // A mixture of both lists, or a list cut short, equals neither and fails here.
        ASSERT_TRUE(h.items == lists[0] || h.items == lists[1]) << round << ": " << h.items.size() << " rows";
        (h.items == lists[0] ? oldSeen : newSeen)++;
        int temporaries = 0;
        // rfind with position 0 looks only at the start of the name, and each match adds 1.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            temporaries += e.path().filename().string().rfind(".~ostrevin-", 0) == 0;
        ASSERT_LE(temporaries, 1) << round;
        if (temporaries == 1) {
            ASSERT_TRUE(std::filesystem::exists(tmp));
        }
    }
    // The kills fell both before and after saves ended.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

#endif

TEST(ProgramKey, NameWithoutFolderAndLastExtension) {
    // Only the last extension goes, so ".v2" stays. Both kinds of slash end the folder part,
    // whatever system the test runs on.
    EXPECT_EQ(ProgramKeyName("C:\\Programs\\Ostrevin.v2.exe"), "Ostrevin.v2");
    EXPECT_EQ(ProgramKeyName("/usr/bin/ostrevin"), "ostrevin");
}

TEST(ProgramKey, WholeNumbersAsTheRuntimeReadsThem) {
    struct Case {
        const char* text;
        // No valid case yields 7, so a 7 always means that the text was refused.
        int value;  // with 7 as the default
    };
    // Spaces may lead but not follow. A sign may stand before the hexadecimal prefixes too: "-$10"
    // is -16. A prefix or sign without digits is refused, and so is anything outside 32 bits:
    // 2147483647 is read, one more gives the default. The lowest value is written as a subtraction
    // because 2147483648 does not fit an int.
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
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 7), c.value) << "\"" << c.text << "\"";
}

TEST(Locator, Cases) {
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n";
    // In this newer key the value names carry a suffix after the program path, such as
    // .FriendlyAppName.
    const std::string vista =
        "\r\n[HKEY_CURRENT_USER\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
        "Shell\\MuiCache]\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::string result;  // "program|jobs", "none" or "!error"
    };
    // The value must equal the name exactly, so another case or a trailing space finds nothing.
    // The jobs path swaps the extension for .jobs; a dot in a folder is no extension, so
    // c:\v.d\vdub just gets .jobs added. Empty binary data is passed over, but a number ahead of
    // the match ends the search with an error. In the newer key, .FriendlyAppName is cut off to
    // get the path and .ApplicationCompany is ignored. That key counts only if the older one has
    // no match.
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
        {"the newer key where the old gives nothing",
         key + "\"c:\\\\a.exe\"=\"Other\"\r\n" + vista +
             "\"c:\\\\vd\\\\vd.exe.ApplicationCompany\"=\"VirtualDub\"\r\n"
             "\"c:\\\\vd\\\\VirtualDub.exe.FriendlyAppName\"=\"VirtualDub\"\r\n",
         "c:\\vd\\VirtualDub.exe|c:\\vd\\VirtualDub.jobs"},
        {"the old key first",
         key + "\"c:\\\\old.exe\"=\"VirtualDub\"\r\n" + vista + "\"c:\\\\new.exe.FriendlyAppName\"=\"VirtualDub\"\r\n",
         "c:\\old.exe|c:\\old.jobs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RegFileStore store(dir.Write("user.reg", kHead + c.body));
        // Folds the three possible results, a find, nothing and an error, into one text that can
        // be compared.
        EXPECT_EQ(Outcome([&] {
                      auto found = FindVirtualDub(store);
                      return found ? found->programPath + "|" + found->jobsPath : std::string("none");
                  }),
                  c.result);
    }
}

#ifdef _WIN32
// The registry itself, as Windows (here: Wine) keeps it.
struct RegistryTest : testing::Test {
    // Named after the process, so that runs side by side do not delete each other's test key.
    const std::string root = "Software\\OstrevinTest" + std::to_string(GetCurrentProcessId());
    RegistryStore store;
    // Called after each test, also after one cut short by an ASSERT. The search test relies on it,
    // as it begins by expecting both cache keys to hold no match.
    void TearDown() override {
        store.DeleteKey(root);
        store.DeleteKey(kMuiCacheKey);
        store.DeleteKey(kVistaMuiCacheKey);
    }
};

TEST_F(RegistryTest, KeysValuesAndTypes) {
    const std::string key = root + "\\Sect";
    EXPECT_FALSE(store.KeyExists(key));
    store.SetString(key, "Zeta", "z");
    store.SetString(key, "Alpha", "caf\xC3\xA9 \"quoted\"");
    store.SetString(key, "zeta", "z2");
    EXPECT_TRUE(store.KeyExists(key));
    Lines names = store.ValueNames(key);  // in the registry's own order
    // The registry promises no order for value names, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"Alpha", "Zeta"}));
    EXPECT_EQ(ReadString(store, key, "ZETA"), "z2");
    EXPECT_EQ(ReadString(store, key, "alpha"), "caf\xC3\xA9 \"quoted\"");
    EXPECT_EQ(ReadString(store, key, "missing"), "");
    HKEY k = nullptr;
    const std::wstring wide(key.begin(), key.end());
    // An ASSERT, because the calls below would have no valid key handle if this failed.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_WRITE, &k), ERROR_SUCCESS);
    const DWORD ten = 10;
    RegSetValueExW(k, L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), sizeof ten);
    RegCloseKey(k);
    EXPECT_EQ(ErrorOf([&] { ReadString(store, key, "dword"); }), "Invalid data type for 'dword'");
    // The values sit one level down in Sect, so this also checks that subkeys go along with their
    // parent.
    store.DeleteKey(root);
    EXPECT_FALSE(store.KeyExists(key));
    EXPECT_FALSE(store.KeyExists(root));
}

TEST_F(RegistryTest, SettingsRoundTripThroughTheRegistry) {
    FakeHost host;
    auto make = [&] {
        // The process id in the program name gives this test its own application key, since the
        // storage derives that key from the name.
        auto s = std::make_unique<TFormStorage>(
            store, host, "C:\\Programs\\OstrevinTest" + std::to_string(GetCurrentProcessId()) + ".exe");
        s->IniSection = "Ostrevin";
        s->StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
        return s;
    };
    auto first = make();
    first->OnShow();
    host.items = {"C:\\a.vcf", "", "C:\\b.jobs"};
    host.jobs = "C:\\vd\\VirtualDub.jobs";
    first->OnClose();
    // Wipes the values set by hand, so that the second storage can only show what the first one
    // saved.
    host = FakeHost();
    auto second = make();
    second->OnShow();
    EXPECT_EQ(host.items, (Lines{"C:\\a.vcf", "", "C:\\b.jobs"}));
    EXPECT_EQ(host.jobs, "C:\\vd\\VirtualDub.jobs");
}

TEST_F(RegistryTest, WizReadsBothRecordsOfRunPrograms) {
    EXPECT_FALSE(FindVirtualDub(store).has_value());
    store.SetString(kVistaMuiCacheKey, "C:\\vd\\VirtualDub.exe.FriendlyAppName", "VirtualDub");
    auto found = FindVirtualDub(store);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->programPath, "C:\\vd\\VirtualDub.exe");
    store.SetString(kMuiCacheKey, "C:\\old\\VirtualDub.exe", "VirtualDub");
    // Both keys hold a match by now; the older one is asked first, so its program decides the jobs
    // path.
    EXPECT_EQ(FindVirtualDub(store)->jobsPath, "C:\\old\\VirtualDub.jobs");
}
#endif
