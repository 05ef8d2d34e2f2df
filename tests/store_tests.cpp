// The settings store file: types, case, order, damaged and special files, other writers, transactions.

#include "settings_common.h"

// Keys and value names match whatever their case, but the first spelling and place are kept.
// "Zeta" is set to z, then "zeta" to z2, so the file holds one line, "Zeta"="z2", still ahead of
// "Alpha". The exact text is compared because order and escaping are part of what is promised.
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
    // A second store on the same path proves that the names, order and escapes survive parsing,
    // not just the memory of the store that wrote them.
    RegFileStore again(path);
    EXPECT_EQ(again.ValueNames("SOFTWARE\\app\\Sect"), (Lines{"Zeta", "Alpha"}));
    EXPECT_EQ(ReadString(again, "Software\\App\\Sect", "alpha"), "a \"quoted\" \\ text");
    // "Software" has no section of its own in the file; it exists because keys below it do.
    // "Software\Ap" is merely the start of a key's spelling, so matching has to go by whole path
    // parts.
    EXPECT_TRUE(again.KeyExists("Software"));
    EXPECT_FALSE(again.KeyExists("Software\\Ap"));
    // Deleting a key takes its subkeys along: the values sit in App\Sect, and that section must
    // leave the file too.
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
        // A leading "!" marks an expected error message; without it the text is the value read.
        std::string read;
    };
    // The hex rows are UTF-16LE text. "expand" spells %PATH% and comes back with the variable
    // unexpanded. "zero" holds a, NUL, b, NUL and is read up to the first NUL, giving "a". An
    // empty binary value reads as empty text, while one with bytes is a type error, as a dword is.
    // The empty name asks for the "@" value, and a missing value reads as empty.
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
    // GetValue hands out the raw bytes of a type that ReadString refuses. The third byte stands on
    // a continued line, so this also checks that the two lines were joined.
    EXPECT_EQ(store.GetValue("K", "bin")->data, std::string("\x01\x02\x03"));
    // Written back in UTF-8, types kept.
    store.SetString("K", "sz", "changed");
    RegFileStore reread(path);
    EXPECT_EQ(reread.GetValue("K", "expand")->type, kRegExpandSz);
    // The dword 0000000a is held as four little-endian bytes, 0a 00 00 00. The length is passed
    // because a plain literal would end at its first NUL.
    EXPECT_EQ(reread.GetValue("K", "dword")->data, std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(ReadString(reread, "K", "sz"), "changed");
    // Changing "sz" rewrites the whole file, so an untouched value must come out with its hex(2)
    // type and the same digits, not as quoted text.
    EXPECT_NE(ReadAll(path).find("\"expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"), std::string::npos);
}

// A raw line break between the quotes would split the value over two lines of the file and upset
// the parsing of what follows. "after" is set second to show that the next value is still found
// under its own name.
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
    // The name ".unreadable" is already taken by an older copy, so the next free number is used
    // and the older copy keeps its content.
    const std::string aside = path + ".unreadable-2";
    EXPECT_EQ(store.TakeNotice(), "The settings file \"" + path + "\" could not be read. It was kept as \"" + aside +
                                      "\", and the settings start afresh");
    // TakeNotice hands a message over once; the second call returns empty text, so a caller can
    // show whatever it gets without repeating itself.
    EXPECT_EQ(store.TakeNotice(), "");
    EXPECT_EQ(ReadAll(aside), "this is not a registry export\n");
    EXPECT_EQ(ReadAll(path + ".unreadable"), "an older one");
    // The unreadable file has been moved away, so the first change creates a new file under the
    // original name, holding just that change.
    store.SetString("K", "v", "1");
    EXPECT_EQ(ReadAll(path), kHead + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n\r\n");
}

