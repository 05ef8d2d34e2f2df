#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/errors.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/textfile.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

TEST(Paths, PartsFollowTheLastSeparatorAndDot) {
    struct Case {
        const char* path;
        const char* ext;
        const char* folder;
        const char* name;
    };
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
    EXPECT_EQ(ChangeFileExt("C:\\v\\movie.avi", ".jobs"), "C:\\v\\movie.jobs");
    EXPECT_EQ(ChangeFileExt("C:\\v.d\\movie", ".jobs"), "C:\\v.d\\movie.jobs");
}

TEST(Numbers, GroupedPatterns) {
    struct Case {
        std::int64_t value;
        const char* sep;
        const char* grouped;      // "#,#"
        const char* groupedZero;  // "#,##0"
    };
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
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(TextFile, ReadingAFolderOrMissingFileFailsWithTheOpenMessage) {
    TempDir dir;
    std::string folder = dir.Mkdir("sub");
    try {
        ReadLines(folder);
        FAIL();
    } catch (const FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + folder + "\". Is a directory");
    }
    EXPECT_THROW(ReadLines(dir / "missing"), FileOpenError);
}

static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWrite, ReplacesWholeKeepsModeAndFollowsLinks) {
    TempDir dir;
    std::string out = dir.Write("out.jobs", "old content that is longer than the new one");
    ::chmod(out.c_str(), 0640);
    WriteFileAtomic(out, "new\r\n");
    EXPECT_EQ(ReadAll(out), "new\r\n");
    struct stat st {};
    ::stat(out.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    std::string link = dir / "link.jobs";
    ASSERT_EQ(::symlink("out.jobs", link.c_str()), 0);
    WriteFileAtomic(link, "through the link\r\n");
    EXPECT_EQ(ReadAll(out), "through the link\r\n");
    struct stat lst {};
    ::lstat(link.c_str(), &lst);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"link.jobs", "out.jobs"}));
}

TEST(AtomicWrite, CannotCreateLeavesEverythingAsItWas) {
    TempDir dir;
    std::string folder = dir.Mkdir("a folder");
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"", "Cannot create file \"\". No such file or directory"},
        {dir / "missing/out.jobs",
         "Cannot create file \"" + dir / "missing/out.jobs" + "\". No such file or directory"},
        {folder, "Cannot create file \"" + folder + "\". Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            WriteFileAtomic(c.path, "x\r\n");
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const FileCreateError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"a folder"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(AtomicWrite, RelativePathIsMadeAbsoluteInTheMessage) {
    TempDir dir;
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    try {
        WriteFileAtomic("nope/out.jobs", "x");
        ADD_FAILURE();
    } catch (const FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + dir.path() + "/nope/out.jobs\". No such file or directory");
    }
    std::filesystem::current_path(cwd);
}

// A file-size limit makes the write fail for real part of the way through.
TEST(AtomicWrite, AWriteThatFailsMidwayKeepsTheOldFileWhole) {
    TempDir dir;
    std::string out = dir.Write("out.jobs", "the good old job list\r\n");
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
        WriteFileAtomic(out, std::string(10000, 'x'));
    } catch (const WriteError& e) {
        threw = true;
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadAll(out), "the good old job list\r\n");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.jobs"}));
}
