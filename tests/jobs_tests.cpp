#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <utility>

#include "batch/listpolicy.h"
#include "common/appinfo.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"
#include "jobs/vcfs.h"
#include "support/fakes.h"
#include "support/outcome.h"
#include "support/systexts.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;
using Lines = std::vector<std::string>;

namespace {

using Rows = test::TestRows;
using Log = test::TestLog;

// Flattens a pass into one string with "|" after every line, so the lines a1 and a2 read "a1|a2|",
// a pass without lines reads "", and a pass of one blank line would read "|". That keeps an empty
// pass apart from a missing one, a difference several tests below rest on.
Lines PassesOf(const tVCFs& v) {
    Lines all;
    for (int k = 0; k < v.Count(); ++k) {
        std::string joined;
        for (const auto& l : v.GetPass(k)) joined += l + "|";
        all.push_back(joined);
    }
    return all;
}

// Five lines; with the job count, the "//" after it and "// $done" they make the eight lines of a
// list without jobs. The blank before some of the line ends belongs to the expected bytes.
const std::string kHeader = std::string(
                                "// VirtualDub job list (Sylia script format)\r\n"
                                "// Generated with Ostrevin. \r\n"
                                "// product page at ") +
                            kHomePage +
                            " \r\n"
                            "// This is a program generated file -- edit at your own risk. \r\n"
                            "//\r\n";

// Spells out one expected job. Paths come twice, plain for the comment lines and escaped for the
// script literals, and the caller does the escaping. The script must bring its own "\r\n" after
// each line because SaveAVI follows it directly; "" stands for an empty pass.
std::string Job(int n, const std::string& in, const std::string& out, const std::string& inEsc,
                const std::string& outEsc, const std::string& script) {
    return "\r\n// $job \"Auto-Job " + std::to_string(n) + "\"\r\n// $input \"" + in + "\"\r\n// $output \"" + out +
           "\"\r\n// $script\r\n\r\nVirtualDub.Open(\"" + inEsc + "\",\"\",0);\r\n" + script + "VirtualDub.SaveAVI(\"" +
           outEsc +
           "\");\r\nVirtualDub.Close();\r\n// "
           "$endjob\r\n//\r\n//--------------------------------------------------\r\n";
}

}  // namespace

// Reads nine rows into seven passes: the missing file, the blank row and the folder give none, the
// list of two jobs gives two, and the empty settings file still gives one pass without lines. A
// source named twice, like one.vcf, is read twice.
TEST(PassList, SourcesBecomePassesInRowOrder) {
    TempDir dir;
    std::string vcf1 = dir.Write("one.vcf", "a1\r\na2");
    std::string jobs =
        dir.Write("two.jobs",
                  "// header\nVirtualDub.Open(\"x\",\"\",0);\nj1\nVirtualDub.SaveAVI(\"y\");\nVirtualDub.Close();\n"
                  "VirtualDub.Open(\"x\",\"\",0);\nj2a\nj2b\nVirtualDub.SaveAVI(\"y\");\n// $done\n");
    std::string vcf2 = dir.Write("three.VCF", "b1\rb2\r");
    // The extension is compared without case, as Windows does.
    std::string upper = dir.Write("four.JOBS", "VirtualDub.Open\nu1\nVirtualDub.SaveAVI\n// $done\n");
    std::string empty = dir.Write("empty.vcf", "");
    std::string folder = dir.Mkdir("folder.vcf");
    Rows rows({vcf1, dir / "missing.vcf", jobs, "", vcf2, folder, upper, empty, vcf1});
    Log log;
    tVCFs passes;
    // This pass is not in the expected list below, so the reader has to empty the passes before it
    // adds its own.
    passes.AddPass(std::make_unique<TPass>(Lines{"from an earlier run"}));

    ParseVCFsClick(passes, rows, log);

    EXPECT_EQ(PassesOf(passes), (Lines{"a1|a2|", "j1|", "j2a|j2b|", "b1|b2|", "u1|", "", "a1|a2|"}));
    // Rows whose file is missing or is a folder are blanked where they stand rather than removed,
    // so the row count and the positions of the others stay as they were.
    EXPECT_EQ(rows.rows, (Lines{vcf1, "", jobs, "", vcf2, "", upper, empty, vcf1}));
    EXPECT_EQ(log.lines, (Lines{"process Jobs File (" + jobs + ") -------------------", "... done",
                                "process Jobs File (" + upper + ") -------------------", "... done"}));
}