TEST(Store, FailedWritesReportAndChangeNothing) {
    TempDir dir;
    const std::string path = dir.Mkdir("user.reg");  // a folder where the file should be
    RegFileStore store(path);
    EXPECT_EQ(ErrorOf([&] { store.CreateKey("Software\\ostrevin"); }), "Failed to create key Software\\ostrevin");
    // Setting a value needs its key first, so the failure is reported for the key and the value
    // name "Count" does not appear in the message.
    EXPECT_EQ(ErrorOf([&] { store.SetString("Software\\ostrevin", "Count", "1"); }),
              "Failed to create key Software\\ostrevin");
    // The failed change is taken back in memory as well. Even the parent "Software" must not
    // remain, or reads would show settings that were never saved.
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
    // This store was opened before "Software\Other" was written. Saving its own view alone would
    // drop that key, so a write has to start from the file's present content and add its change to
    // it.
    mine.SetString("Software\\ostrevin", "c", "3");
    RegFileStore check(path);
    EXPECT_EQ(ReadString(check, "Software\\Other", "b"), "2");
    EXPECT_EQ(ReadString(check, "Software\\ostrevin", "c"), "3");
    other.SetString(kMuiCacheKey, "c:\\vd\\VirtualDub.exe", "VirtualDub");
    // The key was written through the other store and this one is not reopened, so the lookup
    // succeeds only if reads notice that the file has changed.
    auto found = FindVirtualDub(mine);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->programPath, "c:\\vd\\VirtualDub.exe");
    // Only the temporary-free file and its lock are left.
    EXPECT_EQ(test::NamesIn(dir.path()), (Lines{"user.reg", "user.reg.lock"}));
}

TEST(Store, TransactionsWriteOnceOrNotAtAll) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    RegFileStore store(path);
    store.SetString("K", "old", "kept");
    const std::string before = ReadAll(path);
    // A failure inside the transaction (here: the host breaks off halfway) leaves the file whole.
    EXPECT_THROW(store.Transact([&] {
        // Inside a transaction the changes are collected rather than written one by one, which is
        // why an exception after two of them can still leave the file's bytes as they were.
        store.SetString("K", "old", "changed");
        store.SetString("K", "new", "x");
        throw std::bad_alloc();
    }),
                 std::bad_alloc);
    EXPECT_EQ(ReadAll(path), before);
    // The store object stays in use after the exception, so its own view must go back too: "old"
    // reads "kept" again and "new" is gone.
    EXPECT_EQ(ReadString(store, "K", "old"), "kept");
    EXPECT_FALSE(ValueExists(store, "K", "new"));
    // A transaction that changes nothing in the end writes nothing: the file is the same file.
    const sys::Stamp untouched = sys::StampOf(path);
    store.Transact([&] {
        // Key K holds just "old", so deleting it and setting "old" again ends in the state the
        // transaction began with. The comparison must be between start and end, not a count of the
        // calls made.
        store.DeleteKey("K");
        store.SetString("K", "old", "kept");
    });
    EXPECT_TRUE(sys::StampOf(path) == untouched);
}

