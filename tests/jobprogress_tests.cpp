// What a status dialog's texts say of a running job, and the helper's text that carries them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "batch/jobprogress.h"

using namespace ost;

namespace {

// Every field of a reading, "-" for one that is absent.
std::string Described(const TJobProgress& p) {
    // An absent value prints as "-" and a read zero as "0", so a row can tell garbage or a missing
    // field from a real 0.
    auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
    // The rate is compared in whole hundredths, since a double such as 2.54 times 100 need not be
    // exactly 254.
    return std::string(p.starting ? "starting " : "") + "frames " + opt(p.framesDone) + "/" + opt(p.framesTotal) +
           " elapsed " + opt(p.elapsedSeconds) + " total " + opt(p.totalSeconds) + " fps " +
           (p.fps ? std::to_string(std::lround(*p.fps * 100)) : std::string("-")) + " bar " + opt(p.bar);
}

// An empty argument leaves its field out of the dialog altogether, which is not the same as a
// field that says "N/A". Without a bar argument the dialog has no bar.
TDialogTexts Dialog(std::string frames, std::string elapsed, std::string total, std::string fps,
                    std::optional<int> bar = std::nullopt) {
    TDialogTexts d;
    d.pid = 42;
    d.title = "VirtualDub Status - [a.avi]";
    // The fields a dialog always has besides, which say nothing of how far it is.
    d.fields = {{1001, "1234567"}, {1004, "12345K (300KB/s)"}, {1005, "640K"}, {1006, "20.50MB"}};
    if (!frames.empty()) d.fields.emplace_back(1000, frames);
    if (!elapsed.empty()) d.fields.emplace_back(1003, elapsed);
    if (!total.empty()) d.fields.emplace_back(1002, total);
    if (!fps.empty()) d.fields.emplace_back(1007, fps);
    d.bar = bar;
    return d;
}

}  // namespace

TEST(JobProgress, TheDialogsTextsAreReadAsVirtualDubWritesThem) {
    struct Case {
        TDialogTexts dialog;
        std::string parsed, text;
    };
    // In the first row 1234/2870 rounds to 43%, and 115 - 50 = 65 seconds gives "1:05 left"; where
    // elapsed exceeds total, the time left stops at 0:00. Four time parts begin with days, so
    // "2:00:00:00" is 172800 seconds, while "1:24:00:00" is refused for its hour 24. A total of
    // "N/A" reads as starting even when frames are known; a missing total does not. The bar is
    // full at 8192, so 4096 is 50% and 9000 is out of range. "0/0" is read but gives no
    // percentage.
    const Case cases[] = {
        {Dialog("1234/2870", "0:50", "1:55", "25.00 fps", 3500),
         "frames 1234/2870 elapsed 50 total 115 fps 2500 bar 3500", "43%, 1,234 of 2,870 frames, 25 fps, 1:05 left"},
        // Percent from the frames, not from the bar, which also counts audio.
        {Dialog("1/3", "", "", "", 8192), "frames 1/3 elapsed - total - fps - bar 8192", "33%, 1 of 3 frames"},
        {Dialog("Preloading...", "0:00", "N/A", "0.00 fps", 0), "starting frames -/- elapsed 0 total - fps 0 bar 0",
         "Starting"},
        {Dialog("10/2870", "0:01", "N/A", "10.00 fps"), "starting frames 10/2870 elapsed 1 total - fps 1000 bar -",
         "Starting"},
        {Dialog("N/A", "N/A", "N/A", "N/A"), "starting frames -/- elapsed - total - fps - bar -", "Starting"},
        {Dialog("1234567890123/2345678901234", "1:02:03", "2:00:00:00", "2.54 fps"),
         "frames 1234567890123/2345678901234 elapsed 3723 total 172800 fps 254 bar -",
         "53%, 1,234,567,890,123 of 2,345,678,901,234 frames, 2.5 fps, 46:57:57 left"},
        {Dialog(" 5 / 10 ", "1:00:00", "0:59", "9.96 fps"), "frames 5/10 elapsed 3600 total 59 fps 996 bar -",
         "50%, 5 of 10 frames, 10 fps, 0:00 left"},
        // Another tab shown: only the bar is left.
        {Dialog("", "", "", "", 4096), "frames -/- elapsed - total - fps - bar 4096", "50%"},
        {Dialog("", "", "", ""), "frames -/- elapsed - total - fps - bar -", ""},
        // Garbage is absent, never zero.
        {Dialog("12/", "1:60", "1:2:03", "fast", 9000), "frames -/- elapsed - total - fps - bar -", ""},
        {Dialog("x/10", "-1:00", "1:00:00:00:00", "25 frames"), "frames -/- elapsed - total - fps - bar -", ""},
        {Dialog("5/10/20", "1:24:00:00", "100000000000000000000:00", "1e3 fps", -1),
         "frames -/- elapsed - total - fps - bar -", ""},
        {Dialog("0/0", "1:00:00:00", "", "inf fps"), "frames 0/0 elapsed 86400 total - fps - bar -", "0 of 0 frames"},
    };
    for (const Case& c : cases) {
        const TJobProgress p = ParseProgress(c.dialog);
        // The reading is checked before its text, so a failure shows whether the parsing or the
        // wording went wrong.
        EXPECT_EQ(Described(p), c.parsed) << c.text;
        EXPECT_EQ(ProgressText(p), c.text) << c.parsed;
        EXPECT_EQ(p.pid, 42u);
        EXPECT_EQ(p.title, "VirtualDub Status - [a.avi]");
    }
}