TEST(PassList, JobListReadingCases) {
    struct Case {
        const char* name;
        const char* text;
        Lines passes;
        Lines log;  // between "process Jobs File" and "... done"; "@" stands for the path
    };
    const std::string noOutput = "writes no output (no SaveAVI or other output call), so it gives no pass";
    const std::string leftOut = " statements that open, append, save or close a file from @";
    const Case cases[] = {
        {"three jobs",
         "VirtualDub.Open(1)\nx1\nVirtualDub.SaveAVI(1)\nc\nVirtualDub.Open(2)\nx2\nVirtualDub.SaveAVI(2)\nc\n"
         "VirtualDub.Open(3)\nx3a\nx3b\nVirtualDub.SaveAVI(3)\nc\n",
         {"x1|", "x2|", "x3a|x3b|"},
         {}},
        {"empty second pass stops the list",
         "VirtualDub.Open(1)\nx1\nVirtualDub.SaveAVI(1)\nVirtualDub.Open(2)\nVirtualDub.SaveAVI(2)\n"
         "VirtualDub.Open(3)\nx3\nVirtualDub.SaveAVI(3)\nend\n",
         {"x1|"},
         {}},
        {"a job without a save statement gives no pass, and says so",
         "VirtualDub.Open(1)\nx1\nx2\nx3",
         {},
         {"the job opened at line 1 of @ " + noOutput}},
        {"a job without a save line runs to the next save, and the next job is looked for after it",
         "VirtualDub.Open(1)\nx1\nVirtualDub.Close()\nVirtualDub.Open(2)\nx2\nVirtualDub.SaveAVI(2)\nend\n",
         {"x1|x2|"},
         {"left out 2" + leftOut}},
        {"the job's end line ends a job without a save",
         "VirtualDub.Open(1)\nx1\n// $endjob\nVirtualDub.Open(2)\nx2\nVirtualDub.SaveAVI(2)\nend\n",
         {"x2|"},
         {"the job opened at line 1 of @ " + noOutput}},
        {"a save on the last line ends its pass", "VirtualDub.Open(1)\nx1\nVirtualDub.SaveAVI(1)", {"x1|"}, {}},
        {"only statements at the start of a line count",
         "// VirtualDub.Open(c)\nx = \"VirtualDub.Open(n)\";\n  VirtualDub.Open(1)\nx1\ny = VirtualDub.SaveAVI;\n"
         "// VirtualDub.SaveAVI(c)\n\tVirtualDub.SaveAVI(1)\nend\n",
         {"x1|y = VirtualDub.SaveAVI;|// VirtualDub.SaveAVI(c)|"},
         {}},
        {"comments only", "// one\n// two\n", {}, {}},
        // With a line end or without, an Open on the last line is a job with no output call.
        {"open on the last line", "x\nVirtualDub.Open(1)", {}, {"the job opened at line 2 of @ " + noOutput}},
        {"open on the last line, ended",
         "x\nVirtualDub.Open(1)\r\n",
         {},
         {"the job opened at line 2 of @ " + noOutput}},
        {"case matters", "virtualdub.open(1)\nx\nVirtualDub.SaveAVI\n", {}, {}},
        // Vertical tab and form feed are blanks to VirtualDub wherever it classifies a line.
        {"vertical tab and form feed are blanks before statements and directives",
         "\v\fVirtualDub.Open(1)\nx1\n\f// $endjob\nVirtualDub.Open(2)\nx2\n\v//\f$logent 0 x\n"
         "\fVirtualDub.SaveAVI(2)\nx3\n\v\fVirtualDub.Close()\n",
         {"x2|"},
         {"the job opened at line 1 of @ " + noOutput, "left out 1 VirtualDub directive lines from @"}},
        // Format calls choose the output's format and stay; the output calls end the job, each
        // known by its whole name.
        {"format calls are settings, output calls of every kind end a job",
         "VirtualDub.Open(1)\nVirtualDub.SaveFormatAVI();\nVirtualDub.SaveFormat(\"f\",\"mkv\");\n"
         "VirtualDub.SaveAudioFormat(\"\");\nVirtualDub.SaveAVIx();\nVirtualDub.SaveAudio(\"1.wav\");\n"
         "VirtualDub.Open(2)\nx2\nVirtualDub.RunNullVideoPass();\nVirtualDub.Open(3)\nx3\n"
         "VirtualDub.ExportViaEncoderSet(\"3.mp4\",\"set\");\nVirtualDub.Open(4)\nx4\nVirtualDub.SaveAnimatedPNG(\"4\")"
         ";\n"
         "VirtualDub.Open(5)\nx5\nVirtualDub.SaveRawVideo (\"5\");\n",
         {"VirtualDub.SaveFormatAVI();|VirtualDub.SaveFormat(\"f\",\"mkv\");|VirtualDub.SaveAudioFormat(\"\");|"
          "VirtualDub.SaveAVIx();|",
          "x2|", "x3|", "x4|", "x5|"},
         {}},
        // A job whose lines were all left out ends the reading, as a job of no lines does.
        {"a job of file statements alone ends the reading",
         "VirtualDub.Open(1)\nVirtualDub.Append(\"a\");\nVirtualDub.AppendSequence(\"b\",0);\nVirtualDub.SaveAVI(1)\n"
         "VirtualDub.Open(2)\nx2\nVirtualDub.SaveWAV(2)\n",
         {},
         {"left out 2" + leftOut}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.Write("list.jobs", c.text);
        tVCFs passes;
        Log log;
        log.lines.clear();
        ParseJobsFile(passes, path, log);
        EXPECT_EQ(PassesOf(passes), c.passes);
        Lines expectedLog{"process Jobs File (" + path + ") -------------------"};
        for (const auto& l : c.log) expectedLog.push_back(ReplaceAll(l, "@", path));
        expectedLog.push_back("... done");
        EXPECT_EQ(log.lines, expectedLog);
    }
}

// A settings file is read with the same rules: blanks as VirtualDub sees them, and none of its
// own files.
TEST(PassList, SettingsFileLinesLeftOut) {
    TempDir dir;
    const std::string vcf =
        dir.Write("s.vcf",
                  "\v// $job \"X\"\r\n//\v$input \"zzz\"\r\n\fVirtualDub.Open(\"C:\\\\in.avi\");\r\n"
                  "VirtualDub.OpenSequence(\"C:\\\\s0.bmp\",0);\r\nkept\r\n"
                  "\tVirtualDub.Append(\"C:\\\\more.avi\");\r\nVirtualDub.SaveAudioFormat(\"\");\r\n"
                  "VirtualDub.SaveAnimatedGIF(\"C:\\\\a.gif\");\r\nVirtualDub.Close();\r\n"
                  "VirtualDub.Closed = 1;\r\n\f// $endjob\r\n");
    Rows rows({vcf});
    Log log;
    tVCFs passes;
    ParseVCFsClick(passes, rows, log);
    EXPECT_EQ(PassesOf(passes), (Lines{"kept|VirtualDub.SaveAudioFormat(\"\");|VirtualDub.Closed = 1;|"}));
    EXPECT_EQ(log.lines, (Lines{"left out 3 VirtualDub directive lines from " + vcf,
                                "left out 5 statements that open, append, save or close a file from " + vcf}));
}

// Rows are worked through in order until one throws. Whatever was done before then stays: the pass
// from a.vcf, and the rows blanked for files that count as missing. A caller that catches the
// error therefore holds a partly filled list of passes.
TEST(PassList, UnreadableSourceStopsWithWhatWasDoneKept) {
    TempDir dir;
    std::string vcf = dir.Write("a.vcf", "a");
    // Only regular files are sources: a socket and a pipe count as missing, and the pipe, which
    // has no writer, must not hold the reader.
#ifdef _WIN32
    const std::string socket = "NUL", fifo = "CON";  // devices, where Windows has no such files
#else
    std::string socket = dir.Socket("socket.vcf");
    std::string fifo = dir.Fifo("pipe.jobs");
#endif
    std::string held = dir.Sparse("held.vcf", kMaxTextFileBytes + 1);  // exists, yet is refused
    Rows rows({vcf, dir / "gone.vcf", socket, fifo, held, dir / "gone too.vcf"});
    Log log;
    tVCFs passes;
    try {
        ParseVCFsClick(passes, rows, log);
        FAIL();
    } catch (const FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + held + "\". " + test::SystemText(test::kTooLarge));
    }
    EXPECT_EQ(PassesOf(passes), (Lines{"a|"}));
    // The last row still names a file that does not exist, which shows that reading stopped at the
    // refused one.
    EXPECT_EQ(rows.rows, (Lines{vcf, "", "", "", held, dir / "gone too.vcf"}));
    EXPECT_TRUE(log.lines.empty());
}

// The first pass has no previous output and takes its name from the video; each later one swaps
// the number at the end of the previous output. For movie.avi that gives movie - 0.avi, then " -
// 0" goes and " - 1" comes. Only the last suffix counts, so a video called a - 0.avi keeps its own
// " - 0", and a dot in a folder name, as in C:\v.d, starts no extension.
TEST(Naming, OutputsChainFromPassToPass) {
    struct Case {
        const char* video;
        Lines outputs;
    };
    const Case cases[] = {
        {"C:\\v\\movie.avi", {"C:\\v\\movie - 0.avi", "C:\\v\\movie - 1.avi", "C:\\v\\movie - 2.avi"}},
        {"C:\\v\\movie", {"C:\\v\\movie - 0", "C:\\v\\movie - 1", "C:\\v\\movie - 2"}},
        {"C:\\v.d\\movie", {"C:\\v.d\\movie - 0", "C:\\v.d\\movie - 1", "C:\\v.d\\movie - 2"}},
        {"C:\\v\\a - 0.avi", {"C:\\v\\a - 0 - 0.avi", "C:\\v\\a - 0 - 1.avi", "C:\\v\\a - 0 - 2.avi"}},
        {"/home/u/clip.part1.avi",
         {"/home/u/clip.part1 - 0.avi", "/home/u/clip.part1 - 1.avi", "/home/u/clip.part1 - 2.avi"}},
    };
    for (const auto& c : cases) {
        std::string previous;
        Lines outputs;
        // The assignment inside the call feeds each result to the next round; the names chain, so
        // the passes must be asked for in order from 0.
        for (int k = 0; k < 3; ++k) outputs.push_back(previous = PassOutputPath(c.video, previous, k));
        EXPECT_EQ(outputs, c.outputs) << c.video;
    }
    // From pass 10 on the numbers grow a digit; " - 9" comes off before " - 10" goes on.
    EXPECT_EQ(PassOutputPath("x.avi", "C:\\v\\m - 9.avi", 10), "C:\\v\\m - 10.avi");
    EXPECT_EQ(PassOutputPath("x.avi", "C:\\v\\m - 10.avi", 11), "C:\\v\\m - 11.avi");
}