TEST(Store, FilesThatAreNoStoreAreLeftAloneAndSaidOnce) {
    TempDir dir;
#ifdef _WIN32
    const long long huge = static_cast<long long>(RegFileStore::kMaxBytes) + 1;  // Wine sizes for real
#else
    // 100 GiB is far beyond the 64 MiB limit, and as a sparse file it takes up next to no disk
    // space. It must be refused by its size, before its content is read into memory.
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
    // Reading /dev/zero never reaches an end, and opening a pipe for reading can wait forever for
    // a writer. Both must be recognised by file type; the link also shows that the type of its
    // target counts.
    const std::string zero = dir / "zero.reg";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    cases.push_back({dir.Fifo("pipe.reg"), "Not a regular file"});
    cases.push_back({zero, "Not a regular file"});
#endif
    for (const auto& c : cases) {
#ifndef _WIN32
        test::AlarmGuard bounded(30);  // a read that never ends stops the test instead
#endif
        SCOPED_TRACE(c.path);
        RegFileStore store(c.path);
        EXPECT_TRUE(store.Frozen());
        EXPECT_EQ(store.TakeNotice(), "The settings file \"" + c.path + "\" could not be read (" + c.reason +
                                          "). It is left as it is, and the settings will not be saved");
        EXPECT_EQ(store.TakeNotice(), "");
        // A frozen store refuses changes with the same error as a failed write, so callers need no
        // separate case for it.
        EXPECT_EQ(ErrorOf([&] { store.SetString("Software\\ostrevin", "v", "1"); }),
                  "Failed to create key Software\\ostrevin");
    }
    // The refused files must keep their size and content: none is renamed aside, unlike a regular
    // file of the right size that fails to parse.
    EXPECT_EQ(std::filesystem::file_size(sparse), static_cast<std::uintmax_t>(huge));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(Store, AnsiAndBigEndianFilesAreRead) {
    TempDir dir;
    // REGEDIT4 is written in the ANSI code page: "vidéo" with 0xE9, and a euro sign (0x80).
    const std::string ansi = dir.Write("ansi.reg",
                                       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"path\"=\"c:\\\\vid\xe9o \x80\"\r\n"
                                       "\"utf8\"=\"d\xC3\xA9j\xC3\xA0\"\r\n");
    // The encoding is not chosen once for the whole file. The byte E9 followed by "o" is not valid
    // UTF-8, so that text is read in the ANSI code page, while the C3 A9 in the next value is
    // valid UTF-8 and is taken as such.
    RegFileStore store(ansi);
    EXPECT_EQ(ReadString(store, "K", "path"), "c:\\vid\xC3\xA9o \xE2\x82\xAC");
    EXPECT_EQ(ReadString(store, "K", "utf8"), "d\xC3\xA9j\xC3\xA0");
    // Any change writes the file anew, so the converted text must read the same afterwards and not
    // be converted a second time.
    store.SetString("K", "other", "x");
    RegFileStore again(ansi);
    EXPECT_EQ(ReadString(again, "K", "path"), "c:\\vid\xC3\xA9o \xE2\x82\xAC");

    std::string le = Utf8ToUtf16Le(kHead + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"\xE2\x82\xAC\"\r\n");
    std::string be = "\xFE\xFF";
    // Each pair of bytes is swapped: the high byte at i + 1 goes first, then the low byte at i.
    // This turns the little-endian text into big-endian to match the FE FF mark.
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) (be += le[i + 1]) += le[i];
    RegFileStore big(dir.Write("be.reg", be));
    EXPECT_EQ(big.TakeNotice(), "");
    EXPECT_EQ(ReadString(big, "K", "v"), "\xE2\x82\xAC");
}

