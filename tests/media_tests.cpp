/*
 * Checks the probes that read a file's size and codec text, then the video list that fills its
 * rows from them. Probes run on files written to a temporary folder, and their errors are turned
 * into strings so that one table covers results and failures. The list tests share a fixture whose
 * observer logs notifications, and compare rows, log and totals texts. Rows and totals are
 * separate state: the totals follow a refresh, not each change of a row, so several tests expect
 * old totals beside changed rows.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "media/locale.h"
#include "media/probe.h"
#include "media/videolist.h"
#include "support/avi.h"
#include "support/guards.h"
#include "support/outcome.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::AviHeader;
using ost::test::ErrorOf;
using ost::test::Outcome;
using ost::test::TempDir;
using Lines = std::vector<std::string>;

namespace {

// The separator goes between groups of three digits, so 2048 bytes read "2,048".
const FixedLocale kComma(",");

// Keeps paths that compare equal in their order, so tests can tell what a sort keeps.
struct StableLocale : FixedLocale {
    // Comparing with "< 0" gives the strict ordering std::stable_sort requires; "<= 0" would call
    // two equal paths each less than the other.
    void SortNoCase(std::vector<std::string>& t) const override {
        std::stable_sort(t.begin(), t.end(), [this](auto& x, auto& y) { return CompareNoCase(x, y) < 0; });
    }
} const kStable;

}  // namespace

TEST(Probe, Cases) {
    TempDir dir;
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty.
    std::string zeroInCodec = AviHeader("vids", std::string("\0ivx", 4));
    std::string split(1024, '\x01');
    // "vids" and "divx" lie at offset 300 with four bytes between them, and the table still
    // expects a match for "vidsdivx". The literal is in two pieces because "d" is a hex digit and
    // would be taken into the "\xFF" escape. The 12 bytes leave out the closing zero.
    std::memcpy(&split[300],
                "vids\x01\x1F\xE8\xFF"
                "divx",
                12);
    std::string sparse = dir / "big.avi";
    {
        // 5 GiB without using the space: the length must be taken at full width.
        dir.Write("big.avi", AviHeader("vids", "xvid"));
        // Cut to 32 bits, this length would come out as 1,073,741,824.
        std::filesystem::resize_file(sparse, 5368709120LL);
    }
#ifdef _WIN32
    const std::string held = dir.Write("held.avi", AviHeader("vids", "divx"));
    const std::wstring wide(held.begin(), held.end());
    // A share mode of 0 makes other attempts to open the file fail with sharing violation, code
    // 32, while this handle is open.
    HANDLE holder = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Declared after dir and so destroyed before it: the file is no longer held when the TempDir
    // destructor runs, even if an assertion leaves the test early.
    struct Release {
        HANDLE h;
        ~Release() { CloseHandle(h); }
    } release{holder};
#endif
    struct Case {
        std::string path;
        std::string size, codec, testDivx;
    };
    // The codec needs the first 512 bytes and the search the first 1,024, hence the failures at
    // 511 and 1,023. A path that can't be opened as a file gives an error for its size but an
    // empty codec and "no" from the search; a failing read is an error in both. An empty file has
    // an empty size text, not "0".
    const Case cases[] = {
        {dir.Write("divx.avi", AviHeader("vids", "divx")), "2,048", "vidsdivx", "yes"},
        {dir.Write("zero.avi", zeroInCodec), "2,048", std::string("vids\0ivx", 8), "no"},
        {dir.Write("split.bin", split), "1,024", std::string("\x01\x01\x01\x01\x01\x01\x01\x01", 8), "yes"},
        {dir.Write("empty.avi", ""), "", "!Read beyond end of file", "!Read beyond end of file"},
        {dir.Write("511.avi", std::string(511, 'v')), "511", "!Read beyond end of file", "!Read beyond end of file"},
        {dir.Write("512.avi", std::string(512, 'v')), "512", "vvvvvvvv", "!Read beyond end of file"},
        {dir.Write("1023.avi", std::string(1023, 'v')), "1,023", "vvvvvvvv", "!Read beyond end of file"},
        {dir.Mkdir("folder.avi"), "!File access denied", "", "no"},
        {dir / "missing.avi", "!File not found", "", "no"},
        {dir / "no folder/missing.avi", "!Invalid filename", "", "no"},
        {dir.Write("plain.txt", "x") + "/below", "!Invalid filename", "", "no"},
        {sparse, "5,368,709,120", "vidsxvid", "no"},
#ifdef _WIN32
        // A device is no file; a file another program holds without sharing gives its code.
        {"NUL", "!File access denied", "", "no"},
        {held, "!I/O error 32", "!I/O error 32", "!I/O error 32"},
#else
        // Special files are no files: a pipe with no writer fails as a folder does, never blocks.
        {dir.Fifo("pipe.avi"), "!File access denied", "", "no"},
        {dir.Socket("socket.avi"), "!File access denied", "", "no"},
        // A read the device refuses: EIO, which must not pass for code 5.
        {"/proc/self/mem", "", "!I/O error 1117", "!I/O error 1117"},
#endif
    };
    {
#ifndef _WIN32
        test::AlarmGuard bounded(20);  // a probe that blocks ends the test instead of hanging it
#endif
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(Outcome([&] { return GetFileSizeText(c.path, kComma); }), c.size);
            EXPECT_EQ(Outcome([&] { return getMovieHeader(c.path); }), c.codec);
            EXPECT_EQ(Outcome([&] { return std::string(testMovieHeader(c.path, "vidsdivx") ? "yes" : "no"); }),
                      c.testDivx);
        }
    }
    EXPECT_EQ(GetFileLength(sparse), 5368709120LL);
    std::string divx = dir / "divx.avi";
    // The search respects case, and an empty search text matches nothing.
    EXPECT_FALSE(testMovieHeader(divx, "VIDSDIVX"));
    EXPECT_FALSE(testMovieHeader(divx, ""));
    EXPECT_TRUE(testMovieHeader(divx, "strh"));  // anywhere in the first kilobyte
    EXPECT_FALSE(testMovieHeader(divx, std::string("vids\x01", 5)));
    EXPECT_EQ(GetFileSizeText(dir.Write("m.bin", std::string(1234567, 'x')), FixedLocale(".")), "1.234.567");
}

namespace {

// Logs the calls in order. Both row numbers are inclusive, so "insert 0-1" announces two rows.
struct Recorder : IVideoListObserver {
    Lines events;
    void BeginInsertRows(int f, int l) override {
        events.push_back("insert " + std::to_string(f) + "-" + std::to_string(l));
    }
    void BeginRemoveRows(int f, int l) override {
        events.push_back("remove " + std::to_string(f) + "-" + std::to_string(l));
    }
    void BeginReset() override { events.push_back("reset"); }
    void RowChanged(int r) override { events.push_back("changed " + std::to_string(r)); }
    void TotalsChanged() override { events.push_back("totals"); }
};

// "path|size|codec" for every row, codec cut at its first zero as a view shows it.
Lines Rows(const TVideoList& list) {
    Lines rows;
    for (int i = 0; i < list.Count(); ++i) {
        const auto& e = list.Entry(i);
        // Without a zero byte find returns npos, and substr then keeps the whole text.
        rows.push_back(e.path + "|" + e.sizeText + "|" + e.codecText.substr(0, e.codecText.find('\0')));
    }
    return rows;
}

struct VideoListTest : testing::Test {
    TempDir dir;
    TVideoList list{kStable};
    Recorder recorder;
    std::string a, b, c;
    void SetUp() override {
        // The capital in "B.avi" matters to the sort tests: by byte value it would come before
        // "a.avi", without case it comes between a and c.
        a = dir.Write("a.avi", AviHeader("vids", "divx", 2000));
        b = dir.Write("B.avi", AviHeader("vids", "xvid", 3000));
        c = dir.Write("c.avi", AviHeader("auds", "divx", 1500));
        list.SetObserver(&recorder);
    }
};

}  // namespace

TEST_F(VideoListTest, AddAppendsInOrderAndRefreshesOnce) {
    list.AddFiles({a, b});
    // Paths already listed are added again as rows of their own, and each call refreshes the
    // totals once, after its rows are in.
    list.AddFiles({c, a, b});
    EXPECT_EQ(Rows(list), (Lines{a + "|2,000|vidsdivx", b + "|3,000|vidsxvid", c + "|1,500|audsdivx",
                                 a + "|2,000|vidsdivx", b + "|3,000|vidsxvid"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 5");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 11,500");
    EXPECT_EQ(recorder.events, (Lines{"insert 0-1", "totals", "insert 2-4", "totals"}));
}

TEST_F(VideoListTest, AddStopsAtTheFailingPathKeepingItsRow) {
    list.AddFiles({a});
    std::string folder = dir.Mkdir("folder");
    std::string shortFile = dir.Write("short.avi", std::string(100, 'x'));
    recorder.events.clear();
    // The insert covers rows 1-2, b and the folder that failed; c is never reached. The error also
    // skips the refresh, so the totals still describe the first file alone.
    EXPECT_EQ(ErrorOf([&] { list.AddFiles({b, folder, c}); }), "File access denied");
    // 100 bytes are too few for the codec, but the size was already taken, so the row shows "100"
    // and no codec.
    EXPECT_EQ(ErrorOf([&] { list.AddFiles({shortFile, c}); }), "Read beyond end of file");
    EXPECT_EQ(Rows(list), (Lines{a + "|2,000|vidsdivx", b + "|3,000|vidsxvid", folder + "||", shortFile + "|100|"}));
    EXPECT_EQ(recorder.events, (Lines{"insert 1-2", "insert 3-3"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 1");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 2,000");
}

TEST_F(VideoListTest, ClearKeepsTheTotalsAndAnEmptyRefreshShowsZero) {
    EXPECT_EQ(list.FileCountText(), "Files to process: ");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process");
    list.AddFiles({a, b, c, a, b});
    list.ClearFiles();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FileCountText(), "Files to process: 5");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 11,500");
    // Clearing left the old texts in place; this explicit refresh is what brings them to zero.
    list.UpdateCounters();
    EXPECT_EQ(list.FileCountText(), "Files to process: 0");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 0");
}

TEST_F(VideoListTest, RemoveByCodecSearchesTheFirstKilobyte) {
    list.AddFiles({a, b, c, a});
    // An empty text removes nothing, rather than matching every row.
    list.RemoveByCodec("");
    EXPECT_EQ(list.Count(), 4);
    recorder.events.clear();
    // Rows 0, 2 and 3 match. Removing runs from the end, 2-3 before 0-0, keeps the lower row
    // numbers valid.
    list.RemoveByCodec("divx");  // c shows "audsdivx" and matches too
    EXPECT_EQ(Rows(list), (Lines{b + "|3,000|vidsxvid"}));
    EXPECT_EQ(recorder.events, (Lines{"remove 2-3", "remove 0-0", "totals"}));
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 3,000");
}

TEST_F(VideoListTest, RemoveByCodecOverManyScatteredRowsIsOneReset) {
    std::vector<std::string> paths;
    // Odd rows hold a, so the matches form 20 separate runs of one row; the list reports a single
    // reset instead of 20 removals.
    for (int i = 0; i < 40; ++i) paths.push_back(i % 2 ? a : b);
    list.AddFiles(paths);
    recorder.events.clear();
    list.RemoveByCodec("vidsdivx");
    EXPECT_EQ(list.Paths(), std::vector<std::string>(20, b));
    EXPECT_EQ(recorder.events, (Lines{"reset", "totals"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 20");
}

TEST_F(VideoListTest, RemoveByCodecFailurePartway) {
    // 600 bytes suffice for the codec, so adding works, but not for the search, which reads 1,024.
    std::string shortFile = dir.Write("short.avi", std::string(600, 'x'));
    list.AddFiles({a, b, shortFile, a});
    std::string before = list.ByteCountText();
    // The first row is already gone when the short file fails, and the last is never examined, so
    // one copy of a stays. No refresh follows, so the count still says 4.
    EXPECT_EQ(ErrorOf([&] { list.RemoveByCodec("vidsdivx"); }), "Read beyond end of file");
    EXPECT_EQ(Rows(list), (Lines{b + "|3,000|vidsxvid", shortFile + "|600|xxxxxxxx", a + "|2,000|vidsdivx"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 4");
    EXPECT_EQ(list.ByteCountText(), before);

    // A file gone since it was added does not match, but the refresh after fails on it.
    std::filesystem::remove(shortFile);
    // The refresh sets the file count before it reads sizes, so the count drops to 2 while the
    // byte text stays old.
    EXPECT_EQ(ErrorOf([&] { list.RemoveByCodec("vidsxvid"); }), "File not found");
    EXPECT_EQ(Rows(list), (Lines{shortFile + "|600|xxxxxxxx", a + "|2,000|vidsdivx"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 2");
    EXPECT_EQ(list.ByteCountText(), before);
}

TEST_F(VideoListTest, SortOrdersWithoutCaseDropsDuplicatesAndMissingAndRebuilds) {
#ifdef _WIN32
    GTEST_SKIP() << "two files whose names differ only in case are one file on Windows";
#endif
    std::string upperA = dir.Write("A.avi", AviHeader("vids", "mjpg", 1100));
    std::string folder = dir.Mkdir("d.avi");
    std::string gone = dir.Write("e.avi", AviHeader("vids", "divx"));
    list.AddFiles({c, b, a, a, upperA, c, gone});
    std::filesystem::remove(gone);
    dir.Write("c.avi", AviHeader("iavs", "dvsd", 4000));                         // rebuilt entries are probed anew
    EXPECT_EQ(ErrorOf([&] { list.AddFiles({folder}); }), "File access denied");  // its row stays
    recorder.events.clear();
    // Sorting drops the second copies of a and c, the deleted file and the folder. The total is
    // 2,000 + 1,100 + 3,000 + 4,000, with c at its new size.
    list.SortAndRemoveDuplicates();
    Lines rows = Rows(list);
    // "a.avi" and "A.avi" compare equal and are different paths: both stay.
    EXPECT_EQ(rows,
              (Lines{a + "|2,000|vidsdivx", upperA + "|1,100|vidsmjpg", b + "|3,000|vidsxvid", c + "|4,000|iavsdvsd"}));
    EXPECT_EQ(recorder.events, (Lines{"reset", "totals"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 4");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 10,100");
}

TEST_F(VideoListTest, SortKeepsExactCopiesSeparatedByACaseVariant) {
    TVideoList& stableList = list;
    std::string upperA = dir.Write("A.avi", AviHeader("vids", "mjpg", 1100));
    // Duplicates are dropped only when adjacent. The three paths compare equal without case, so
    // the stable sort leaves upperA between the two copies of a, and both stay.
    stableList.AddFiles({a, upperA, a});
    stableList.SortAndRemoveDuplicates();
    EXPECT_EQ(stableList.Paths(), (Lines{a, upperA, a}));
}

TEST_F(VideoListTest, SortFailureKeepsRowsRebuiltSoFar) {
    std::string shortFile = dir.Write("b2.avi", std::string(300, 'x'));
    list.AddFiles({c, a, b, dir.Write("z.avi", AviHeader("vids", "divx"))});
    EXPECT_EQ(ErrorOf([&] { list.AddFiles({shortFile}); }), "Read beyond end of file");  // its row stays
    // Sorted: a, b, the short file, c, z.
    std::string before = list.ByteCountText();
    // The rebuild stops at the short file and keeps its row, so c and z, which sort after it, are
    // lost from the list.
    EXPECT_EQ(ErrorOf([&] { list.SortAndRemoveDuplicates(); }), "Read beyond end of file");
    EXPECT_EQ(Rows(list), (Lines{a + "|2,000|vidsdivx", b + "|3,000|vidsxvid", shortFile + "|300|"}));
    EXPECT_EQ(list.ByteCountText(), before);
}

TEST_F(VideoListTest, UpdateCountersOnAFileDeletedAfterItWasAdded) {
    list.AddFiles({a, b});
    std::filesystem::remove(a);
    // The row for c is added before the refresh fails on the deleted file: the count moves to 3,
    // but the bytes remain those of a and b.
    EXPECT_EQ(ErrorOf([&] { list.AddFiles({c}); }), "File not found");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.FileCountText(), "Files to process: 3");
    EXPECT_EQ(list.ByteCountText(), "Bytes to process: 5,000");
}

TEST_F(VideoListTest, RowActionsLeaveTheTotals) {
    list.AddFiles({a, b});
    recorder.events.clear();
    // Only the path changes: the new one is not probed, so the row keeps the size and codec of b.
    list.SetEntryPath(1, "/elsewhere/new.avi");
    list.RemoveEntry(0);
    EXPECT_EQ(Rows(list), (Lines{"/elsewhere/new.avi|3,000|vidsxvid"}));
    EXPECT_EQ(recorder.events, (Lines{"changed 1", "remove 0-0"}));
    EXPECT_EQ(list.FileCountText(), "Files to process: 2");
}