// An output folder changes only the folder of every output: the list is the list without one,
// each output's folder swapped, and each pass reads from there.
TEST(JobWriter, AnOutputFolderChangesOnlyTheOutputsFolder) {
    tVCFs passes;
    for (const char* line : {"s0", "s1", "s2"}) passes.AddPass(std::make_unique<TPass>(Lines{line}));
    struct Case {
        Lines videos;
        std::string folder, from, to;  // each output's folder `from` becomes `to`
    };
    const Case cases[] = {
        {{"C:\\v\\movie.avi", "C:\\v\\a - 0.avi"}, "D:\\out", "C:\\v\\", "D:\\out\\"},
        {{"C:\\v\\movie.avi"}, "D:\\out\\", "C:\\v\\", "D:\\out\\"},
        {{"\\\\nas\\v\\clip"}, "\\\\nas\\done", "\\\\nas\\v\\", "\\\\nas\\done\\"},
        {{"/srv/v/movie.avi", "/srv/v/b.mkv"}, "/srv/out", "/srv/v/", "/srv/out/"},
    };
    for (const auto& c : cases) {
        std::string expected = BuildJobList(c.videos, passes);
        for (const std::string& video : c.videos) {
            std::string previous, moved;
            for (int k = 0; k < 3; ++k) {
                // The name is chained in the video's own folder and only then moved, since the
                // folder must not influence the numbering: "C:\v\movie - 0.avi" becomes
                // "D:\out\movie - 0.avi", and the next round still starts from the unmoved name.
                previous = PassOutputPath(video, previous, k);
                moved = c.to + previous.substr(c.from.size());
                // The quotes are part of the searched text, so a whole path is swapped and not the
                // start of a longer one. A path appears plain in the comment lines and escaped in
                // the script; for a path without backslashes both forms are the same, and this
                // first replacement already covers the script.
                expected = ReplaceAll(expected, "\"" + previous + "\"", "\"" + moved + "\"");
                expected = ReplaceAll(expected, "\"" + EscapeBackslashes(previous) + "\"",
                                      "\"" + EscapeBackslashes(moved) + "\"");
            }
        }
        EXPECT_EQ(BuildJobList(c.videos, passes, c.folder), expected) << c.folder;
    }
}

TEST(ReplaceAllText, ScansLeftToRightWithoutOverlapOrRescan) {
    // Matches are taken at 0 and 2, each giving one "a"; scanning the result again would find "aa"
    // once more and end with "a".
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("a\\b", "\\", "\\\\"), "a\\\\b");
    EXPECT_EQ(ReplaceAll("ABab", "ab", "x"), "ABx");
    EXPECT_EQ(EscapeBackslashes("\\\\server\\share\\a.avi"), "\\\\\\\\server\\\\share\\\\a.avi");
    EXPECT_EQ(EscapeScriptString("C:\\a\"b.avi"), "C:\\\\a\\\"b.avi");
}

TEST(JobWriter, NoFilesOrNoPassesGiveEightLines) {
    const std::string expected = kHeader + "// $numjobs 0\r\n//\r\n// $done\r\n";
    TempDir dir;
    std::string vcf = dir.Write("a.vcf", "x");
    struct Case {
        Lines videos;
        Lines rows;
    };
    // Jobs are videos times passes, and each case makes one factor zero: no video, no source row,
    // or a row whose file is missing. A list is still written, complete with its end line, rather
    // than no file.
    const Case cases[] = {{{}, {vcf}}, {{"C:\\v\\a.avi"}, {}}, {{"C:\\v\\a.avi"}, {dir / "missing.vcf"}}};
    for (const auto& c : cases) {
        Rows rows(c.rows);
        Log log;
        tVCFs passes;
        suitempMakeJobsFileClick(c.videos, rows, log, passes, dir / "out.jobs");
        EXPECT_EQ(ReadAll(dir / "out.jobs"), expected);
    }
}

TEST(JobWriter, TwoFilesTwoPassesWholeFile) {
    TempDir dir;
    std::string p0 =
        dir.Write("p0.vcf", "VirtualDub.audio.SetMode(0);\r\nVirtualDub.video.filters.Add(\"C:\\\\f.vdf\");\r\n");
    std::string p1 = dir.Write("p1.vcf", "");
    Rows rows({p0, p1});
    Log log;
    tVCFs passes;
    const Lines videos{"C:\\v\\movie.avi", "\\\\server\\share\\clip"};
    suitempMakeJobsFileClick(videos, rows, log, passes, dir / "out.jobs");

    const std::string s0 = "VirtualDub.audio.SetMode(0);\r\nVirtualDub.video.filters.Add(\"C:\\\\f.vdf\");\r\n";
    // Two videos times two passes make four jobs, all passes of the first video before those of
    // the second. Job 2 reads what job 1 writes, so the order of the jobs in the list is also the
    // order they need to run in.
    const std::string expected =
        kHeader + "// $numjobs 4\r\n//\r\n" +
        Job(1, "C:\\v\\movie.avi", "C:\\v\\movie - 0.avi", "C:\\\\v\\\\movie.avi", "C:\\\\v\\\\movie - 0.avi", s0) +
        Job(2, "C:\\v\\movie - 0.avi", "C:\\v\\movie - 1.avi", "C:\\\\v\\\\movie - 0.avi", "C:\\\\v\\\\movie - 1.avi",
            "") +
        Job(3, "\\\\server\\share\\clip", "\\\\server\\share\\clip - 0", "\\\\\\\\server\\\\share\\\\clip",
            "\\\\\\\\server\\\\share\\\\clip - 0", s0) +
        Job(4, "\\\\server\\share\\clip - 0", "\\\\server\\share\\clip - 1", "\\\\\\\\server\\\\share\\\\clip - 0",
            "\\\\\\\\server\\\\share\\\\clip - 1", "") +
        "// $done\r\n";
    EXPECT_EQ(ReadAll(dir / "out.jobs"), expected);
    EXPECT_TRUE(log.lines.empty());

    // Read back as a settings source: one pass per job, in job order (the empty pass stops it).
    tVCFs back;
    ParseJobsFile(back, dir / "out.jobs", log);
    // Job 2 holds nothing between its Open and SaveAVI, which stops the reading, so one pass comes
    // back from four jobs and the settings of job 3 are not reached.
    EXPECT_EQ(PassesOf(back), (Lines{"VirtualDub.audio.SetMode(0);|VirtualDub.video.filters.Add(\"C:\\\\f.vdf\");|"}));
}

TEST(JobWriter, NamingCasesWholeFile) {
    TempDir dir;
    Rows rows({dir.Write("p0.vcf", "s0"), dir.Write("p1.vcf", "s1")});
    Log log;
    tVCFs passes;
    suitempMakeJobsFileClick({"C:\\v\\movie.avi", "C:\\v.d\\movie", "C:\\v\\a - 0.avi"}, rows, log, passes,
                             dir / "out.jobs");
    // Script literals double every backslash; the comment lines keep them single.
    auto esc = [](std::string p) {
        // The inserted backslash lands before the found one, so the search moves on by two; a step
        // of one would find the old backslash again and go on doubling it without end.
        for (std::size_t i = 0; (i = p.find('\\', i)) != std::string::npos; i += 2) p.insert(i, 1, '\\');
        return p;
    };
    const char* chains[][3] = {
        {"C:\\v\\movie.avi", "C:\\v\\movie - 0.avi", "C:\\v\\movie - 1.avi"},
        {"C:\\v.d\\movie", "C:\\v.d\\movie - 0", "C:\\v.d\\movie - 1"},
        {"C:\\v\\a - 0.avi", "C:\\v\\a - 0 - 0.avi", "C:\\v\\a - 0 - 1.avi"},
    };
    std::string expected = kHeader + "// $numjobs 6\r\n//\r\n";
    int n = 0;
    for (const auto& c : chains)
        for (int k = 0; k < 2; ++k)
            expected += Job(++n, c[k], c[k + 1], esc(c[k]), esc(c[k + 1]), "s" + std::to_string(k) + "\r\n");
    expected += "// $done\r\n";
    EXPECT_EQ(ReadAll(dir / "out.jobs"), expected);
}

TEST(JobWriter, ReadingBackItsOwnOutputGivesPassPerJob) {
    TempDir dir;
    Rows rows({dir.Write("p0.vcf", "first"), dir.Write("p1.vcf", "second")});
    Log log;
    tVCFs passes;
    suitempMakeJobsFileClick({"/v/a.avi", "/v/b.avi"}, rows, log, passes, dir / "out.jobs");
    // The output may name a job list that is one of the sources: it is read first, then replaced.
    Rows again({dir / "out.jobs"});
    suitempMakeJobsFileClick({"/v/c.avi"}, again, log, passes, dir / "out.jobs");
    EXPECT_EQ(PassesOf(passes), (Lines{"first|", "second|", "first|", "second|"}));
    EXPECT_NE(ReadAll(dir / "out.jobs").find("// $numjobs 4\r\n"), std::string::npos);
}