// A store cut short at any byte is read as far as it is whole: every value whose line ended
// before the cut comes back as it was, nothing else does, and the file is written whole again.
TEST(Store, ACutStoreKeepsEveryValueBeforeTheCut) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    struct Value {
        std::string key, name, text;
    };
    // The values cover the forms a line can take: plain text, escaped quotes and backslashes, and
    // hex. They lie in two keys, so cuts also fall inside a section header.
    const std::vector<Value> values = {
        {"Software\\ostrevin\\Ostrevin", "FormVersion", "0"},
        {"Software\\ostrevin\\Ostrevin", "vdubPath_Text", "c:\\vd\\\"quoted\".exe"},
        {"Software\\ostrevin\\Ostrevin.ListBox2_Items", "Count", "12"},
        {"Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item0", "two\r\nlines"},  // written in hex
        {"Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item1", "/v/last.vcf"},
    };
    {
        RegFileStore store(path);
        store.Transact([&] {
            for (const auto& v : values) store.SetString(v.key, v.name, v.text);
        });
    }
    const std::string whole = ReadAll(path);
    // Where each value's line ends, and whether its text is visibly closed there (a quoted text).
    std::vector<std::pair<std::size_t, bool>> ends;
    for (const auto& v : values) {
        const std::size_t start = whole.find("\"" + v.name + "\"=");
        ASSERT_NE(start, std::string::npos);
        // The name, its two quotes and the equals sign take name.size() + 3 characters, so the
        // character compared is the first of the value: a quote for quoted text, a letter for hex.
        ends.emplace_back(whole.find('\r', start), whole.compare(start + v.name.size() + 3, 1, "\"") == 0);
    }
    const std::string utf16 = "\xFF\xFE" + Utf8ToUtf16Le(whole);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::filesystem::remove(path);
        dir.Write("user.reg", whole.substr(0, cut));
        {
            // This store is opened and never changed. Opening alone has to repair a cut file,
            // which the parse of the file just after this block confirms before a second store
            // reads it.
            RegFileStore store(path);
            const std::string notice = store.TakeNotice();
            EXPECT_TRUE(notice.empty() || notice.find("ended in the middle of a line") != std::string::npos) << notice;
            EXPECT_FALSE(store.Frozen());
        }
        KeyTree again;
        ASSERT_EQ(ReadRegText(ReadAll(path), again), RegTextRead::Whole);
        RegFileStore store(path);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Past the carriage return, a line is known to be complete. With the cut right in
            // front of it, "Count"="12" is still kept because its closing quote is there, but a
            // hex value is dropped, since more digits might have followed. One byte earlier the
            // quote is missing as well, and the text is dropped.
            const bool kept = cut > ends[i].first || (cut == ends[i].first && ends[i].second);
            const auto got = store.GetValue(values[i].key, values[i].name);
            EXPECT_EQ(got.has_value(), kept) << values[i].name;
            if (got && kept) {
                EXPECT_EQ(got->data, values[i].text) << values[i].name;
            }
        }
    }
    // A UTF-16 store cut in the middle of a character.
    const std::size_t half = utf16.find(Utf8ToUtf16Le("\"Item1\"")) + 5;
    std::filesystem::remove(path);
    dir.Write("user.reg", utf16.substr(0, half));
    RegFileStore store(path);
    EXPECT_NE(store.TakeNotice(), "");
    EXPECT_EQ(ReadString(store, values[3].key, "Item0"), "two\r\nlines");
    EXPECT_FALSE(ValueExists(store, values[4].key, "Item1"));
    // Damage inside the file is no cut: the file is kept aside as before.
    std::filesystem::remove(path);
    // Five bytes are taken out: the last three characters of the path's line, closing quote
    // included, and its line break. The text is left open with more sections after it, which
    // cannot come from a file that merely ended early.
    dir.Write("user.reg", whole.substr(0, ends[1].first - 3) + whole.substr(ends[1].first + 2));
    RegFileStore damaged(path);
    EXPECT_NE(damaged.TakeNotice().find("It was kept as"), std::string::npos);
}

TEST(Store, ValuesContinuedOverLinesAreRead) {
    TempDir dir;
    // Continued lines may be indented with spaces or a tab. "after" follows them to show that the
    // reader picks up at the next value and not inside the hex digits.
    std::string body = kHead + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"bin\"=hex:00,01,\\\r\n  02,ff,\\\r\n\t10\r\n";
    body += "\"text\"=hex(1):41,00,\\\r\n  42,00,00,00\r\n\"after\"=\"x\"\r\n";
    RegFileStore store(dir.Write("user.reg", body));
    EXPECT_EQ(store.TakeNotice(), "");
    // The data starts with a NUL byte, so the expected string needs its length of 5; without it
    // the string would be empty.
    EXPECT_EQ(store.GetValue("K", "bin")->data, std::string("\x00\x01\x02\xff\x10", 5));
    EXPECT_EQ(ReadString(store, "K", "text"), "AB");
    EXPECT_EQ(ReadString(store, "K", "after"), "x");
}