TEST(JobProgress, TheHelpersReadingsComeBackWholeAndOneAtATime) {
    TDialogTexts a = Dialog("1/2", "0:01", "0:02", "1.00 fps", 4096);
    // The format has one item a line, so the backslash and both line breaks in this title must be
    // escaped and come back unchanged.
    a.title = "VirtualDub2 Status - [odd \\ name\nwith lines\r]";
    // A second field 1005, with no text: repeated ids, their order and empty texts must all
    // survive.
    a.fields.emplace_back(1005, "");
    TDialogTexts b;
    b.pid = 4294967295u;
    const std::string text = ReadingText({a, b}) + ReadingText({}) + "dialog 7 VirtualDub Status - [c.avi]\nfield 1000";
    // Dialog a takes 11 lines (itself, 9 fields, the bar), b takes 1, the two ends 2, and the
    // unfinished dialog 1; its "field 1000" has no line end yet.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << "every text on its line";

    std::string buffer = text;
    std::vector<TDialogTexts> got;
    ASSERT_TRUE(TakeReading(buffer, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].pid, a.pid);
    EXPECT_EQ(got[0].title, a.title);
    EXPECT_EQ(got[0].fields, a.fields);
    EXPECT_EQ(got[0].bar, a.bar);
    EXPECT_EQ(got[1].pid, b.pid);
    EXPECT_TRUE(got[1].fields.empty());
    EXPECT_FALSE(got[1].bar);
    // The empty reading still counts as one, and it clears the two dialogs left in got.
    ASSERT_TRUE(TakeReading(buffer, got));
    EXPECT_TRUE(got.empty());
    // A reading not yet ended is left for the next read.
    const std::string rest = buffer;
    EXPECT_FALSE(TakeReading(buffer, got));
    EXPECT_EQ(buffer, rest);
    // The first bytes finish the cut line as "field 1000 3/4". The unknown line, the field without
    // a numeric id and the bar too large for an int are each skipped, without losing the rest of
    // the reading.
    buffer += " 3/4\nnonsense\nfield x y\nbar 99999999999\nend\n";
    ASSERT_TRUE(TakeReading(buffer, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields, (std::vector<std::pair<int, std::string>>{{1000, "3/4"}}));
    EXPECT_FALSE(got[0].bar);
    EXPECT_TRUE(buffer.empty());
}