TEST(JobWriter, JobNumbersFromTenOnWholeFile) {
    TempDir dir;
    Rows rows({dir.Write("p.vcf", "x")});
    Log log;
    tVCFs passes;
    Lines videos;
    std::string expected = kHeader + "// $numjobs 12\r\n//\r\n";
    for (int i = 0; i < 12; ++i) {
        std::string v = "/v/f" + std::to_string(i), out = v + " - 0.avi";
        videos.push_back(v + ".avi");
        expected += Job(i + 1, v + ".avi", out, v + ".avi", out, "x\r\n");
    }
    expected += "// $done\r\n";
    suitempMakeJobsFileClick(videos, rows, log, passes, dir / "out.jobs");
    EXPECT_EQ(ReadAll(dir / "out.jobs"), expected);
}

TEST(JobWriter, QuotesInNamesCannotEndTheLiteral) {
    TempDir dir;
    Rows rows({dir.Write("p.vcf", "x")});
    Log log;
    tVCFs passes;
    suitempMakeJobsFileClick({"/v/a\");Evil(\".avi"}, rows, log, passes, dir / "out.jobs");
    std::string text = ReadAll(dir / "out.jobs");
    // The name tries to end the string and start a statement of its own. In the script its quotes
    // carry a backslash and stay inside the literal; the "$input" comment line shows the name
    // unescaped.
    EXPECT_NE(text.find("VirtualDub.Open(\"/v/a\\\");Evil(\\\".avi\",\"\",0);\r\n"), std::string::npos);
    EXPECT_NE(text.find("// $input \"/v/a\");Evil(\".avi\"\r\n"), std::string::npos);
}

TEST(JobWriter, FailuresLeaveTheOldJobListUntouched) {
    TempDir dir;
    std::string out = dir.Write("out.jobs", "old\r\n");
    std::string vcf = dir.Write("p.vcf", "x");
    Log log;
    tVCFs passes;

    // A file name with a line break cannot be written as a job.
    Rows rows({vcf});
    try {
        suitempMakeJobsFileClick({"/v/ok.avi", "/v/bad\nname.avi"}, rows, log, passes, out);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The file name \"/v/bad\nname.avi\" holds a line break, which a job list cannot hold");
    }
    EXPECT_EQ(ReadAll(out), "old\r\n");

    // A source that exists but cannot be read ends the request before writing.
    Rows held({vcf, dir.Sparse("held.jobs", kMaxTextFileBytes + 1)});
    EXPECT_THROW(suitempMakeJobsFileClick({"/v/a.avi"}, held, log, passes, out), FileOpenError);
    EXPECT_EQ(ReadAll(out), "old\r\n");

    // A missing output folder.
    Rows rows2({vcf});
    try {
        suitempMakeJobsFileClick({"/v/a.avi"}, rows2, log, passes, dir / "nofolder/out.jobs");
        FAIL();
    } catch (const FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir / "nofolder/out.jobs" + "\". " +
                                             test::SystemText(test::kMissingFolder));
    }
    // Passes are read before the output is created, so the last request left its one pass behind
    // even though it wrote nothing. The count is 1 and not 3 because each request starts from an
    // empty list of passes.
    EXPECT_EQ(passes.Count(), 1);
}

TEST(JobWriter, OutputNamesFollowTheNamingRuleOverManyPasses) {
    tVCFs passes;
    // Empty passes will do, since a name depends on the pass number and not on the settings.
    // Twelve of them go past 9, where the number at the end grows to two digits.
    for (int k = 0; k < 12; ++k) passes.AddPass(std::make_unique<TPass>());
    const Lines videos = {"C:\\v\\m.avi", "C:\\v.d\\m", "C:\\v\\a - 0.avi", "C:\\v\\b - 9.avi - 9.avi", "x:.avi"};
    const std::string text = BuildJobList(videos, passes);
    Lines written;
    // Skips the 12 characters of the search text, then takes everything up to a quote followed by
    // a line end, so a quote inside a name would not cut it. The loop ends when find returns npos.
    for (std::size_t at = 0; (at = text.find("// $output \"", at)) != std::string::npos;) {
        at += 12;
        written.push_back(text.substr(at, text.find("\"\r\n", at) - at));
    }
    Lines expected;
    for (const auto& v : videos) {
        std::string previous;
        for (int k = 0; k < 12; ++k) expected.push_back(previous = PassOutputPath(v, previous, k));
    }
    EXPECT_EQ(written, expected);
}

TEST(JobWriter, StoppedWritingLeavesTheOldListAndNoTemporaryFile) {
    TempDir dir;
    const std::string out = dir.Write("out.jobs", "old\r\n");
    tVCFs passes;
    passes.AddPass(std::make_unique<TPass>(Lines{"x"}));
    Lines videos;
    for (int i = 0; i < 20000; ++i) videos.push_back("/v/clip " + std::to_string(i) + ".avi");
    std::size_t asked = 0;
    // One pass over 20000 videos makes 20000 jobs. The callback gets a count of what is done, and
    // returning false stops the work. The counts have to hit 15000 exactly, and no call may follow
    // the refusal, or asked would hold a later count.
    EXPECT_FALSE(WriteJobList(out, videos, passes, [&](std::size_t done) {
        asked = done;
        return done < 15000;
    }));
    EXPECT_EQ(asked, 15000u);
    EXPECT_EQ(ReadAll(out), "old\r\n");
    EXPECT_FALSE(std::filesystem::exists(sys::TemporaryFor(out)));

    EXPECT_TRUE(WriteJobList(out, videos, passes, [](std::size_t) { return true; }));
    EXPECT_EQ(ReadAll(out), BuildJobList(videos, passes));
}