// No save writes what the next start would refuse to read; a store of exactly the limit is read.
TEST(Store, TheSizeLimitHoldsOnBothSides) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    RegFileStore store(path);
    store.SetString("K", "small", "1");
    const std::string before = ReadAll(path);
    // The text alone is as long as the limit, so the header, the key and the name push the file
    // over it. The size has to be checked before the file is replaced, and the value is taken back
    // in memory too.
    EXPECT_EQ(ErrorOf([&] { store.SetString("K", "huge", std::string(RegFileStore::kMaxBytes, 'x')); }),
              "The settings were not saved: the settings file \"" + path + "\" would be larger than 64 MiB");
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(ValueExists(store, "K", "huge"));

    std::string bytes;
    const std::string exact = dir.Write("exact.bin", std::string(1000, 'e'));
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and are too large for 999. A
    // result of 0 means success.
    EXPECT_EQ(sys::ReadWhole(exact, bytes, 1000), 0);
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(sys::ReadWhole(exact, bytes, 999), sys::kFileTooLarge);
}

#ifndef _WIN32
// Without its lock nothing is written: a lock that is a folder or a pipe stops the save with a
// message naming it, and the store stays as it was.
TEST(Store, ALockThatCannotBeTakenStopsTheSave) {
    for (const bool folder : {true, false}) {
        TempDir dir;
        const std::string path = dir / "user.reg";
        // The temporary store writes at once and leaves its lock file behind, which is removed
        // below so that a folder or a pipe can take its name.
        RegFileStore(path).SetString("K", "v", "1");
        const std::string before = ReadAll(path);
        const std::string lock = path + ".lock";
        std::filesystem::remove(lock);
        if (folder)
            dir.Mkdir("user.reg.lock");
        else
            dir.Fifo("user.reg.lock");
        test::AlarmGuard bounded(30);
        RegFileStore store(path);
        EXPECT_EQ(ErrorOf([&] { store.SetString("K", "v", "2"); }),
                  "The settings were not saved: their lock file \"" + lock + "\" cannot be used (" +
                      (folder ? test::SystemText(EISDIR) : std::string("Not a regular file")) + ")");
        EXPECT_EQ(ReadAll(path), before);
        // The store must not go on showing the 2 it failed to save. This also sets up the next
        // call: setting 1 again is then no change, so it never needs the lock.
        EXPECT_EQ(ReadString(store, "K", "v"), "1");
        store.SetString("K", "v", "1");  // nothing to write: no failure
        EXPECT_EQ(test::NamesIn(dir.path()), (Lines{"user.reg", "user.reg.lock"}));
    }
}

// A store the user may not write is named as read-only, in one message.
TEST(Store, AReadOnlyStoreSaysSo) {
    TempDir dir;
    const std::string path = dir / "user.reg";
    RegFileStore(path).SetString("K", "v", "1");
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(path.c_str(), 0444);
    ::chmod((path + ".lock").c_str(), 0666);
    // File modes do not stop root: the save runs as nobody in a child process.
    int fds[2];
    // The pipe brings the child's error text back, since an expectation that fails in the child
    // would not count in this process.
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change it. Exit code 3 tells the parent that the switch was refused, as it is when the
        // tests do not run as root.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        RegFileStore store(path);
        // The folder is open to everyone, so putting a new file in place of the old one would be
        // allowed. The refusal has to come from the mode of the store file itself.
        const std::string message = ErrorOf([&] { store.SetString("K", "v", "2"); });
        (void)!::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    // Reading ends once no write end of the pipe is open. The parent therefore closes its own copy
    // beforehand, or this loop would wait forever after the child has gone.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(message, "The settings file \"" + path + "\" is read-only; the settings were not saved");
    EXPECT_EQ(ReadString(RegFileStore(path), "K", "v"), "1");
}
#endif

