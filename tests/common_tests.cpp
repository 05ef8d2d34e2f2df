/*
 * Checks the shared helpers for paths, command-line arguments, grouped numbers, text files,
 * whole-file writes, file identity, error codes, URI lists and UTF-8. Most tests run a table of
 * inputs against exact results and stream the input into the failure text, so a new case is one
 * more row. The write tests work on real files in a TempDir: they prepare a folder, call
 * WriteFileAtomic, then compare both the bytes and the folder's list of names, which is how a
 * leftover temporary file shows up. Several of them play a second writer, alive or killed, by
 * holding or releasing a lock on a temporary file. Blocks under _WIN32 and its opposite test the
 * same promises through each system's own calls.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "common/fileidentity.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"
#include "common/urilist.h"
#include "support/guards.h"
#include "support/outcome.h"
#include "support/systexts.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::CurrentFolderGuard;
using ost::test::ErrorOf;
#ifndef _WIN32
using ost::test::FileSizeLimitGuard;
#endif
using ost::test::ReadAll;
using ost::test::TempDir;

TEST(Paths, PartsFollowTheLastSeparatorAndDot) {
    struct Case {
        const char* path;
        const char* ext;
        const char* folder;
        const char* name;
    };
    // A dot counts as the start of an extension only after the last separator, so "C:\v.d\movie"
    // has none. A drive colon also ends the folder part: "C:movie.x.avi" splits into "C:" and
    // "movie.x.avi". A final dot alone is the extension ".".
    const Case cases[] = {
        {"C:\\v\\movie.avi", ".avi", "C:\\v\\", "movie.avi"},
        {"C:\\v\\movie", "", "C:\\v\\", "movie"},
        {"C:\\v.d\\movie", "", "C:\\v.d\\", "movie"},
        {"C:movie.x.avi", ".avi", "C:", "movie.x.avi"},
        {"/home/u/clip.part1.avi", ".avi", "/home/u/", "clip.part1.avi"},
        {"/home/u.d/clip", "", "/home/u.d/", "clip"},
        {"noext", "", "", "noext"},
        {"trailing.", ".", "", "trailing."},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
    }
    // With an extension the new one replaces it; without one it is appended, and the dot in the
    // folder "C:\v.d" must not be taken for the place to cut.
    EXPECT_EQ(ChangeFileExt("C:\\v\\movie.avi", ".jobs"), "C:\\v\\movie.jobs");
    EXPECT_EQ(ChangeFileExt("C:\\v.d\\movie", ".jobs"), "C:\\v.d\\movie.jobs");
}

TEST(Paths, NaturalOrderAndMasks) {
    // The same 19 names as in the expected list below, in another order; this is input to the
    // sort, not the order wanted. The twenty nines after "z" exceed what 64 bits hold, so digit
    // runs cannot simply be parsed into an integer.
    const std::vector<std::string> ordered = {"",
                                              "a",
                                              "a0",
                                              "a00",
                                              "a1",
                                              "A01",
                                              "a2",
                                              "a10",
                                              "a010b",
                                              "a10b",
                                              "a 10",
                                              "b",
                                              "Clip 1.avi",
                                              "clip 1.avi",
                                              "clip 02.avi",
                                              "clip 10.avi",
                                              "clip10.avi",
                                              "caf\xC3\xA9",
                                              "z99999999999999999999"};
    std::vector<std::string> sorted = ordered;
    // std::sort needs a strict weak ordering and does not keep ties in their input order, so the
    // result is predictable only if NaturalLess separates every two of these names. "a10" comes
    // after "a2" because 10 is greater than 2, though byte order would put it first.
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return NaturalLess(x, y); });
    // Equal numbers and letters but for case and leading zeros: byte order decides.
    std::vector<std::string> expected = {"",
                                         "a",
                                         "a 10",
                                         "a0",
                                         "a00",
                                         "A01",
                                         "a1",
                                         "a2",
                                         "a10",
                                         "a010b",
                                         "a10b",
                                         "b",
                                         "caf\xC3\xA9",
                                         "Clip 1.avi",
                                         "clip 1.avi",
                                         "clip 02.avi",
                                         "clip 10.avi",
                                         "clip10.avi",
                                         "z99999999999999999999"};
    EXPECT_EQ(sorted, expected);
    // Looks at the neighbours the other way round: no name may be less than the one before it.
    // Writing the bound as i + 1 < size keeps the unsigned arithmetic from wrapping on an empty
    // list.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_FALSE(NaturalLess(expected[i + 1], expected[i]));

    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // Masks are separated by semicolons, blanks around each are dropped and letter case is
    // ignored. A mask must cover the whole name, so "*.avi" refuses "clip.avi.txt", and an empty
    // mask matches nothing.
    const Case cases[] = {
        {"clip.AVI", "*.avi;*.mkv", true},
        {"clip.mkv", " *.avi ; *.mkv ", true},
        {"clip.avi.txt", "*.avi", false},
        {"a.b", "?.?", true},
        {"ab.b", "?.?", false},
        {"x", "", false},
        {"take 1.avi", "take*1*.avi", true},
        {"anything", "*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

// As the C runtime splits a command line: a blank or quote quotes the argument, and backslashes
// count only before a quote.
TEST(CommandLine, EachArgumentStaysOneAsWindowsSplitsIt) {
    // In "C:\with blank\" the last backslash is doubled, or it would escape the closing quote and
    // the argument would run on into the next. Two backslashes before a quote become four, plus
    // one for the quote itself, five in all. The empty argument needs its pair of quotes to exist
    // at all.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"C:\\no\\blank", "C:\\no\\blank"},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\with blank\\", "\"C:\\with blank\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"*\"odd\".avi", "\"*\\\"odd\\\".avi\""},
    };
    for (const auto& [argument, written] : cases) EXPECT_EQ(sys::WindowsArgument(argument), written) << argument;
}

TEST(Numbers, GroupedPatterns) {
    struct Case {
        std::int64_t value;
        const char* sep;
        const char* grouped;      // "#,#"
        const char* groupedZero;  // "#,##0"
    };
    // Zero is where the two patterns differ: "#,#" gives an empty text and "#,##0" gives "0".
    // 5368709120 does not fit in 32 bits. The last separator is one character of three bytes, and
    // its literals are split because a hex escape would otherwise swallow the digits that follow
    // it.
    const Case cases[] = {
        {0, ",", "", "0"},
        {999, ",", "999", "999"},
        {1000, ",", "1,000", "1,000"},
        {1234567, ",", "1,234,567", "1,234,567"},
        {1234567, ".", "1.234.567", "1.234.567"},
        {5368709120LL, ",", "5,368,709,120", "5,368,709,120"},
        {-1234, ",", "-1,234", "-1,234"},
        {1234567, "\xE2\x80\xAF",
         "1\xE2\x80\xAF"
         "234\xE2\x80\xAF"
         "567",
         "1\xE2\x80\xAF"
         "234\xE2\x80\xAF"
         "567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGrouped(c.value, c.sep), c.grouped) << c.value;
        EXPECT_EQ(FormatGroupedZero(c.value, c.sep), c.groupedZero) << c.value;
    }
}

TEST(TextFile, SplitLinesOnEveryKindOfLineEnd) {
    using V = std::vector<std::string>;
    struct Case {
        std::string bytes;
        V lines;
    };
    // CR LF counts as one line end, but LF CR counts as two and leaves an empty line between. A
    // line end at the very end of the text adds no further line. A zero byte ends the text, so
    // "ab\0cd" yields "ab" and nothing after it. Those rows give their length explicitly, since a
    // string built from the bare literal would stop at the zero.
    const Case cases[] = {
        {"a\r\nb\r\n", V{"a", "b"}},
        {"a\rb\r", V{"a", "b"}},
        {"a\nb\n", V{"a", "b"}},
        {"a\nb", V{"a", "b"}},
        {"", V{}},
        {"\r\n", V{""}},
        {"a\n\rb", V{"a", "", "b"}},
        {"a\r\n\r\nb", V{"a", "", "b"}},
        {std::string("ab\0cd\r\nef", 9), V{"ab"}},
        {std::string("\0x", 2), V{}},
    };
    // PrintToString escapes the control characters, so a failure shows which line ends the case
    // held.
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(TextFile, ReadingAFolderOrMissingFileFailsWithTheOpenMessage) {
    TempDir dir;
    std::string folder = dir.Mkdir("sub");
    try {
        ReadLines(folder);
        // Without this the test would pass when ReadLines returned normally, since the message is
        // compared only in the handler.
        FAIL();
    } catch (const FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + folder + "\". " + test::SystemText(test::kFolderOpenedAsFile));
    }
    EXPECT_THROW(ReadLines(dir / "missing"), FileOpenError);
}

using test::NamesIn;

#ifndef _WIN32
TEST(AtomicWrite, ReplacesWholeKeepsModeAndFollowsLinks) {
    TempDir dir;
    // Longer than what replaces it, so that bytes of the old text left after the new end would
    // show.
    std::string out = dir.Write("out.jobs", "old content that is longer than the new one");
    ::chmod(out.c_str(), 0640);
    WriteFileAtomic(out, "new\r\n");
    EXPECT_EQ(ReadAll(out), "new\r\n");
    struct stat st {};
    ::stat(out.c_str(), &st);
    // The mask drops the file type bits of st_mode and keeps the permissions, including setuid,
    // setgid and sticky. A replacement file made with default permissions would not normally have
    // 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    std::string link = dir / "link.jobs";
    // The link's target is relative and is resolved from the link's own folder, not from the
    // current one.
    ASSERT_EQ(::symlink("out.jobs", link.c_str()), 0);
    WriteFileAtomic(link, "through the link\r\n");
    EXPECT_EQ(ReadAll(out), "through the link\r\n");
    struct stat lst {};
    ::lstat(link.c_str(), &lst);
    // lstat looks at the link itself. Renaming a new file over the link's path would leave a
    // regular file here and the old text in out.jobs.
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"link.jobs", "out.jobs"}));
}

#else
TEST(AtomicWrite, ReplacesWholeAndKeepsTheAttributes) {
    TempDir dir;
    std::string out = dir.Write("out.jobs", "old content that is longer than the new one");
    // Widens byte by byte, which is right only while the temporary path is plain ASCII.
    const std::wstring wide(out.begin(), out.end());
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Setting an attribute can report success and still not keep it, so it is read back before the
    // test relies on it.
    if (!(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system keeps no file attributes (Wine without extended attributes)";
    WriteFileAtomic(out, "new\r\n");
    EXPECT_EQ(ReadAll(out), "new\r\n");
    EXPECT_TRUE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"out.jobs"}));
}
#endif

TEST(AtomicWrite, CannotCreateLeavesEverythingAsItWas) {
    TempDir dir;
    std::string folder = dir.Mkdir("a folder");
    struct Case {
        std::string path;
        std::string message;
    };
    // Three ways the target cannot be made: no name at all, a folder that does not exist, and a
    // path that is itself a folder. The last has a message of its own.
    const Case cases[] = {
        {"", "Cannot create file \"\". " + test::SystemText(test::kMissingFolder)},
        {dir / "missing/out.jobs",
         "Cannot create file \"" + dir / "missing/out.jobs" + "\". " + test::SystemText(test::kMissingFolder)},
        {folder, "Cannot create file \"" + folder + "\". " + test::SystemText(test::kFolderOpenedAsFile)},
    };
    for (const auto& c : cases) {
        try {
            WriteFileAtomic(c.path, "x\r\n");
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const FileCreateError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The failed writes must leave neither a temporary file nor a newly made "missing" folder
    // behind.
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"a folder"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(AtomicWrite, RelativePathIsMadeAbsoluteInTheMessage) {
    TempDir dir;
    // The relative path below is resolved against the current folder, so that folder has to be
    // known for the exact message to be compared.
    CurrentFolderGuard inside(dir.path());
    try {
        WriteFileAtomic("nope/out.jobs", "x");
        ADD_FAILURE();
    } catch (const FileCreateError& e) {
        // The current folder is put in front with the system's separator, while the slash inside
        // "nope/out.jobs" stays as it was given.
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir.path() + sys::kPathSeparator +
                                             "nope/out.jobs\". " + test::SystemText(test::kMissingFolder));
    }
}

#ifndef _WIN32
// A file-size limit makes the write fail for real part of the way through.
TEST(AtomicWrite, AWriteThatFailsMidwayKeepsTheOldFileWhole) {
    TempDir dir;
    std::string out = dir.Write("out.jobs", "the good old job list\r\n");
    bool threw = false;
    {
        // 10000 bytes against a limit of 4096: the write can begin but not finish. The guard lives
        // in its own block, so it is gone before the checks below.
        FileSizeLimitGuard limit(4096);
        try {
            WriteFileAtomic(out, std::string(10000, 'x'));
        } catch (const WriteError& e) {
            threw = true;
            EXPECT_STREQ(e.what(), "Stream write error");
        }
    }
    EXPECT_TRUE(threw);
    // The old text survives only if the new bytes go somewhere else first and take the target's
    // place after the last of them is written.
    EXPECT_EQ(ReadAll(out), "the good old job list\r\n");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"out.jobs"}));
}
#endif

TEST(AtomicWrite, NamesNearTheSystemLimitAndLeftoversOfKilledWrites) {
    TempDir dir;
#ifndef _WIN32  // Windows limits the whole path, not the name
    // 255 bytes is the usual limit for one name on Unix file systems. A temporary name made by
    // adding something to the target's name would not fit there, even though the target itself
    // does.
    for (std::size_t length : {248u, 255u}) {
        std::string name = std::string(length - 5, 'n') + ".jobs";
        WriteFileAtomic(dir / name, "first\r\n");
        // The second write covers replacing a file with so long a name; the first covers creating
        // it.
        WriteFileAtomic(dir / name, "second\r\n");
        EXPECT_EQ(ReadAll(dir / name), "second\r\n") << length;
    }
#endif
    // A killed write leaves its temporary file; the next write to the same target takes it away.
    std::string out = dir / "out.jobs";
    std::string leftover = sys::TemporaryFor(out);
    // The temporary file has to be in the target's folder, because a rename cannot move a file
    // from one file system to another.
    ASSERT_EQ(ExtractFilePath(leftover), ExtractFilePath(dir / "x"));
    // Written and closed, so nobody holds it: this is the state in which a killed writer leaves
    // its file.
    dir.Write(ExtractFileName(leftover), "half a job li");
    WriteFileAtomic(out, "whole\r\n");
    EXPECT_EQ(ReadAll(out), "whole\r\n");
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST(LongPaths, AbsolutePathsTakeTheFormWithoutALengthLimit) {
    struct Case {
        const char* given;
        const char* wide;
    };
    const Case cases[] = {
        {"C:\\video\\movie.avi", "\\\\?\\C:\\video\\movie.avi"},
        {"d:/video/./clips/../movie.avi", "\\\\?\\d:\\video\\movie.avi"},
        {"C:\\", "\\\\?\\C:\\"},
        {"C:\\..\\..\\a", "\\\\?\\C:\\a"},
        {"C:\\video\\\\out\\", "\\\\?\\C:\\video\\out\\"},
        {"\\\\nas\\video\\movie.avi", "\\\\?\\UNC\\nas\\video\\movie.avi"},
        {"//nas/video/../../x.avi", "\\\\?\\UNC\\nas\\video\\x.avi"},
        // Left as they are: already in that form, a device, relative or drive-relative paths.
        {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
        {"movie.avi", "movie.avi"},
        {"..\\movie.avi", "..\\movie.avi"},
        {"C:movie.avi", "C:movie.avi"},
        {"\\video\\movie.avi", "\\video\\movie.avi"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sys::ExtendedLengthPath(c.given), c.wide) << c.given;
    // The way back: a drive path just loses the prefix, while a UNC path must get its two leading
    // backslashes again.
    EXPECT_EQ(sys::WithoutExtendedLength("\\\\?\\C:\\video"), "C:\\video");
    EXPECT_EQ(sys::WithoutExtendedLength("\\\\?\\UNC\\nas\\video\\x"), "\\\\nas\\video\\x");
    EXPECT_EQ(sys::WithoutExtendedLength("C:\\video"), "C:\\video");
}

// Past 260 characters, through the calls that write, read, list, rename and remove.
TEST(LongPaths, AFileThreeHundredCharactersDeep) {
    TempDir dir;
    std::string folder = dir.path();
    std::vector<std::string> folders;
    // Each level adds 42 characters: a separator, forty letters and a digit. From a temporary
    // folder of 30 characters the lengths run 72, 114, 156, 198, 240, 282, and the loop stops
    // there. No single name comes near the limit for names; only the whole path is long.
    while (folder.size() < 250) {
        folder += sys::kPathSeparator + std::string(40, 'f') + std::to_string(folders.size());
        folders.push_back(folder);
#ifdef _WIN32
        ASSERT_TRUE(CreateDirectoryW(sys::Wide(sys::ExtendedLengthPath(folder)).c_str(), nullptr));
#else
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
#endif
    }
    // The 6 stands for the separator and ".jobs", which brings the path to exactly 300. With a
    // folder of 282 characters that leaves 12 letters. The loop ends at 291 at most when it starts
    // below 250, so at least 3 remain.
    const std::string file = folder + sys::kPathSeparator + std::string(300 - folder.size() - 6, 'v') + ".jobs";
    // Cuts off the last letter and ".jobs", six characters, and adds six, so the new name is just
    // as long.
    const std::string renamed = file.substr(0, file.size() - 6) + "2.jobs";
    ASSERT_EQ(file.size(), 300u);
    WriteFileAtomic(file, "first\r\n");
    WriteFileAtomic(file, "second\r\n");
    std::string bytes;
    EXPECT_EQ(sys::ReadWhole(file, bytes, 1000), 0);
    EXPECT_EQ(bytes, "second\r\n");
    EXPECT_TRUE(sys::IsRegularFile(file));
    EXPECT_EQ(sys::StampOf(file).size, 8u);
    EXPECT_EQ(sys::FolderEntries(folder), std::vector<std::string>{ExtractFileName(file)});
    // Compares lengths rather than texts: the temporary folder may itself be reached through a
    // link, but the part below it must come back whole.
    EXPECT_EQ(sys::RealPath(file).size(), sys::RealPath(dir.path()).size() + (file.size() - dir.path().size()));
    {
        // Starts at a value that is not success, so the 0 expected below must have come from the
        // lock. The block ends the lock before its file is removed.
        int error = -1;
        sys::FileLock lock(folder + sys::kPathSeparator + "list.lock", error);
        EXPECT_EQ(error, 0);
    }
    EXPECT_TRUE(sys::RenameNoReplace(file, renamed));
    EXPECT_TRUE(sys::IsRegularFile(renamed));
    EXPECT_TRUE(sys::SystemVolumeOf(renamed).known);
    EXPECT_TRUE(sys::RemoveFile(renamed));
    EXPECT_TRUE(sys::RemoveFile(folder + sys::kPathSeparator + "list.lock"));
    EXPECT_EQ(sys::KindOf(renamed), sys::Kind::Missing);
    // Deepest first, since a folder can be removed only when it is empty. For the same reason the
    // lock file had to go above.
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
#ifdef _WIN32
        EXPECT_TRUE(RemoveDirectoryW(sys::Wide(sys::ExtendedLengthPath(*f)).c_str())) << *f;
#else
        EXPECT_EQ(rmdir(f->c_str()), 0) << *f;
#endif
    }
}

#ifndef _WIN32
TEST(AtomicWrite, SpecialFilesAreNeverReplaced) {
    TempDir dir;
    std::string fifo = dir.Fifo("pipe.jobs");
    // A rename over the pipe would succeed and put a plain file in its place, so the kind of the
    // target must be checked before anything is replaced.
    EXPECT_EQ(ErrorOf([&] { WriteFileAtomic(fifo, "x\r\n"); }),
              "Cannot create file \"" + fifo + "\". Not a regular file");
    struct stat st {};
    ::lstat(fifo.c_str(), &st);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (::geteuid() == 0) {
        // Only root may write /dev/null's folder; nobody may turn the device into a file.
        EXPECT_EQ(ErrorOf([] { WriteFileAtomic("/dev/null", "x\r\n"); }),
                  "Cannot create file \"/dev/null\". Not a regular file");
        ::stat("/dev/null", &st);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// Two writers of one target at the same time never share a temporary file; a name whose writer
// is gone is a leftover, taken away by the next write.
TEST(AtomicWrite, WritersOfOneTargetTakeTheirOwnTemporaryNames) {
    TempDir dir;
    const std::string out = dir / "out.jobs";
    const std::string first = sys::TemporaryFor(out);
    // Another writer is at it: its temporary file is open and held.
    const int other = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(other, 0);
    // The lock is what tells a writer at work from a leftover. flock belongs to the open file
    // description, so it shuts out a second open even within this process.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    ASSERT_EQ(::write(other, "theirs", 6), 6);
    // The first temporary name is taken and held, so this write must choose another and leave the
    // first alone.
    WriteFileAtomic(out, "mine\r\n");
    EXPECT_EQ(ReadAll(out), "mine\r\n");
    EXPECT_EQ(ReadAll(first), "theirs");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{ExtractFileName(first), "out.jobs"}));
    ::close(other);  // that writer was killed: what it left goes with the next write
    // Closing the descriptor released the lock, so the same file now counts as a leftover and is
    // cleared by this write.
    WriteFileAtomic(out, "again\r\n");
    EXPECT_EQ(ReadAll(out), "again\r\n");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"out.jobs"}));
}

// Where the folder takes no new file but the file may be written, the file is rewritten in place.
TEST(AtomicWrite, AFolderClosedToNewFilesStillLetsTheFileBeRewritten) {
    TempDir dir;
    std::string folder = dir.Mkdir("locked");
    std::string out = folder + "/out.jobs";
    dir.Write("locked/out.jobs", "old\r\n");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(out.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    // File modes do not stop root: the write runs as nobody in a child process.
    pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user is no longer root, setgid would be refused.
        // Exit code 3 marks that the switch failed, 1 that the write threw. _exit keeps the child
        // from running the test program's own exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        try {
            WriteFileAtomic(out, "new\r\n");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0755);
    // Comes before the real check so that a run without root is skipped rather than failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become another user here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(out), "new\r\n");
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"out.jobs"}));
}

// Holds a temporary file as a writer at work holds its own.
class WriterAtWork {
public:
    explicit WriterAtWork(const std::string& path) {
#ifdef _WIN32
        // A share mode of 0 refuses every other open of the file while this handle exists, which
        // serves here as the lock does elsewhere.
        handle_ = CreateFileW(sys::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        held_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = ::open(path.c_str(), O_WRONLY);
        // LOCK_NB makes a lock already held elsewhere show up as Held() being false instead of
        // hanging the test.
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~WriterAtWork() {
        Leave();
    }
    bool Held() const {
        return held_;
    }
    // Closing gives up the hold, as the death of a writer would. The handle is reset so that the
    // destructor, which also calls this, does not close it a second time.
    void Leave() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    // Tells whether the constructor got hold of the file. Leave does not change it, so it is meant
    // to be read before then.
    bool held_ = false;
};

// A killed write of any list leaves its temporary file: the next write of any list in that folder
// takes away every such file whose writer is gone, and nothing else; a sweep of the folder (as at
// start) takes the rest once their writers are gone too.
TEST(AtomicWrite, LeftoversOfEveryListInTheFolderGoWithTheNextWriteThere) {
    TempDir dir;
    // Gathers the names that must outlive the next write. A file set up below without being added
    // here is one expected to go.
    std::vector<std::string> kept = {"a.jobs", "keep.txt"};
    dir.Write("a.jobs", "the user's list\r\n");
    dir.Write("keep.txt", "x");
#ifndef _WIN32
    {
        // Killed in the middle of its write, as a user's kill or a crash leaves it.
        const std::string killed = dir / "killed.jobs";
        const pid_t child = ::fork();
        if (child == 0) {
            int piece = 0;
            // The callback hands over one piece per call. The first call supplies the text; the
            // second, made once that piece has been dealt with, kills the process. SIGKILL cannot
            // be caught, so no cleanup runs.
            sys::ReplaceWhole(killed, [&](std::string_view& bytes) {
                if (piece++ > 0) ::raise(SIGKILL);
                bytes = "half a job li";
                return true;
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An exit with code 0 would mean the write had finished, and then there would be no
        // leftover to test.
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(ReadAll(sys::TemporaryFor(killed)), "half a job li");
    }
    // Our kind of name on what no write of ours made: left alone, and what a link names too.
    const std::string outside = dir.Write("outside.txt", "not ours");
    // A link with the name of a temporary file. It must stay, and so must the file it points to.
    const std::string link = ExtractFileName(sys::TemporaryFor(dir / "linked.jobs"));
    ASSERT_EQ(::symlink(outside.c_str(), (dir / link).c_str()), 0);
    kept.insert(kept.end(), {link, "outside.txt"});
#endif
    dir.Write(sys::TemporaryName(dir / "a.jobs"), "an old write of a.jobs");
    // The number selects a further name for the same target, so the sweep must know these names as
    // well as the first one.
    dir.Write(sys::TemporaryName(dir / "b.jobs", 3), "one of several writers of b.jobs");
    const std::string busy = dir.Write(sys::TemporaryName(dir / "c.jobs"), "a write under way");
    WriterAtWork writer(busy);
    ASSERT_TRUE(writer.Held());
    // A folder under a temporary file's name: it is no file a write left, so it stays with its
    // contents.
    const std::string folder = sys::TemporaryName(dir / "d.jobs");
    dir.Mkdir(folder);
    dir.Write(folder + "/inside", "x");
    dir.Mkdir("sub");
    // The sweep covers one folder and does not go down into those below it, so this file stays
    // although nobody holds it.
    const std::string below = sys::TemporaryName(dir / "sub/e.jobs");
    dir.Write("sub/" + below, "another folder's");
    // Each name departs from the pattern in one way: a letter beyond f, capitals, the suffix -8,
    // something after ".tmp", no leading dot, and fifteen digits instead of sixteen.
    for (const std::string& name :
         {std::string(".~ostrevin-0123456789abcdeg.tmp"), std::string(".~ostrevin-0123456789ABCDEF.tmp"),
          std::string(".~ostrevin-0123456789abcdef-8.tmp"), std::string(".~ostrevin-0123456789abcdef.tmp.bak"),
          std::string("~ostrevin-0123456789abcdef.tmp"), std::string(".~ostrevin-0123456789abcde.tmp")}) {
        dir.Write(name, "a name like ours");
        kept.push_back(name);
    }
    kept.insert(kept.end(), {ExtractFileName(busy), folder, "sub", "out.jobs"});
    std::sort(kept.begin(), kept.end());

    WriteFileAtomic(dir / "out.jobs", "whole\r\n");
    EXPECT_EQ(NamesIn(dir.path()), kept);
    EXPECT_EQ(NamesIn(dir / "sub"), std::vector<std::string>{below});
    EXPECT_EQ(ReadAll(busy), "a write under way");
    EXPECT_EQ(ReadAll(dir / "a.jobs"), "the user's list\r\n");

    // Must come before the sweep: while the file is held, the sweep would pass over it just as the
    // write above did.
    writer.Leave();  // that writer was killed too
    sys::ClearLeftoverTemporaries(dir.path());
    kept.erase(std::find(kept.begin(), kept.end(), ExtractFileName(busy)));
    EXPECT_EQ(NamesIn(dir.path()), kept);
    EXPECT_EQ(NamesIn(dir / folder), std::vector<std::string>{"inside"});
}

// Two paths name one file by what the system says of them, however they are spelled; for a file
// not there yet, by its folder and its name.
TEST(FileIdentity, OneFileHoweverItIsNamed) {
    TempDir dir;
    const std::string vd = dir.Mkdir("vd");
    const std::string beside = vd + sys::kPathSeparator + "VirtualDub.jobs";  // not made yet
    const std::string made = dir.Write("vd/made.jobs", "x");
    dir.Mkdir("other");
    dir.Write("other/made.jobs", "x");
    struct Case {
        std::string a, b;
        bool same;
    };
    // Relative paths are resolved against the current folder, set further down. The rows with
    // "none/deeper" have no folder to ask the system about either, yet names that differ only in
    // case still compare equal there.
    std::vector<Case> cases = {
        {"vd/VirtualDub.jobs", beside, true},
        {"vd/../vd/./VirtualDub.jobs", beside, true},
        {"vd//VirtualDub.jobs", beside, true},
        {"vd/virtualdub.JOBS", beside, true},  // the case rule names compare by
        {"vd/made.jobs", made, true},
        {"other/made.jobs", made, false},
        {"other/VirtualDub.jobs", beside, false},
        {"vd/VirtualDub.job", beside, false},
        {"none/deeper/VirtualDub.jobs", dir / "none/deeper/virtualdub.jobs", true},
        {"none/deeper/VirtualDub.jobs", dir / "none/other/VirtualDub.jobs", false},
        {"VirtualDub.jobs", beside, false},
    };
#ifndef _WIN32
    ASSERT_EQ(::symlink(vd.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink(made.c_str(), (dir / "made-link.jobs").c_str()), 0);
    ASSERT_EQ(::link(made.c_str(), (dir / "hard.jobs").c_str()), 0);
    // Once both files exist, the system's own identity decides, not the spelling: made.jobs and
    // MADE.jobs are two files here, although VirtualDub.jobs and virtualdub.JOBS, neither of them
    // made, count as one.
    dir.Write("vd/MADE.jobs", "another file on this system");
    cases.insert(cases.end(), {{"link/VirtualDub.jobs", beside, true},
                               {"made-link.jobs", made, true},
                               {"hard.jobs", made, true},
                               {"vd/MADE.jobs", made, false}});
#endif
    const CurrentFolderGuard inDir(dir.path());
    for (const Case& c : cases) {
        // Asked in both orders, since the answer must not depend on which path comes first.
        EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " " << c.a;
    }
}

TEST(Errors, EverySystemErrorGetsTheCodeAWindowsUserKnows) {
    struct Case {
        int err;
        int code;
    };
    // The runtime's own codes only for their own faults; the rest never collide with them.
    const Case cases[] = {
        {ENOTDIR, 3}, {EMFILE, 4},         {ENFILE, 4},   {EACCES, 5},     {EPERM, 5},
        {EISDIR, 5},  {EIO, 1117},         {ENOSPC, 112}, {EROFS, 19},     {EBUSY, 32},
        {EEXIST, 80}, {ENAMETOOLONG, 206}, {EFBIG, 223},  {EHOSTDOWN, 31}, {ENOMEM, 8},
        {ESRCH, 31},  {EINTR, 31},         {E2BIG, 31},   {ENXIO, 1167},   {sys::kNotRegularFile, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(InOutCodeFromErrno(c.err, "/tmp/x"), c.code) << c.err;
    TempDir dir;
    // One errno, two codes: ENOENT does not say whether the file or its folder is absent, so the
    // path is needed to tell 2 from 3.
    EXPECT_EQ(InOutCodeFromErrno(ENOENT, dir / "x.avi"), 2);
    EXPECT_EQ(InOutCodeFromErrno(ENOENT, dir / "nofolder/x.avi"), 3);
    EXPECT_EQ(InOutMessage(1117), "I/O error 1117");
}

#endif

#ifndef _WIN32
TEST(Paths, OnlyRegularFilesExist) {
    TempDir dir;
    std::string file = dir.Write("f.avi", "x");
    std::string link = dir / "link.avi";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(link));
    // Folder, pipe, socket, device, absent file and empty path all count as not existing, while
    // the link above counts because it leads to a regular file.
    for (const std::string& path :
         {dir.Mkdir("d"), dir.Fifo("p"), dir.Socket("s"), std::string("/dev/null"), dir / "missing", std::string()})
        EXPECT_FALSE(FileExists(path)) << path;
}
#else
TEST(Paths, OnlyRegularFilesExist) {
    TempDir dir;
    EXPECT_TRUE(FileExists(dir.Write("f.avi", "x")));
    // NUL can be opened in any folder, so a test by opening alone would call it a file.
    for (const std::string& path : {dir.Mkdir("d"), std::string("NUL"), dir / "missing", std::string()})
        EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_EQ(ErrorOf([] { WriteFileAtomic("NUL", "x\r\n"); }),
              "Cannot create file \"" + ExpandFileName("NUL") + "\". Not a regular file");
}

TEST(Errors, WindowsCodesAreShownAsTheyAre) {
    EXPECT_EQ(InOutCodeFromErrno(ERROR_FILE_NOT_FOUND, "C:\\x"), 2);
    EXPECT_EQ(InOutCodeFromErrno(ERROR_PATH_NOT_FOUND, "C:\\x"), 3);
    EXPECT_EQ(InOutCodeFromErrno(ERROR_SHARING_VIOLATION, "C:\\x"), 32);
    EXPECT_EQ(InOutCodeFromErrno(100, "C:\\x"), 31);  // 100 is the short read's alone
    EXPECT_EQ(InOutCodeFromErrno(sys::kNotRegularFile, "C:\\x"), 5);
}
#endif

TEST(UriList, LocalPathsKeepTheirBytes) {
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"file:///C:/v/a%20b.avi\r\n", {"C:\\v\\a b.avi"}},
        {"file://server/share/x.avi\r\n", {"\\\\server\\share\\x.avi"}},
    };
#else
    // Escapes are decoded to raw bytes with no check for UTF-8, so %FF%FE survives as a file name.
    // Comment lines and other schemes are passed over, and the scheme's case does not matter.
    // "localhost" means no host, while another host stays in front as "//server". A percent sign
    // without two hex digits after it is kept as written.
    const Case cases[] = {
        {"file:///v/a%20b.avi\r\nfile:///v/c.avi\r\n", {"/v/a b.avi", "/v/c.avi"}},
        {"file:///v/bad%FF%FE.avi", {"/v/bad\xff\xfe.avi"}},
        {"# a comment\r\nhttp://example.org/x.avi\r\nfile://localhost/v/x.avi\n\n", {"/v/x.avi"}},
        {"FILE:///v/%E2%82%AC%25.avi\r\n", {"/v/\xe2\x82\xac%.avi"}},
        {"file://server/share/x.avi\r\n", {"//server/share/x.avi"}},
        {"file:///v/100%.avi\r\nfile:///v/%2\r\n", {"/v/100%.avi", "/v/%2"}},
        {"", {}},
    };
#endif
    for (const auto& c : cases) EXPECT_EQ(LocalPathsOfUriList(c.list), c.paths) << c.list;
}

TEST(Text, Utf8ChecksAndUtf16) {
    struct Case {
        std::string bytes;
        bool valid, beyondBmp;
    };
    // The refused rows are a lone Latin-1 byte, an overlong form of "/", an encoded surrogate, a
    // sequence cut short and a value above U+10FFFF. The four-byte row is U+1F389, which takes two
    // UTF-16 units.
    const Case cases[] = {
        {"plain.avi", true, false},       {"caf\xc3\xa9", true, false},       {"caf\xe9", false, false},
        {"\xc0\xaf", false, false},       {"\xed\xa0\x80", false, false},     {"\xe2\x82", false, false},
        {"\xf0\x9f\x8e\x89", true, true}, {"\xf4\x90\x80\x80", false, false}, {"", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(HasCharacterOutsideBmp(c.bytes), c.beyondBmp) << c.bytes;
        // Only valid text can make the round trip, since bad bytes are replaced on the way and
        // cannot be recovered.
        if (c.valid) {
            EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.bytes)), c.bytes);
        }
    }
    // The bad byte becomes U+FFFD and the text around it stays. The literal is split because "b"
    // is a hex digit and would be read as part of the escape.
    EXPECT_EQ(Utf8ToUtf16("a\xff"
                          "b"),
              u"a\ufffdb");
    // Half of a surrogate pair has no UTF-8 form, so it comes out as the three bytes of U+FFFD,
    // and the "x" after it is not consumed as the other half.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
}