namespace {

// A script string literal as VirtualDub's interpreter decodes it.
std::string Unescaped(std::string_view literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        // A backslash at the very end has nothing to escape and stands for itself; without the
        // size test the next branch would read past the end.
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            out += literal[i];
        } else if (literal[++i] == 'x' && i + 2 < literal.size()) {
            // Here i stands on the x, and the condition above made sure two characters follow:
            // \x53 gives 0x53, an "S". Adding 2 moves to the last digit, and the loop's own ++i
            // steps past it.
            out += static_cast<char>(std::stoi(std::string(literal.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += literal[i];
        }
    }
    return out;
}

// The first string argument of the statement `call` on `line`, decoded; "" when the line is not it.
std::string ArgumentOf(std::string_view line, std::string_view call) {
    // The order of the two tests matters: once the first has passed, the line is at least as long
    // as the call and the second substr starts within it. On a shorter line that start would lie
    // past the end and substr would throw.
    if (line.substr(0, call.size()) != call || line.substr(call.size(), 2) != "(\"") return {};
    // Starts behind the opening quote and steps over an escaped character in twos, so the quote in
    // \" does not end the argument.
    std::size_t end = call.size() + 2;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    return Unescaped(line.substr(call.size() + 2, end - call.size() - 2));
}

// One job as the loader understood it. Name and paths come from the directives, files from the
// script statements, so a job that displays one path and opens another shows up as a difference.
struct LoadedJob {
    std::string name, input, output;
    // The script's file statements, each as "<call> <first argument>", in script order.
    Lines files;
    bool operator==(const LoadedJob&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LoadedJob& job) {
    out << "{" << job.name << ", " << job.input << " -> " << job.output << ":";
    for (const auto& f : job.files) out << " [" << f << "]";
    return out << "}";
}

bool IsCBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipCBlanks(std::string_view s) {
    while (!s.empty() && IsCBlank(s.front())) s.remove_prefix(1);
    return s;
}

// What follows "$" on a line VirtualDub's loader obeys, or nullopt: blanks as C knows them, "//",
// blanks, "$".
std::optional<std::string_view> DirectiveOf(std::string_view line) {
    line = SkipCBlanks(line);
    if (line.substr(0, 2) != "//") return std::nullopt;
    line = SkipCBlanks(line.substr(2));
    if (line.empty() || line.front() != '$') return std::nullopt;
    return line.substr(1);
}

// A directive's argument as the loader takes it: a quoted text up to the next quote.
std::string QuotedArgument(std::string_view rest) {
    rest = SkipCBlanks(rest);
    if (rest.empty() || rest.front() != '"') return std::string(rest);
    rest.remove_prefix(1);
    // No escape is decoded here, so a name with quotes is cut at the first one: b "q".avi is read
    // as "b ". Without a closing quote find gives npos and the rest is taken whole.
    return std::string(rest.substr(0, rest.find('"')));
}

// A script line's statements as VirtualDub's interpreter runs them: parted by ";", each without
// the blanks between its tokens and without its comment; literals kept whole.
Lines StatementsOf(std::string_view line) {
    Lines out;
    std::string statement;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, line.size());
            statement += line.substr(i, end - i);
            i = end - 1;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (c == ';') {
            out.push_back(std::exchange(statement, {}));
        } else if (!IsCBlank(c)) {
            statement += c;
        }
    }
    if (!statement.empty()) out.push_back(statement);
    return out;
}

// The jobs as VirtualDub's loader sees a list: every "// $" line is a directive wherever it
// stands, a job runs from "$job" to "$endjob" and its script from "$script" on; anything it would
// crash on or refuse fails the test. Every call, wherever it stands in a statement, that opens,
// appends, writes or closes a file, ends VirtualDub or starts something outside the job is noted,
// and so is the VirtualDub object used as anything but the owner of a method.
std::vector<LoadedJob> LoadTheWayVirtualDubDoes(const std::string& text) {
    static const char* const kNoted[] = {"Open",
                                         "OpenSequence",
                                         "__OpenTest",
                                         "Append",
                                         "AppendSequence",
                                         "Close",
                                         "SaveAVI",
                                         "SaveCompatibleAVI",
                                         "SaveSegmentedAVI",
                                         "SaveWAV",
                                         "SaveAudio",
                                         "SaveRawAudio",
                                         "SaveRawVideo",
                                         "SaveImageSequence",
                                         "SaveImageSequence2",
                                         "SaveAnimatedGIF",
                                         "SaveAnimatedPNG",
                                         "ExportViaEncoderSet",
                                         "RunNullVideoPass",
                                         "Exit",
                                         "Preview",
                                         "StartServer"};
    std::vector<LoadedJob> jobs;
    bool inJob = false, inScript = false;
    LoadedJob job;
    for (LineCursor line(text, ZeroByte::EndsLine); !line.AtEnd(); line.Advance()) {
        if (const auto d = DirectiveOf(line.Line())) {
            auto is = [&](std::string_view word) {
                return d->substr(0, word.size()) == word &&
                       (d->size() == word.size() || !std::isalpha(static_cast<unsigned char>((*d)[word.size()])));
            };
            const std::string_view rest = d->substr(std::min(d->size(), d->find_first_of(" \t") + 1));
            if (is("job")) {
                EXPECT_FALSE(inJob) << "a job starts inside a job";
                inJob = true, inScript = false, job = {};
                job.name = QuotedArgument(rest);
            } else if (is("input")) {
                job.input = QuotedArgument(rest);
            } else if (is("output")) {
                job.output = QuotedArgument(rest);
            } else if (is("script")) {
                EXPECT_TRUE(inJob) << "a script outside a job";
                EXPECT_FALSE(inScript) << "a second script line drops the job's Open";
                inScript = true;
            } else if (is("endjob")) {
                EXPECT_TRUE(inJob) << "the end of a job that is not there crashes VirtualDub";
                jobs.push_back(job);
                inJob = inScript = false;
            } else if (is("done")) {
                EXPECT_FALSE(inJob) << "the list ends inside a job";
                break;
            }
            continue;
        }
        if (!inScript) continue;
        for (const std::string& s : StatementsOf(line.Line())) {
            for (std::size_t at = s.find("VirtualDub"); at != std::string::npos; at = s.find("VirtualDub", at + 1)) {
                const bool inLiteral = std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at), '"') % 2 == 1;
                if (inLiteral || (at > 0 && (std::isalnum(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '_' ||
                                             s[at - 1] == '.')))
                    continue;
                if (s.compare(at, 11, "VirtualDub.") != 0) {
                    job.files.push_back("VirtualDub object used by another name");
                    continue;
                }
                for (const char* call : kNoted) {
                    const std::string full = std::string("VirtualDub.") + call;
                    if (s.compare(at, full.size() + 1, full + "(") == 0)
                        job.files.push_back(std::string(call) + " " + ArgumentOf(s.substr(at), full));
                }
            }
        }
    }
    return jobs;
}

std::string VdubFixture(const char* name) {
    return std::string(OSTREVIN_VDUB_DIR) + "/" + name;
}

}  // namespace