TEST(Store, HexValuesOfLongDigitRunsAreRefusedWhole) {
    // A byte is at most two digits; longer runs once overflowed the reader.
    struct Case {
        std::string text, read;  // how it read, then the tree written again
    };
    const std::string key = "\r\n[H]\r\n";
    // The same run of digits counts differently by place. On a last line without an ending it is
    // taken for a cut: the line is dropped and key H stays. On a finished line it makes the whole
    // text no store. Three digits are already too many, while 0b,bb is two proper bytes.
    const std::vector<Case> cases = {
        {"REGEDIT4\n[H]\r\"\"=hex:BBBBBBBB", "cut " + kHead + key + "\r\n"},  // a damaged last line
        {kHead + "[H]\r\n\"v\"=hex:BBBBBBBB\r\n", "not a store"},
        {kHead + "[H]\r\n\"v\"=hex:0ffffffffffffffffffffffff\r\n", "not a store"},
        {kHead + "[H]\r\n\"v\"=hex:bbb\r\n", "not a store"},
        {kHead + "[H]\r\n\"v\"=hex(2):bbbbbbbbb,00\r\n", "not a store"},
        {kHead + "[H]\r\n\"v\"=hex:0b,bb\r\n", "whole " + kHead + key + "\"v\"=hex:0b,bb\r\n\r\n"},
    };
    for (const Case& c : cases) {
        KeyTree tree;
        const RegTextRead how = ReadRegText(c.text, tree);
        std::string out;
        WriteRegText(tree, out);
        // The tree is written out for whole and cut texts alone; for a text that is no store,
        // whatever was parsed before the error is ignored.
        EXPECT_EQ(how == RegTextRead::NotRegistry ? "not a store" : (how == RegTextRead::Cut ? "cut " : "whole ") + out,
                  c.read)
            << c.text;
    }
}

// The registry holds a key at most 512 levels below its root, each name at most 255 UTF-16
// units: a file with a deeper or longer key is no export of it, and is kept aside by name.
TEST(Store, KeysTheRegistryCouldNotHoldAreNotAStore) {
    auto levels = [](std::size_t n, const std::string& name = "k") {
        std::string path = "HKEY_CURRENT_USER";
        for (std::size_t i = 0; i < n; ++i) path += "\\" + name;
        return path;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // two units
    std::string accents;                           // two bytes, one unit each
    for (int i = 0; i < 255; ++i) accents += "\xC3\xA9";
    struct Case {
        std::string key;
        bool whole;
    };
    const std::vector<Case> cases = {
        {levels(512), true},
        {levels(513), false},
        {"-" + levels(513), false},
        {levels(512, std::string(255, 'n')), true},
        {levels(1, std::string(256, 'n')), false},
        {levels(1, std::string(253, 'n') + emoji), true},
        {levels(1, std::string(254, 'n') + emoji), false},
        {levels(2, accents), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.substr(0, 80) + " (" + std::to_string(c.key.size()) + " bytes)");
        KeyTree tree;
        const RegTextRead how = ReadRegText(kHead + "\r\n[" + c.key + "]\r\n\"v\"=\"1\"\r\n", tree);
        EXPECT_EQ(how, c.whole ? RegTextRead::Whole : RegTextRead::NotRegistry);
    }
    TempDir dir;
    const std::string text = kHead + "\r\n[" + levels(600) + "]\r\n\"v\"=\"1\"\r\n";
    const std::string path = dir.Write("user.reg", text);
    EXPECT_EQ(ErrorOf([&] { RegFileStore(path, RegFileStore::Access::ReadOnly); }),
              "The settings file \"" + path + "\" could not be read: it is not a settings store");
    RegFileStore store(path);
    EXPECT_EQ(store.TakeNotice(), "The settings file \"" + path + "\" could not be read. It was kept as \"" + path +
                                      ".unreadable\", and the settings start afresh");
    EXPECT_EQ(ReadAll(path + ".unreadable"), text);
}

// Removals take a key with everything below it; a parent left with nothing below it is gone too,
// and a key made again goes to the end under its new spelling.
TEST(Store, RemovedKeysTakeWhatIsBelowThem) {
    struct Case {
        std::string keys, written;  // the keys' lines, then the keys as written again
        Lines below;                // the paths with a key at or below them afterwards, of A, A\B, A\B\C, X
    };
    const std::vector<Case> cases = {
        {"[A\\B\\C]\r\n[-a\\b]\r\n", "", {}},
        {"[A]\r\n[A\\B]\r\n[A\\B\\C]\r\n[-a\\B]\r\n", "[A]", {"A"}},
        {"[A\\B]\r\n[-A\\B]\r\n[a\\b]\r\n", "[a\\b]", {"A", "A\\B"}},
        {"[X]\r\n[A\\B\\C]\r\n[A]\r\n[-a]\r\n[a\\b\\c]\r\n[x\\y]\r\n[-X\\Y]\r\n",
         "[X][a\\b\\c]",
         {"A", "A\\B", "A\\B\\C", "X"}},
        {"[A\\B]\r\n[-A\\B\\C]\r\n[-Q]\r\n", "[A\\B]", {"A", "A\\B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        KeyTree tree;
        ASSERT_EQ(ReadRegText(kHead + c.keys, tree), RegTextRead::Whole);
        std::string written;
        for (const RegKey& k : tree.keys) {
            written += "[" + k.path + "]";
            EXPECT_EQ(FindKey(tree, k.path), &k);
        }
        EXPECT_EQ(written, c.written);
        Lines below;
        for (const char* p : {"A", "A\\B", "A\\B\\C", "X"})
            if (HasKeyAtOrBelow(tree, p)) below.push_back(p);
        EXPECT_EQ(below, c.below);
    }
}

TEST(Store, AReadOnlyStoreRenamesLocksAndRewritesNothing) {
    struct Case {
        std::string bytes, outcome;  // the value read, or the error
    };
    const std::string value = "\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n";
    // The second text is a cut store without key K, so the value reads as empty and no error is
    // raised. The "%" in the first outcome stands for the path, which is known only once the
    // folder exists.
    const std::vector<Case> cases = {
        {"this is not a registry export\n", "!The settings file \"%\" could not be read: it is not a settings store"},
        {"REGEDIT4\n[H]\r\"\"=hex:BBBBBBBB", ""},
        {kHead + value + "\"w\"=\"cut sh", "1"},  // cut: read as far as it is whole, not rewritten
        {kHead + value, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempDir dir;
        const std::string path = dir.Write("mistake.vcf", c.bytes);
        // The store is opened inside the lambda so that an error raised while opening becomes part
        // of the outcome, as one raised by the read does.
        const std::string outcome = Outcome([&] {
            RegFileStore store(path, RegFileStore::Access::ReadOnly);
            // Read-only access makes even an undamaged store frozen, so here the word means that
            // nothing will be saved, not that the file is bad.
            EXPECT_TRUE(store.Frozen());
            return ReadString(store, "K", "v");
        });
        std::string expected = c.outcome;
        if (const std::size_t at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, path);
        EXPECT_EQ(outcome, expected);
        // With the default access the first text would be moved aside and the cut ones repaired on
        // opening. Here the folder must hold the one file, with no lock or copy beside it, and its
        // bytes must be the same.
        EXPECT_EQ(test::NamesIn(dir.path()), Lines{"mistake.vcf"});
        EXPECT_EQ(ReadAll(path), c.bytes);
    }
}

// A portable copy keeps its settings beside itself: when the file is there, or when asked to.
TEST(Store, PortableSettingsBesideTheProgram) {
    ost::test::TempDir with, without;
    with.Write(ost::kPortableSettingsName, "");
    const std::string inWith = with / ost::kPortableSettingsName, inWithout = without / ost::kPortableSettingsName;
    EXPECT_EQ(ost::PortableSettingsFile(with.path(), false), inWith);
    EXPECT_EQ(ost::PortableSettingsFile(with.path(), true), inWith);
    EXPECT_EQ(ost::PortableSettingsFile(without.path(), false), "");
    EXPECT_EQ(ost::PortableSettingsFile(without.path(), true), inWithout);
}