// Settings sources as people have them: hand-edited settings with directive lines, lists that
// VirtualDub rewrote, jobs saved with other calls, a zero byte. Whatever they hold, the written
// list loads in VirtualDub as exactly files x passes jobs with the intended paths.
TEST(JobWriter, ListsLoadInVirtualDubAsMeantWhateverTheSourcesHold) {
    struct Case {
        const char* source;
        Lines passes;
        Lines log;  // after "process Jobs File" for a job list; "@" stands for the source's path
    };
    const std::string leftOut = " statements that open, append, save or close a file from @";
    const Case cases[] = {
        {"hand-edited.vcf",
         {"// VirtualDub settings, edited by hand|VirtualDub.audio.SetSource(1);|"
          "VirtualDub.video.SetCompression(0x64697678,0,10000,0);|VirtualDub.video.filters.Clear();|"
          "// a comment that stays|"},
         {"left out 5 VirtualDub directive lines from @"}},
        {"rewritten.jobs",
         {"VirtualDub.video.SetMode(1);|",
          "VirtualDub.video.filters.Add(\"x\");|// VirtualDub.SaveAVI(\"not a statement\");|"},
         {}},
        {"compatible.jobs", {"VirtualDub.audio.SetMode(0);|", "VirtualDub.video.SetMode(3);|"}, {}},
        {"zero-byte.jobs", {"VirtualDub.video.SetMode(1);|", "VirtualDub.video.SetMode(2);|"}, {}},
        // Vertical tab and form feed before "//", "$" and statements.
        {"blanks.vcf",
         {"VirtualDub.audio.SetMode(0);|VirtualDub.video.SetMode(1);|"},
         {"left out 3 VirtualDub directive lines from @"}},
        {"blanks.jobs",
         {"VirtualDub.video.SetMode(1);|", "VirtualDub.audio.SetMode(0);|"},
         {"left out 1 VirtualDub directive lines from @"}},
        // VirtualDub2's jobs: format calls before the filters, an analysis pass, an export.
        {"virtualdub2.jobs",
         {"VirtualDub.audio.SetSource(1);|VirtualDub.audio.SetMode(0);|VirtualDub.video.SetMode(3);|"
          "VirtualDub.video.SetCompression();|VirtualDub.SaveFormat(\"FFMpeg\",\"mkv\");|"
          "VirtualDub.SaveAudioFormat(\"\");|VirtualDub.video.filters.BeginUpdate();|"
          "VirtualDub.video.filters.Clear();|VirtualDub.video.filters.Add(\"resize\");|"
          "VirtualDub.video.filters.instance[0].Config(640,480,0,4,3,0,0,0,0,0,0,0,0);|"
          "VirtualDub.video.filters.EndUpdate();|VirtualDub.audio.filters.Clear();|"
          "VirtualDub.audio.filters.Add(\"input\");|VirtualDub.audio.filters.Add(\"output\");|"
          "VirtualDub.audio.filters.Connect(0, 0, 1, 0);|VirtualDub.subset.Clear();|"
          "VirtualDub.subset.AddRange(0,250);|VirtualDub.video.SetRange();|VirtualDub.project.ClearTextInfo();|"
          "VirtualDub.project.AddTextInfo(\"ISFT\", \"VirtualDub2\");|// -- $reloadstop --|",
          "VirtualDub.video.SetMode(1);|VirtualDub.SaveFormatAVI();|VirtualDub.SaveAudioFormat(\"\");|"
          "VirtualDub.video.filters.BeginUpdate();|VirtualDub.video.filters.Clear();|"
          "VirtualDub.video.filters.Add(\"Deshaker v3.1\");|VirtualDub.video.filters.EndUpdate();|",
          "VirtualDub.video.SetMode(1);|VirtualDub.SaveFormatAVI();|VirtualDub.video.filters.Clear();|"
          "VirtualDub.video.filters.Add(\"sharpen\");|"},
         {}},
        // A hand-edited job used as settings, and jobs that append segments or save nothing.
        {"own-files.vcf",
         {"// a job saved by hand, used as settings|VirtualDub.audio.SetMode(0);|"
          "VirtualDub.video.filters.Add(\"blur\");|"},
         {"left out 3" + leftOut}},
        {"own-files.jobs",
         {"VirtualDub.video.SetMode(1);|", "VirtualDub.video.SetMode(2);|"},
         {"the job opened at line 19 of @ writes no output (no SaveAVI or other output call), so it gives no pass",
          "left out 2" + leftOut}},
        // Statements that open, save or close wherever they stand on a line, with any blanks
        // between their tokens; literals and comments are data.
        {"statements.vcf",
         {"// statements that open, save or close stand anywhere on a line|VirtualDub.audio.SetMode(0);|"
          "VirtualDub.video.SetMode(1);|VirtualDub.video.filters.Clear();|"
          "VirtualDub.audio.SetSource(1); VirtualDub.audio.SetMode(1);|"
          "VirtualDub.video.filters.Add(\"VirtualDub.SaveAVI(\\\"C:\\\\\\\\in a literal.avi\\\");\"); "
          "// VirtualDub.Close();|"},
         {"left out 8" + leftOut}},
        {"statements.jobs",
         {"VirtualDub.audio.SetMode(0);|VirtualDub.video.SetMode(1);|", "VirtualDub.video.SetMode(2);|"},
         {}},
        // What ends VirtualDub or starts something that waits outside the job.
        {"ending.vcf",
         {"VirtualDub.audio.SetMode(0);|VirtualDub.video.SetMode(1);|"},
         {"left out 3 statements that end VirtualDub or start something outside the job (Exit, Preview, StartServer) "
          "from @"}},
        // VirtualDub2's image sequence from a given number is an output call too.
        {"sequence2.vcf", {"VirtualDub.video.SetMode(1);|"}, {"left out 1" + leftOut}},
        {"sequence2.jobs", {"VirtualDub.video.SetMode(1);|"}, {}},
        {"open-at-end.jobs",
         {"VirtualDub.video.SetMode(1);|"},
         {"the job opened at line 4 of @ writes no output (no SaveAVI or other output call), so it gives no pass"}},
    };
    const Lines videos = {"C:\\v\\take VirtualDub.Open(y).avi", "C:\\v\\b \"q\".avi"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        const std::string source = VdubFixture(c.source);
        Rows rows({source});
        Log log;
        tVCFs passes;
        suitempMakeJobsFileClick(videos, rows, log, passes, dir / "out.jobs");
        EXPECT_EQ(PassesOf(passes), c.passes);
        Lines expectedLog;
        for (const auto& l : c.log) expectedLog.push_back(ReplaceAll(l, "@", source));
        if (std::string(c.source).find(".jobs") != std::string::npos) {
            expectedLog.insert(expectedLog.begin(), "process Jobs File (" + source + ") -------------------");
            expectedLog.push_back("... done");
        }
        EXPECT_EQ(log.lines, expectedLog);

        // Exactly files x passes jobs, each opening its input and saving its output, and nothing else.
        std::vector<LoadedJob> expected;
        for (const auto& v : videos) {
            std::string previous;
            for (int k = 0; k < passes.Count(); ++k) {
                const std::string input = previous.empty() ? v : previous;
                const std::string output = PassOutputPath(v, previous, k);
                // The "$input" and "$output" display strings are read up to the next quote.
                expected.push_back({"Auto-Job " + std::to_string(expected.size() + 1),
                                    input.substr(0, input.find('"')),
                                    output.substr(0, output.find('"')),
                                    {"Open " + input, "SaveAVI " + output, "Close "}});
                previous = output;
            }
        }
        EXPECT_EQ(LoadTheWayVirtualDubDoes(ReadAll(dir / "out.jobs")), expected);
    }
}

// A statement that gives VirtualDub's object, or one of its methods, a name of the script's own
// hides what it opens or saves: the source is refused by name and line, and nothing is made.
TEST(PassList, SourcesThatRenameVirtualDubAreRefusedWithTheLine) {
    TempDir dir;
    struct Case {
        std::string source;
        std::size_t line;
        const char* statement;
        const char* why;
    };
    const Case cases[] = {
        {VdubFixture("aliased.vcf"), 2, "declare vd; vd = VirtualDub;", "gives VirtualDub's object another name"},
        {dir.Write("method.vcf", "declare s;\r\ns = VirtualDub.SaveAVI;\r\ns(\"C:\\\\x.avi\");\r\n"), 3,
         "s(\"C:\\\\x.avi\");", "calls a method through a name of its own"},
        {dir.Write("passed.jobs",
                   "VirtualDub.Open(\"a\");\r\nVirtualDub.video.SetMode( ( VirtualDub ) .SaveAVI );\r\n"
                   "VirtualDub.SaveAVI(\"b\");\r\n"),
         2, "VirtualDub.video.SetMode( ( VirtualDub ) .SaveAVI );", "gives VirtualDub's object another name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Rows rows({c.source});
        Log log;
        tVCFs passes;
        const std::string out = dir / "out.jobs";
        EXPECT_EQ(test::ErrorOf([&] { suitempMakeJobsFileClick({"C:\\v\\a.avi"}, rows, log, passes, out); }),
                  "The settings source \"" + c.source + "\" cannot be used: line " + std::to_string(c.line) + " (\"" +
                      c.statement + "\") " + c.why +
                      ", so what it opens, saves or closes cannot be told. Write each call out as "
                      "\"VirtualDub.<method>(...)\"");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Casts, indexes and members of the object's parts are none of that.
    const std::string plain =
        dir.Write("plain.vcf",
                  "VirtualDub.video.SetFrameRate((int)(29.97 * 1000), 1);\r\ndeclare n = (long)(5) + 0x1F;\r\n"
                  "VirtualDub.video.filters.instance[n - 5].Config(1, \"a;b\");\r\n");
    Rows rows({plain});
    Log log;
    tVCFs passes;
    ParseVCFsClick(passes, rows, log);
    EXPECT_EQ(PassesOf(passes), (Lines{"VirtualDub.video.SetFrameRate((int)(29.97 * 1000), 1);|declare n = (long)(5) + "
                                       "0x1F;|VirtualDub.video.filters.instance[n - 5].Config(1, \"a;b\");|"}));
}

// Before anything runs, a VirtualDub that is not VirtualDub2 (by its version resource) is named
// with the calls of the passes it lacks; about any other, or one that cannot be read, nothing.
TEST(PassList, CallsTheNamedVirtualDubLacksAreLogged) {
    TempDir dir;
    auto program = [&](const char* name, std::uint16_t major, std::uint16_t minor, std::uint16_t build) {
        return dir.Write(name, test::ProgramWithVersion(major, minor, build));
    };
    Rows rows({VdubFixture("virtualdub2.jobs")});
    Log log;
    tVCFs passes;
    ParseVCFsClick(passes, rows, log);
    const std::string old = program("VirtualDub.exe", 1, 10, 4);
    struct Case {
        std::string path;
        Lines log;
    };
    const Case cases[] = {
        {old,
         {"VirtualDub 1.10.4 (" + old +
          ") has no VirtualDub.SaveFormat (pass 1), VirtualDub.SaveAudioFormat (pass 1), "
          "VirtualDub.video.filters.BeginUpdate (pass 1), VirtualDub.video.filters.EndUpdate (pass 1), "
          "VirtualDub.SaveFormatAVI (pass 2): these are VirtualDub2's, and every job that makes one will fail there"}},
        {program("VirtualDub2.exe", 2, 0, 0), {}},
        {dir.Write("unversioned.exe", "MZ no resource"), {}},
        {dir / "missing.exe", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        log.lines.clear();
        LogCallsVirtualDubLacks(
            passes, [&] { return c.path; }, log);
        EXPECT_EQ(log.lines, c.log);
    }
    log.lines.clear();
    LogCallsVirtualDubLacks(
        passes, []() -> std::string { throw Error("no prefix"); }, log);
    EXPECT_TRUE(log.lines.empty());
    // Passes that make none of those calls give no line.
    tVCFs plain;
    plain.AddPass(std::make_unique<TPass>(Lines{"VirtualDub.video.SetMode(1);"}));
    LogCallsVirtualDubLacks(
        plain, [&] { return old; }, log);
    EXPECT_TRUE(log.lines.empty());
}

// A settings file with an Open of its own, written and read back, gives one pass a job.
TEST(JobWriter, ASettingsFilesOwnOpenDoesNotSplitItsJobWhenReadBack) {
    TempDir dir;
    Rows rows({VdubFixture("own-open.vcf")});
    Log log;
    tVCFs passes;
    suitempMakeJobsFileClick({"C:\\v\\a.avi", "C:\\v\\b.avi"}, rows, log, passes, dir / "first.jobs");
    Rows back({dir / "first.jobs"});
    suitempMakeJobsFileClick({"C:\\v\\c.avi"}, back, log, passes, dir / "second.jobs");
    // One settings file over two videos made two jobs, and each has to come back as exactly one
    // pass. With a single video those two passes give two jobs in the second list.
    EXPECT_EQ(passes.Count(), 2);
    EXPECT_EQ(LoadTheWayVirtualDubDoes(ReadAll(dir / "second.jobs")).size(), 2u);
}

// Names VirtualDub cannot read back as they are stop the request before anything is written.
TEST(JobWriter, NamesVirtualDubCannotDecodeAreRefusedByName) {
    TempDir dir;
    const std::string out = dir.Write("out.jobs", "old\r\n");
    Rows rows({dir.Write("p.vcf", "x")});
    Log log;
    tVCFs passes;
    struct Case {
        std::string video, message;
    };
    // A lone E9 is no UTF-8 sequence, C0 AF is an overlong form of "/", which UTF-8 forbids, and
    // F0 9F 8E 89 is valid UTF-8 for U+1F389, which lies above FFFF and so gets a message of its
    // own.
    const Case cases[] = {
        {"/v/caf\xe9.avi",
         "The file name \"/v/caf\xe9.avi\" is not valid UTF-8, so VirtualDub would open another file"},
        {"/v/over\xc0\xaflong.avi",
         "The file name \"/v/over\xc0\xaflong.avi\" is not valid UTF-8, so VirtualDub would open another file"},
        {"/v/party \xf0\x9f\x8e\x89.avi",
         "The file name \"/v/party \xf0\x9f\x8e\x89.avi\" holds a character VirtualDub "
         "cannot read (one beyond the Basic Multilingual Plane)"},
    };
    for (const auto& c : cases) {
        try {
            suitempMakeJobsFileClick({"/v/caf\xc3\xa9.avi", c.video}, rows, log, passes, out);
            ADD_FAILURE() << c.video;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(ReadAll(out), "old\r\n");
    }
}

// The window hands the core UTF-8 on every system: a name as Qt holds it (UTF-16) reaches the
// job list, and a job list path with such a name is created, as those bytes.
TEST(JobWriter, NonAsciiNamesFromTheWindowReachTheListAsUtf8) {
    TempDir dir;
    const std::string video = Utf16ToUtf8(u"C:\\Vid\u00e9os\\\u00fcber \u65e5\u672c.avi");
    // The literal is split before "ber" because a hex escape takes every hex digit that follows
    // it: in one piece, the b and e would be read as part of \xbc.
    EXPECT_EQ(video,
              "C:\\Vid\xc3\xa9os\\\xc3\xbc"
              "ber \xe6\x97\xa5\xe6\x9c\xac.avi");
    const std::string out = dir / Utf16ToUtf8(u"t\u00e2ches.jobs");
    Rows rows({dir.Write("p.vcf", "x")});
    Log log;
    tVCFs passes;
    suitempMakeJobsFileClick({video}, rows, log, passes, out);
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find("// $input \"" + video + "\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("VirtualDub.Open(\"C:\\\\Vid\xc3\xa9os\\\\\xc3\xbc"
                        "ber \xe6\x97\xa5\xe6\x9c\xac.avi\",\"\",0);"),
              std::string::npos);
}

// VirtualDub's own rewrite read back: states, escaped error texts, warnings; a torn write is not
// believed, and jobs are matched by the writer's names, never by their paths.
TEST(JobStatus, ReadBackFromVirtualDubsRewrite) {
    const std::string text = ReadAll(VdubFixture("rewritten.jobs"));
    const auto jobs = ReadJobStates(text);
    ASSERT_TRUE(jobs.has_value());
    ASSERT_EQ(jobs->size(), 2u);
    EXPECT_EQ((*jobs)[0].state, JobState::Done);
    EXPECT_TRUE((*jobs)[0].warnings);
    EXPECT_EQ((*jobs)[0].start, 0x01d9a1b23c4d5e6full);
    EXPECT_EQ((*jobs)[1].state, JobState::Error);
    EXPECT_EQ((*jobs)[1].error, "VirtualDub.Open(\"x\") failed");
    // Cutting the text before its last "// $done" is what a half-finished rewrite looks like: the
    // reader answers with no list at all instead of the jobs it could see.
    EXPECT_FALSE(ReadJobStates(text.substr(0, text.rfind("// $done"))).has_value());
    EXPECT_FALSE(ReadJobStates(text.substr(0, text.size() / 2)).has_value());

    // The 0 and 2 pick the file's jobs: the index of its first job and its number of passes. The
    // job at index 1 failed, and since the message counts passes from 1 it says pass 2.
    EXPECT_EQ(StatusOfFile(*jobs, 0, 2, false, {}).text, "Error in pass 2: VirtualDub.Open(\"x\") failed");
    // With one pass only the finished job is looked at. Done is not enough by itself: the callback
    // says the output is not there, and the status turns into an error.
    EXPECT_EQ(StatusOfFile(*jobs, 0, 1, false, [](int) { return false; }).text, "Error: output missing");
    std::vector<JobRecord> renamed = *jobs;
    renamed[0].name = "Someone else's job";
    EXPECT_EQ(StatusOfFile(renamed, 0, 2, false, {}).kind, FileStatus::None);

    // Back to Waiting: state, times, runner, log and error of that job only.
    const auto again = ReadJobStates(WithJobsWaiting(text, {1}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)[1].state, JobState::Waiting);
    EXPECT_EQ((*again)[1].error, "");
    EXPECT_EQ((*again)[1].start, 0u);
    EXPECT_EQ((*again)[0].state, JobState::Done);
    EXPECT_TRUE((*again)[0].warnings);
}

// ---- Reading a list of any length, and the shared list's edits ----

namespace {

// Every field of every job, one line each; "not whole" for none.
std::string Described(const std::optional<std::vector<JobRecord>>& jobs) {
    if (!jobs) return "not whole";
    std::string out;
    for (const JobRecord& j : *jobs) {
        char numbers[160];
        // The order is state, warnings, start, end, id, created, changed, revised; the five in the
        // middle are in hex, so an id of 255 shows as ff.
        std::snprintf(numbers, sizeof numbers, "%d %d %llx %llx %llx %x %x %d", static_cast<int>(j.state),
                      j.warnings ? 1 : 0, static_cast<unsigned long long>(j.start),
                      static_cast<unsigned long long>(j.end), static_cast<unsigned long long>(j.id), j.created,
                      j.changed, j.revised ? 1 : 0);
        out += j.name + "|" + j.input + "|" + j.output + "|" + j.error + "|" + j.runner + "|" + numbers + "\n";
    }
    return out;
}

std::string Described(std::optional<TJobStates> states) {
    if (!states) return "not whole";
    std::vector<JobRecord> jobs;
    JobRecord job;  // one record for every job: nothing of one job may stay for the next
    for (std::size_t i = 0; i < states->Count(); ++i) {
        states->Get(i, job);
        jobs.push_back(job);
    }
    return Described(std::optional<std::vector<JobRecord>>(jobs));
}

}  // namespace

// The job-by-job reader of long lists and the whole-list reader read the same jobs from the
// same texts: line ends of every kind, a zero byte, text after the end, an end in the middle.
TEST(JobStatus, LongListsReadJobByJobAsTheWholeListReads) {
    struct Case {
        std::string text, jobs;
    };
    const std::string full =
        "// $job \"A \\\"1\\\"\"\r\n// $input \"C:\\v\\a.avi\"\r\n// $output \"C:\\v\\a - 0.avi\"\r\n"
        "// $state 5\r\n// $id 00000000000000ff\r\n// $revision 00000002 00000003\r\n"
        "// $runner_name \"HO\\x53T\"\r\n// $start_time 00000001 00000002\r\n// $end_time 00000003 00000004\r\n"
        "// $logent 2 careful\r\n// $error \"Line one\\nline two\\x0d\\x0aline three\"\r\n// $script\r\n\r\n"
        "VirtualDub.Open(\"C:\\\\v\\\\a.avi\");\r\n// $endjob\r\n";
    const std::string fullRead =
        "A \"1\"|C:\\v\\a.avi|C:\\v\\a - 0.avi|Line one\nline two\r\nline three|HOST|5 1 100000002 300000004 ff 2 3 "
        "1\n";
    const std::string second = "B|||||0 0 0 0 0 0 0 0\n";
    const std::string b = "// $job \"B\"\r\n// $script\r\n// $endjob\r\n";
    const std::vector<Case> cases = {
        {"// $signature 1 2\r\n// $numjobs 2\r\n" + full + b + "// $done\r\n", fullRead + second},
        {full + "// $job \"B\"\n// $script\n// $endjob\n// $done\n\n\r\n", fullRead + second},  // blanks after
        {full + "// $job \"B\"\r// $script\r// $endjob\r// $done", fullRead + second},          // lone CRs, no last end
        {b + "// $done\r\n", second},
        {b + "// $done\r\n" + '\0' + "// $job \"C\"\r\n", second},  // a zero byte ends the text
        {"// $done\r\n", ""},
        {"", "not whole"},
        {full, "not whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Described(ReadJobStates(c.text)), c.jobs);
        EXPECT_EQ(Described(TJobStates::Read(c.text)), c.jobs);
    }
}

namespace {

// A job block as VirtualDub writes it (10 lines), its "// $job" line as given.
std::string Block(const std::string& jobLine, bool script = true, bool end = true) {
    return jobLine + "\r\n// $id 00000001\r\n// $state 0\r\n" + (script ? "// $script\r\n" : "") +
           "\r\nVirtualDub.Open(\"a.avi\");\r\n\r\n" + (end ? "// $endjob\r\n" : "") + "//\r\n//----\r\n";
}

std::string Header(int jobs) {  // 6 lines
    return "// VirtualDub job list (Sylia script format)\r\n//\r\n// $signature 1 2\r\n// $numjobs " +
           std::to_string(jobs) + "\r\n//\r\n\r\n";
}

std::string ShapeText(std::string_view text) {
    ListDamage damage;
    switch (ShapeOf(text, &damage)) {
        case ListShape::Whole: return "whole";
        case ListShape::Cut: return "cut";
        case ListShape::Torn: break;
    }
    return "torn: line " + std::to_string(damage.line) + ": " + damage.problem;
}

}  // namespace

// What two writers that did not exclude each other leave is told from a write under way: a
// list still being written has no "// $done" yet and is waited for; one that has it and is not
// as VirtualDub writes it is torn, and both readers refuse it with the same place.
TEST(JobStatus, TornListsAreToldFromListsBeingWritten) {
    const std::string a = Block("// $job \"A\""), b = Block("// $job \"B\"");
    const std::string done = "// $done\r\n";
    struct Case {
        std::string text, shape;
    };
    const std::vector<Case> cases = {
        {Header(2) + a + b + done, "whole"},
        {Header(1) + a + done + "\r\n  \r\n\t\r\n", "whole"},
        {"// $numjobs 0\r\n" + done, "whole"},
        {Header(2) + a + b.substr(0, 30), "cut"},
        {Header(2) + a + "// $do", "cut"},
        {Header(2) + a + b + "// $state 2\r\n", "cut"},
        // Two saves of different instances one after the other in the file.
        {Header(1) + a + done + b + done, "torn: line 18: a job line after \"// $done\""},
        {Header(1) + a + done + "$job\r\n", "torn: line 18: text after \"// $done\""},
        {Header(1) + a + done + done, "torn: line 18: a second \"// $done\""},
        // A job line that lost its "//": its fields are left outside every job.
        {Header(2) + a + Block("$job \"B\"") + done, "torn: line 18: a \"// $id\" field outside every job"},
        {Header(3) + a + b + done, "torn: line 4: \"// $numjobs 3\", but the list holds 2 jobs"},
        {Header(0) + a + done, "torn: line 4: \"// $numjobs 0\", but the list holds 1 job"},
        {Header(2) + Block("// $job \"A\"", true, false) + b + done,
         "torn: line 16: a job line inside the job of line 7, which has no \"// $endjob\""},
        {Header(1) + Block("// $job \"A\"", false) + done,
         "torn: line 13: \"// $endjob\" inside the job of line 7, which has no \"// $script\""},
        {Header(1) + Block("// $job \"A\"", true, false) + done,
         "torn: line 16: \"// $done\" inside the job of line 7, which has no \"// $endjob\""},
        {"// $state 2\r\n" + Header(1) + a + done, "torn: line 1: a \"// $state\" field outside every job"},
        {Header(1) + "// $numjobs 1\r\n" + a + done, "torn: line 7: a second \"// $numjobs\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShapeText(c.text), c.shape);
        const std::string read = test::Outcome([&] { return Described(ReadJobStates(c.text)); });
        const std::string readLong = test::Outcome([&] { return Described(TJobStates::Read(c.text)); });
        EXPECT_EQ(read, readLong);
        if (c.shape.substr(0, 4) == "torn") {
            EXPECT_EQ(read, "!The job list is torn (" + c.shape.substr(6) +
                                "), as no whole write of VirtualDub leaves one: nothing was written to it");
        }
    }
}

// A list with "// $done" more than once is torn: Make adds nothing to it and writes nothing back.
TEST(SharedList, NothingIsAddedToAListWithTwoDoneLines) {
    const std::string text = std::string("\n// $signature\n// $done\n// $done", 32);
    SharedEdit edit;
    edit.added = [](std::uint32_t, long long, std::size_t& count) {
        count = 1;
        return std::string("// $job \"Auto-Job 1\"\r\n");
    };
    EXPECT_EQ(test::ErrorOf([&] { EditSharedList(text, edit, 7); }),
              "The job list is torn (line 4: a second \"// $done\"), as no whole write of VirtualDub leaves one: "
              "nothing was written to it");
    tVCFs passes;
    passes.AddPass(std::make_unique<TPass>(TPass{"VirtualDub.video.SetMode(1);"}));
    std::vector<std::uint64_t> ids;
    EXPECT_THROW(SharedListWithJobs(text, {"C:\\v\\a.avi"}, passes, ids), TornListError);
    EXPECT_TRUE(ids.empty());
}
