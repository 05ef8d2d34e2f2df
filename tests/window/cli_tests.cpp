// The program's command line, run as a script runs it (the real executable, no display): the
// job list it makes against the window's own for the same files and sources, its exit codes, and
// the status of lists VirtualDub rewrote.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Tests here lay files in one temporary folder, start the built program on them, and compare its
// exit code, its output and the job list it leaves with what is expected. Run starts it with Qt
// strings and RunBytes with raw bytes; both give code -1 when it did not start or end normally.
// Inputs takes the file names back out of a written list. WindowWrites drives the window for a
// reference list. The folder is made before the first test and shared until the last, so tests
// keep to names of their own in it.
extern char** environ;
#endif

#include "common/appinfo.h"
#include "common/paths.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "jobs/jobwriter.h"
#include "settings/regfile.h"
#include "settings/store.h"
#include "support/avi.h"
#include "support/fakes.h"
#include "support/guards.h"
#include "support/systexts.h"
#include "support/tempdir.h"
#include "window/harness.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

// A name with quotes in it, where the system allows them: the list must escape them.
#ifdef _WIN32
const std::string kQuoted = "say 'hi'.avi";
#else
// In a list's "$input" line this name stands as it is, with its double quotes. A reader that
// stopped at the first quote after the opening one would get "say " and no more, so Inputs looks
// for the line's last quote.
const std::string kQuoted = "say \"hi\".avi";
#endif

// `name` in `folder`, as this system writes paths.
std::string In(const std::string& folder, std::string name) {
    // Names in the tests are written with "/" whatever the system: "sub/deep 1.avi" becomes
    // "sub\deep 1.avi" where the separator is a backslash. Only the name is changed; the folder
    // must come in the system's own form already.
    for (char& c : name)
        if (c == '/') c = sys::kPathSeparator;
    return folder + sys::kPathSeparator + name;
}

// The system's text for `code` closing a message, which ends in one full stop.
QString Closing(int code) {
    const QString text = qt::Q(test::SystemText(code));
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

// What one run gave. The code stays -1 when the program could not be started, crashed or ran too
// long; no test expects -1, so such a run fails the comparison of codes instead of passing for an
// exit.
struct Outcome {
    int code = -1;
    QString out, err;
};

// The program (or `program`) with `arguments`, without a display, in `folder`.
Outcome Run(const QStringList& arguments, const std::string& folder, const QString& program = OSTREVIN_EXE) {
    QProcess p;
    // Taken afresh at each call, so the HOME that initTestCase puts in place, and what a test sets
    // or unsets later, reaches the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A Qt platform chosen for the tests themselves, such as offscreen, would be inherited as well
    // and could hide that a command needs a display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(environment);
    p.setWorkingDirectory(qt::Q(folder));
    p.start(program, arguments);
    // The wait is also false when the program never started. After a minute the run counts as
    // hung: the empty Outcome goes back with code -1, and the destructor of QProcess kills what
    // still runs.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
    // Output is read as UTF-8, which replaces bytes that are not valid; tests with such bytes in
    // their paths use RunBytes instead.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The "$input" names of a list: what stands between the line's first and last quote.
QStringList Inputs(const std::string& list) {
    QStringList inputs;
    // `at` stands at the start of a marker, and moving on by one is enough for the next search to
    // find the following line. The marker is 11 characters long, the opening quote included, hence
    // the 11 below.
    for (std::size_t at = 0; (at = list.find("// $input \"", at)) != std::string::npos; ++at) {
        // The search for the closing quote goes backwards from the line's "\r", so quotes inside
        // the name stay in it. For "// $input "a.avi"" at 0 the "\r" is at 17 and the last quote
        // at 16: 16 - 0 - 11 = 5 characters from 11 on, "a.avi".
        const std::size_t end = list.rfind('"', list.find('\r', at));
        inputs << qt::Q(list.substr(at + 11, end - at - 11));
    }
    return inputs;
}

#ifndef _WIN32
// Like Outcome, but in plain strings, as the output repeats paths that need not be UTF-8 and a
// QString would not keep their bytes.
struct ByteOutcome {
    int code = -1;
    std::string out, err;
};

// The program with arguments of any bytes, which QProcess cannot pass; its output through files.
ByteOutcome RunBytes(std::vector<std::string> arguments, const TempDir& dir) {
    // The program's path goes in before any pointer is taken: inserting moves the strings, and
    // pointers collected earlier would no longer point at them. `arguments` is a copy of the
    // caller's, so its characters may be handed out as the writable ones argv asks for.
    arguments.insert(arguments.begin(), OSTREVIN_EXE);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const std::string out = dir / "run.out", err = dir / "run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With files in place of pipes nobody has to read while the program runs, so long output
    // cannot block it while waitpid waits. They lie at the top of the temporary folder, outside
    // the subfolder whose names the tests compare.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // argv[0] is used as a path, with no search through PATH. Unlike under Run, the program gets
    // the test's own environment and current folder, so the paths handed to it are absolute ones.
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ByteOutcome o;
    int status = 0;
    // The order matters: after a failed start `pid` is still 0, and waitpid with 0 would wait for
    // any child of the process group. A program ended by a signal has no exit code and is returned
    // as -1.
    if (started != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return o;
    o.code = WEXITSTATUS(status);
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
}
#endif

}  // namespace

// Qt Test runs the private slots in the order they stand, between initTestCase and
// cleanupTestCase. They share `dir`, and a few of them also start the window in this process to
// hold the program against it.
class CommandLineTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> dir;

    // What the window writes for these files, sources and job list, on the store at `store`.
    std::string WindowWrites(const std::string& store, const std::vector<std::string>& videos,
                             const std::vector<std::string>& sources, const std::string& jobList) {
        // Gathers the messages the window would show in dialogs, so that a test does not wait for
        // somebody to close one.
        QStringList errors;
        auto dialogs = std::make_unique<test::ScriptedDialogs>();
        dialogs->everyError = &errors;
        // A copy of the store: the window saves what it shows as it goes.
        const std::string copy = store + ".window";
        // Removed first: mingw's copy_file refuses to overwrite, whatever it is told.
        std::filesystem::remove(copy);
        // The command line reads the store at `store` after this, so it must still hold what the
        // test put there and not what the window saved.
        std::filesystem::copy_file(store, copy);
        auto form = test::OpenWindow(copy, std::move(dialogs));
        // Sources given by the caller replace the stored ones as a whole; with none given the
        // window keeps those it read from the store, just as the command does without -s.
        if (!sources.empty()) {
            form->ListBox2->clear();
            for (const auto& s : sources) form->ListBox2->addItem(qt::Q(s));
        }
        if (!jobList.empty()) form->virtualdubjobs->setText(qt::Q(jobList));
        // The files come in as a user's drop, in the order of `videos`. The wait before the click
        // lets the window finish taking them in, and the one after it lets it finish writing the
        // list.
        test::DropOn(form->ListView1->viewport(), *test::DraggedFiles(videos));
        test::WaitIdle(*form);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        test::WaitIdle(*form);
        // The path is read from the window's field, which holds either the caller's job list or
        // the stored one.
        const std::string written = ReadAll(qt::S(form->virtualdubjobs->text()));
        // The command writes to the same path next. With the window's list gone, what is read
        // there afterwards can only be the command's own, and a run that wrote nothing cannot pass
        // for a match.
        std::filesystem::remove(qt::S(form->virtualdubjobs->text()));
        // Closing the window before `errors` is looked at lets an error raised on the way out
        // count too.
        form.reset();
        // Errors take the list's place in the result. The comparison with the command's list then
        // fails and shows their text, so callers need no check of their own.
        return errors.isEmpty() ? written : "error: " + qt::S(errors.join(QStringLiteral("; ")));
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<TempDir>();
        // Programs started from here inherit this HOME, so a command without --settings looks for
        // the user's settings in the temporary folder and not in those of whoever runs the tests.
        qputenv("HOME", QByteArray::fromStdString(dir->Mkdir("home")));
        // This holds for the current process, and so for the windows the tests open; the programs
        // they start are kept apart by HOME.
        QStandardPaths::setTestModeEnabled(true);
    }

    void cleanupTestCase() { dir.reset(); }

    // The same job list, byte for byte, as the window makes for the same files and sources.
    void makeWritesWhatTheWindowWrites() {
        dir->Mkdir("v/sub/deeper");
        const std::string v = *dir / "v";
        // The set tries number order (2 before 10), mixed case, quotes and characters beyond
        // ASCII, along with files that must be passed over: "notes.txt" and "sub/skip.mp4" are in
        // none of the expected lists.
        const std::vector<std::string> names = {"clip 10.avi",
                                                "clip 2.avi",
                                                "Clip 1.AVI",
                                                kQuoted,
                                                "caf\xC3\xA9 \xE6\x97\xA5.mkv",
                                                "sub/deep 1.avi",
                                                "sub/deeper/deepest.mkv",
                                                "notes.txt",
                                                "sub/skip.mp4"};
        // Every file gets the same video header, "notes.txt" too, so one that is left out is left
        // out by its name and not by what it holds.
        for (const auto& n : names) dir->Write("v/" + n, test::AviHeader("vids", "divx"));
        const std::string pass1 = dir->Write("pass 1.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        // The second source is a job list with Open and SaveAVI calls around its settings, where
        // the first is a plain settings script, so both kinds of source go through the comparison.
        const std::string pass2 = dir->Write("two.jobs",
                                             "VirtualDub.Open(\"a\",\"\",0);\r\nVirtualDub.video.SetMode(1);\r\n"
                                             "VirtualDub.SaveAVI(\"b\");\r\n");
        // The stored settings: the sources and the job list path the window keeps.
        const std::string store = *dir / "user.reg";
        const std::string storedList = *dir / "stored.jobs";
        {
            // The inner block ends the store's life before the file is copied for the window and
            // read by the program. "Count" has to agree with the number of "Item" entries that
            // follow it.
            RegFileStore s(store);
            s.Transact([&] {
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Count", "2");
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item0", pass1);
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item1", pass2);
                s.SetString("Software\\ostrevin\\Ostrevin", "virtualdubjobs_Text", storedList);
            });
        }
        const std::string out = *dir / "out list.jobs";
        // A folder gives its files in natural order, then its subfolders' with -r.
        const std::vector<std::string> natural = {In(v, "caf\xC3\xA9 \xE6\x97\xA5.mkv"), In(v, "Clip 1.AVI"),
                                                  In(v, "clip 2.avi"), In(v, "clip 10.avi"), In(v, kQuoted)};
        // "*.avi;*.MKV" takes "Clip 1.AVI" and the ".mkv" files in spite of their case, while
        // "sub/skip.mp4" matches neither half. The files below "sub" follow those of the folder
        // itself, and those of "sub/deeper" come last.
        std::vector<std::string> deep = natural;
        deep.insert(deep.end(), {In(v, "sub/deep 1.avi"), In(v, "sub/deeper/deepest.mkv")});
        // One command line with the same request put to the window. Empty `sources` stands for the
        // two stored passes, as an empty `jobList` does for the stored path.
        struct Case {
            const char* name;
            QStringList arguments;
            std::vector<std::string> videos, sources;
            std::string jobList;  // "" for the stored one
        };
        // The second case names the passes in the reverse of their stored order, and the two files
        // in the reverse of natural order. An order taken from anywhere but the command line would
        // show in the list.
        const Case cases[] = {
            {"sources and job list from the store", {"--settings", qt::Q(store), qt::Q(v)}, natural, {}, ""},
            {"named sources and files",
             {"--settings", qt::Q(store), "-s", qt::Q(pass2), "-s", qt::Q(pass1), "-o", qt::Q(out),
              qt::Q(In(v, kQuoted)), qt::Q(In(v, "clip 10.avi"))},
             {In(v, kQuoted), In(v, "clip 10.avi")},
             {pass2, pass1},
             out},
            {"a folder and its subfolders",
             {"--settings", qt::Q(store), "-r", "--mask", "*.avi;*.MKV", "-o", qt::Q(out), qt::Q(v)},
             deep,
             {},
             out},
        };
        for (const auto& c : cases) {
            const std::string written = c.jobList.empty() ? storedList : c.jobList;
            // The window goes first, since it removes the list it wrote and so leaves the path
            // free for the command.
            const std::string window = WindowWrites(store, c.videos, c.sources, c.jobList);
            const Outcome cli = Run(QStringList{"make"} + c.arguments, dir->path());
            QVERIFY2(cli.code == 0, qPrintable(QString(c.name) + ": " + cli.err));
            const std::string made = ReadAll(written);
            QVERIFY2(made == window, qPrintable(QString(c.name) + "\n" + qt::Q(window).left(1500) + "\n---\n" +
                                                qt::Q(made).left(1500)));
            // A job has one "$input" line, and there is a job for each file and pass: the five
            // files of the first case make 10, the seven of the last make 14.
            QCOMPARE(Inputs(made).size(), static_cast<int>(c.videos.size() * 2));
            QCOMPARE(Inputs(made).first(), qt::Q(c.videos.front()));
            // The path is put in last, so a "%" in it would not be taken for a place to fill. For
            // the first case the line reads "Wrote 10 jobs (5 files x 2 passes) to" and the stored
            // path.
            QVERIFY2(cli.out.endsWith(QStringLiteral("Wrote %1 jobs (%2 files x 2 passes) to %3\n")
                                          .arg(c.videos.size() * 2)
                                          .arg(c.videos.size())
                                          .arg(qt::Q(written))),
                     qPrintable(cli.out));
            QVERIFY2(cli.out.startsWith("process Jobs File ("), qPrintable(cli.out));
            // Two cases write to the same path, so a list left here could be read as the next
            // one's.
            std::filesystem::remove(written);
        }
    }

    // "make", from the window and from the command line, names the calls of VirtualDub2 the passes
    // make when the VirtualDub on the Settings page is an older one.
    void makeNamesTheCallsAnOlderVirtualDubLacks() {
        dir->Mkdir("older");
        const std::string clip = dir->Write("older/a.avi", test::AviHeader("vids", "divx"));
        // Just one of the two calls is new with VirtualDub2. The message must name SaveFormat and
        // leave out audio.SetMode, which the older program has.
        const std::string pass = dir->Write(
            "older/mkv.vcf", "VirtualDub.SaveFormat(\"FFMpeg\",\"mkv\");\r\nVirtualDub.audio.SetMode(0);\r\n");
        // A file that carries version 1.10.4; the warning is worked out from that number.
        const std::string program = dir->Write("older/VirtualDub.exe", test::ProgramWithVersion(1, 10, 4));
        const std::string store = *dir / "older/user.reg";
        {
            RegFileStore s(store);
            s.Transact([&] {
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Count", "1");
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item0", pass);
                s.SetString("Software\\ostrevin\\Ostrevin", "virtualdubjobs_Text", *dir / "older/out.jobs");
                s.SetString("Software\\ostrevin\\Ostrevin", "vdubPath_Text", program);
            });
        }
        // One text is expected of both the command and the window, so a change of wording in
        // either one alone breaks the test.
        const std::string said = "VirtualDub 1.10.4 (" + program +
                                 ") has no VirtualDub.SaveFormat (pass 1): these are VirtualDub2's, and every job "
                                 "that makes one will fail there";
        const Outcome cli = Run({"make", "--settings", qt::Q(store), qt::Q(clip)}, dir->path());
        QVERIFY2(cli.code == 0, qPrintable(cli.err));
        // The warning comes before anything else on standard output and does not turn the exit
        // code: the list is still made.
        QVERIFY2(cli.out.startsWith(qt::Q(said + "\n")), qPrintable(cli.out));

        // This window works on the store itself and not on a copy, which is fine once the command
        // has run.
        auto form = test::OpenWindow(store, std::make_unique<test::ScriptedDialogs>());
        test::DropOn(form->ListView1->viewport(), *test::DraggedFiles({clip}));
        test::WaitIdle(*form);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        test::WaitIdle(*form);
        // The window's log holds other lines too. Splitting it and asking for the whole line shows
        // that the warning stands there complete and with nothing added.
        QVERIFY2(form->Memo1->toPlainText().split(QLatin1Char('\n')).contains(qt::Q(said)),
                 qPrintable(form->Memo1->toPlainText()));
    }

    // Runs bad command lines against a file that stands for the user's list, which must keep its
    // bytes whatever the code. Input that is missing or cannot be used gives 1, a command line
    // that cannot be understood gives 2, and help and version give 0. A good "make" and a "status"
    // follow at the end, to show code 3 for jobs still waiting.
    void exitCodesAndBadInputChangeNothing() {
        const std::string v = dir->Mkdir("e");
        const std::string clip = dir->Write("e/a.avi", "x");
        const std::string pass = dir->Write("e/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        // This text is no job list, which serves twice: any write to it shows, and "status" on it
        // is the case of a damaged list.
        const std::string list = dir->Write("e/list.jobs", "the user's list\r\n");
        // A valid store without a single setting, so the sources and the list have to come from
        // the command line.
        const std::string store = dir->Write("e/user.reg", "Windows Registry Editor Version 5.00\r\n");
        const QString s = qt::Q(store), p = qt::Q(pass), l = qt::Q(list);
        // With `says` empty the message is not compared; for code 2 the loop still asks that the
        // program names itself.
        struct Case {
            const char* name;
            QStringList arguments;
            int code;
            QString says;  // on standard error
        };
        // Cases with code 1 mostly fix the whole message, as it must name the very file that is at
        // fault. Those with code 2 leave the wording open.
        const Case cases[] = {
            {"missing video",
             {"make", "--settings", s, "-s", p, "-o", l, qt::Q(In(v, "gone.avi"))},
             1,
             "ostrevin: The video file \"" + qt::Q(In(v, "gone.avi")) + "\" was not found.\n"},
            {"missing source",
             {"make", "--settings", s, "-s", qt::Q(In(v, "no.vcf")), "-o", l, qt::Q(clip)},
             1,
             "ostrevin: The settings source \"" + qt::Q(In(v, "no.vcf")) + "\" was not found.\n"},
            {"job list in a missing folder",
             {"make", "--settings", s, "-s", p, "-o", qt::Q(In(v, "none/x.jobs")), qt::Q(clip)},
             1,
             "ostrevin: Cannot create file \"" + qt::Q(In(v, "none/x.jobs")) + "\". " + Closing(test::kMissingFolder) +
                 "\n"},
            {"missing store",
             {"make", "--settings", qt::Q(In(v, "none.reg")), qt::Q(clip)},
             1,
             "ostrevin: The settings file \"" + qt::Q(In(v, "none.reg")) + "\" was not found.\n"},
            {"damaged list",
             {"status", "--settings", s, "-o", l},
             1,
             "ostrevin: The job list \"" + l +
                 "\" is not a whole VirtualDub job list: it does not end in \"// $done\".\n"},
            {"a shared list without a path map for the file",
             {"make", "--settings", s, "-s", p, "--shared", l, "--map", qt::Q(In(v, "in=\\\\nas\\in")), qt::Q(clip)},
             1,
             "ostrevin: The file \"" + qt::Q(clip) +
                 "\" is in no folder of the path map, so other machines could not find it. Add its folder and the "
                 "name every machine knows it by to the path map on the Settings page.\n"},
            {"a path map line without =",
             {"make", "--settings", s, "-s", p, "--shared", l, "--map", "x", qt::Q(clip)},
             1,
             ""},
#ifndef _WIN32
            {"a login shortcut here",
             {"watch", "--install-at-login", "--settings", s, "-s", p, qt::Q(v)},
             1,
             "ostrevin: --install-at-login and --uninstall-at-login are for Windows. Here, run the watch as a "
             "systemd user service: copy packaging/ostrevin-watch.service to ~/.config/systemd/user/, put the "
             "arguments in ~/.config/ostrevin-watch.conf and run systemctl --user enable --now ostrevin-watch.\n"},
#endif
            {"install and uninstall at once", {"watch", "--install-at-login", "--uninstall-at-login"}, 2, ""},
            {"no instances", {"run", "--settings", s, "--instances", "0"}, 2, ""},
            {"instances not a number", {"make", "--settings", s, "--instances", "two", qt::Q(clip)}, 2, ""},
            {"no path", {"make", "--settings", s}, 2, ""},
            {"unknown option", {"make", "--frobnicate", qt::Q(clip)}, 2, ""},
            {"option without its value", {"status", "-o"}, 2, ""},
            {"unknown command", {"frobnicate"}, 2, ""},
            {"file names after status", {"status", qt::Q(clip)}, 2, ""},
            {"help", {"--help"}, 0, ""},
            {"version", {"--version"}, 0, ""},
        };
        for (const auto& c : cases) {
            const Outcome o = Run(c.arguments, dir->path());
            QVERIFY2(o.code == c.code, qPrintable(QString(c.name) + ": " + QString::number(o.code) + " " + o.err));
            if (!c.says.isEmpty()) QCOMPARE(o.err, c.says);
            if (c.code == 2) QVERIFY2(o.err.contains("ostrevin"), qPrintable(o.err));
            // Checked after every case, those that only ask for help as well.
            QCOMPARE(ReadAll(list), std::string("the user's list\r\n"));
        }
        QVERIFY(Run({"--version"}, dir->path()).out.startsWith("Ostrevin "));
        QVERIFY(Run({"make", "--help"}, dir->path()).out.contains("--mask"));

        // Made, then waiting (3); every state of a rewritten list comes back below.
        const Outcome made = Run({"make", "--settings", s, "-s", p, "-o", l, qt::Q(clip)}, dir->path());
        // The file refused as a damaged list above is written over here without complaint: plain
        // -o makes the list anew and does not read what was there.
        QCOMPARE(made.code, 0);
        const Outcome waiting = Run({"status", "--settings", s, "-o", l}, dir->path());
        QCOMPARE(waiting.code, 3);
        // The fields are separated by tabs: job, file, pass and state, then three that are empty
        // here. The last of them is the error text, as statusSaysEachJobOnOneLine shows.
        QCOMPARE(waiting.out,
                 "Auto-Job 1\t" + qt::Q(clip) + "\tpass 1\tWaiting\t\t\t\n1 job: 0 done, 0 failed, 1 waiting\n");
    }

    // The outputs' options: a folder changes only the outputs' folder, a name clash or a short
    // disk writes nothing, and a file whose result is there is skipped unless --redo.
    void outputsWhereAskedAndOnlyWhatIsLeftToDo() {
        const std::string v = dir->Mkdir("o");
        const std::string out = dir->Mkdir("o/out");
        dir->Mkdir("o/other");
        const std::string a = dir->Write("o/a.avi", "aaaa"), b = dir->Write("o/b.avi", "bbbb");
        // It has the same name as `a` but lies in another folder. Beside their inputs the outputs
        // of the two keep apart; in one output folder they would meet.
        const std::string twin = dir->Write("o/other/a.avi", "twin");
        const std::string store = dir->Write("o/user.reg", "Windows Registry Editor Version 5.00\r\n");
        const std::string list = In(v, "list.jobs");
        // The start that all command lines of this test share; each adds its options and files.
        // The two sources make two passes, so a file's final result is named " - 1".
        const QStringList make = {"make",
                                  "--settings",
                                  qt::Q(store),
                                  "-s",
                                  qt::Q(dir->Write("o/1.vcf", "one")),
                                  "-s",
                                  qt::Q(dir->Write("o/2.vcf", "two")),
                                  "-o",
                                  qt::Q(list)};
        QCOMPARE(Run(make + QStringList{qt::Q(a), qt::Q(b)}, v).code, 0);
        // Kept as the reference. VirtualDub is not run here, so no outputs exist yet and the next
        // command has nothing to skip.
        const std::string beside = ReadAll(list);
        QCOMPARE(Run(make + QStringList{"--output-folder", qt::Q(out), qt::Q(a), qt::Q(b)}, v).code, 0);
        const std::string there = ReadAll(list);
        // The same list, each output's folder the output folder.
        std::string expected = beside;
        // Works out what the second list should be from the first. For "a.avi" and k = 0 the
        // output "a - 0.avi" beside it becomes "out/a - 0.avi"; for k = 1 that name is handed on
        // as the previous output, as each pass reads the one before.
        for (const std::string& file : {a, b}) {
            std::string previous, moved;
            for (int k = 0; k < 2; ++k) {
                previous = PassOutputPath(file, previous, k);
                moved = PassOutputPath(file, moved, k, out);
                // A path stands in the list as it is in the lines for display, and escaped in the
                // script, so both forms are replaced. The quotes around it keep the match to whole
                // names. Where escaping changes nothing, the second round finds nothing left to
                // replace.
                for (auto [from, to] :
                     {std::pair{previous, moved}, std::pair{EscapeScriptString(previous), EscapeScriptString(moved)}})
                    expected = ReplaceAll(expected, "\"" + from + "\"", "\"" + to + "\"");
            }
        }
        QVERIFY(there == expected);

        // `inputs` is compared when it holds something; the other cases are told apart by their
        // number of jobs.
        struct Case {
            const char* name;
            QStringList arguments;
            int code;
            QString says;  // the start of standard output, or of standard error when the code is not 0
            QStringList inputs;
        };
        // The output of the last of two passes, numbered from 0. This is the file that marks
        // "b.avi" as done.
        const std::string result = In(out, "b - 1.avi");
        // Counts to follow: with "b" done, one file times two passes leaves 2 jobs, the second
        // reading the first one's output in the folder. --redo gives 2 x 2 = 4. Without
        // --output-folder the results are looked for beside the inputs, where there are none, so
        // that makes 4 as well.
        const Case cases[] = {
            {"a clash in the folder",
             {"--output-folder", qt::Q(out), qt::Q(a), qt::Q(twin)},
             1,
             "ostrevin: \"" + qt::Q(twin) + "\" and \"" + qt::Q(a) + "\" have the same name",
             {}},
            {"a missing output folder",
             {"--output-folder", qt::Q(In(v, "none")), qt::Q(a)},
             1,
             "ostrevin: The output folder \"" + qt::Q(In(v, "none")) + "\" was not found",
             {}},
            {"b done",
             {"--output-folder", qt::Q(out), qt::Q(a), qt::Q(b)},
             0,
             "1 file skipped: its output exists\nWrote 2 jobs",
             {qt::Q(a), qt::Q(PassOutputPath(a, {}, 0, out))}},
            {"b done, redone", {"--redo", "--output-folder", qt::Q(out), qt::Q(a), qt::Q(b)}, 0, "Wrote 4 jobs", {}},
            {"b done beside, not in the folder", {qt::Q(a), qt::Q(b)}, 0, "Wrote 4 jobs", {}},
        };
        dir->Write("o/out/b - 1.avi", "result");
        // A result counts when it is not older than its input. The ten seconds are set by hand
        // because two files written one after the other may get times too close to tell apart.
        std::filesystem::last_write_time(b, std::filesystem::last_write_time(result) - std::chrono::seconds(10));
        for (const auto& c : cases) {
            // Put back before each case, since the cases that succeed write a real list over it.
            dir->Write("o/list.jobs", "the user's list\r\n");
            const Outcome o = Run(make + c.arguments, v);
            QVERIFY2(o.code == c.code, qPrintable(QString(c.name) + ": " + QString::number(o.code) + " " + o.err));
            QVERIFY2((c.code == 0 ? o.out : o.err).startsWith(c.says),
                     qPrintable(QString(c.name) + ": " + o.out + o.err));
            if (c.code != 0) QCOMPARE(ReadAll(list), std::string("the user's list\r\n"));
            if (!c.inputs.isEmpty()) QCOMPARE(Inputs(ReadAll(list)), c.inputs);
        }
    }

#ifndef _WIN32
    // A batch bigger than its volume's room (a small file system of its own, mounted for the
    // test) is refused with the figures, unless the intermediates go as it runs or the check is
    // turned off. On Windows the window's tests show the check through the platform's seam.
    void aShortDiskIsSaidWithItsFigures() {
        const std::string v = dir->Mkdir("space");
        const std::string small = dir->Mkdir("space/small");
        const std::string store = dir->Write("space/user.reg", "Windows Registry Editor Version 5.00\r\n");
        // Given four times below, this one source makes four passes, and two files times four
        // passes are the 8 jobs expected.
        const QString pass = qt::Q(dir->Write("space/p.vcf", "one"));
        // Four passes of two files of 30,000 bytes: 240,000 bytes at most, 150,000 when only the
        // results are kept; the volume has 256 KB, less the inputs.
        const char script[] =
            "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 99\n"
            "head -c 30000 /dev/zero > \"$0/a.avi\" && head -c 30000 /dev/zero > \"$0/b.avi\" || exit 99\n"
            "exec \"$@\" \"$0/a.avi\" \"$0/b.avi\"\n";
        struct Case {
            QStringList options;
            int code;
            QString says;
        };
        // 240,000 / 1024 is 234 whole KB, the figure in the message. The volume has 262,144 bytes
        // and the inputs take 60,000, so at most 202,144 are free: too few for 240,000, enough for
        // the 150,000 that --keep-last-only needs.
        const Case cases[] = {
            {{}, 1, "ostrevin: The volume " + qt::Q(small) + " needs 234 KB for this batch but has "},
            {{"--keep-last-only"}, 0, "Wrote 8 jobs"},
            {{"--no-space-check"}, 0, "Wrote 8 jobs"},
        };
        // "-r" makes the caller root in a user namespace of its own, which lets it mount without
        // being root outside. In the script "$0" is the folder to mount on, and "$@" is the
        // program with its arguments.
        for (const auto& c : cases) {
            // A mount namespace of its own: the volume goes with the program.
            const Outcome o = Run(
                QStringList{"-rm", "sh", "-c", script, qt::Q(small), OSTREVIN_EXE, "make", "--settings", qt::Q(store),
                            "-s", pass, "-s", pass, "-s", pass, "-s", pass, "-o", qt::Q(In(v, "list.jobs"))} +
                    c.options,
                v, "unshare");
            // The script's 99 means that the mount or the input files failed, -1 that "unshare"
            // did not start or end as it should, and the prefix "unshare:" that it was refused.
            // None of these says anything about the program. Once the script reaches its "exec",
            // the exit code is the program's.
            if (o.code == 99 || o.code == -1 || o.err.startsWith("unshare:"))
                QSKIP("no small volume can be mounted here");
            QVERIFY2(o.code == c.code, qPrintable(o.err));
            QVERIFY2((c.code == 0 ? o.out : o.err).startsWith(c.says), qPrintable(o.out + o.err));
            if (c.code != 0)
                QVERIFY2(o.err.contains("Free some room, or write the job list all the same with --no-space-check"),
                         qPrintable(o.err));
        }
    }
#endif

    // Lists as VirtualDub rewrites them, with each state: the report and its exit code.
    void statusOfRewrittenLists() {
        // Builds one job in the form VirtualDub writes. `extra` goes in between the state and the
        // script and must consist of whole lines with their own "\r\n", or be empty.
        auto job = [](int n, const std::string& input, const std::string& output, int state, const std::string& extra) {
            return "// $job \"Auto-Job " + std::to_string(n) + "\"\r\n// $input \"" + input + "\"\r\n// $output \"" +
                   output + "\"\r\n// $state " + std::to_string(state) + "\r\n" + extra +
                   "// $script\r\n\r\nVirtualDub.Close();\r\n\r\n// $endjob\r\n//\r\n";
        };
        const std::string head = "// VirtualDub job list (Sylia script format)\r\n// $numjobs 4\r\n//\r\n\r\n";
        // A time is a Windows file time in two hexadecimal halves, counted in 100 ns steps from
        // 1601. 0x01db6e8b is 31,157,899, times 2^32 steps makes 13,382,215,721.7 seconds, which
        // is 18:08:41 UTC on 24 January 2025. The end is 2^31 steps later, about 215 seconds.
        const std::string times = "// $start_time 01db6e8b 00000000\r\n// $end_time 01db6e8b 80000000\r\n";
        // Display strings: VirtualDub writes their backslashes once.
        const std::string a = "C:\\v\\a.avi", a0 = "C:\\v\\a - 0.avi", a1 = "C:\\v\\a - 1.avi";
        // In each pair the second job reads the output of the first, which is how the report can
        // trace both back to one video.
        const std::string b = "C:\\v\\b.avi", b0 = "C:\\v\\b - 0.avi", b1 = "C:\\v\\b - 1.avi";
        struct Case {
            const char* name;
            int states[4];
            int code;
            const char* summary;
        };
        // Code 3 goes before 4: {2, 2, 4, 0} holds a failure, but a job still waits, so it gives
        // 3. Code 4 needs a list with a failure and nothing left to wait for, and 0 one where
        // everything is done.
        const Case cases[] = {
            {"all done", {2, 2, 2, 2}, 0, "4 jobs: 4 done, 0 failed, 0 waiting"},
            {"one failed", {2, 5, 2, 2}, 4, "4 jobs: 3 done, 1 failed, 0 waiting"},
            {"one aborted", {2, 2, 4, 0}, 3, "4 jobs: 2 done, 1 failed, 1 waiting"},
            {"aborting", {2, 2, 2, 6}, 4, "4 jobs: 3 done, 1 failed, 0 waiting"},
            {"running", {2, 1, 0, 3}, 3, "4 jobs: 1 done, 0 failed, 2 waiting, 1 running"},
            {"starting", {7, 0, 0, 0}, 3, "4 jobs: 0 done, 0 failed, 3 waiting, 1 running"},
            // A later pass held back behind a failed one will not run: it failed with it.
            {"held behind a failure", {5, 3, 2, 2}, 4, "4 jobs: 2 done, 2 failed, 0 waiting"},
            {"held behind a done pass", {2, 3, 0, 3}, 3, "4 jobs: 1 done, 0 failed, 3 waiting"},
        };
        const std::string list = *dir / "rewritten.jobs";
        const std::string store = dir->Write("status.reg", "Windows Registry Editor Version 5.00\r\n");
        for (const auto& c : cases) {
            // In the file the quotes inside the message are escaped with backslashes; the report
            // must give them back plain, as "Cannot open "x"".
            const std::string error = c.states[1] == 5 ? "// $error \"Cannot open \\\"x\\\"\"\r\n" : "";
            dir->Write("rewritten.jobs", head + job(1, a, a0, c.states[0], times) + job(2, a0, a1, c.states[1], error) +
                                             job(3, b, b0, c.states[2], "// $logent 2 careful\r\n") +
                                             job(4, b0, b1, c.states[3], "") + "// $done\r\n");
            const Outcome o = Run({"status", "--json", "--settings", qt::Q(store), "-o", qt::Q(list)}, dir->path());
            QVERIFY2(o.code == c.code, qPrintable(QString(c.name) + ": " + QString::number(o.code) + o.err));
            const QJsonObject report = QJsonDocument::fromJson(o.out.toUtf8()).object();
            QCOMPARE(report["summary"].toObject()["text"].toString(), QString(c.summary));
            const QJsonArray jobs = report["jobs"].toArray();
            QCOMPARE(jobs.size(), 4);
            // Job 2 reads "a - 0.avi", yet the report names "a.avi" and pass 2: it follows the
            // input back through the job that writes it.
            QCOMPARE(jobs[1].toObject()["file"].toString(), QString("C:\\v\\a.avi"));
            QCOMPARE(jobs[1].toObject()["pass"].toInt(), 2);
            QCOMPARE(jobs[3].toObject()["file"].toString(), QString("C:\\v\\b.avi"));
            // A job failed with nothing to say is VirtualDub2's stopped one, as the window says it.
            if (c.states[0] == 5) QCOMPARE(jobs[0].toObject()["state"].toString(), QString("Aborted"));
            QCOMPARE(jobs[0].toObject()["start"].toString(), QString("2025-01-24T18:08:41Z"));
            // Job 2 carries no times, which must come out as an empty text and not as some date.
            QCOMPARE(jobs[1].toObject()["start"].toString(), QString());
            if (c.states[1] == 5) {
                QCOMPARE(jobs[1].toObject()["state"].toString(), QString("Error"));
                QCOMPARE(jobs[1].toObject()["error"].toString(), QString("Cannot open \"x\""));
            }
            // The "$logent" line in job 3 turns its state to "Done (warnings)". It still counts as
            // done: the first case sums up to 4 done.
            if (c.states[2] == 2) QCOMPARE(jobs[2].toObject()["state"].toString(), QString("Done (warnings)"));
            if (c.states[0] == 5 && c.states[1] == 3)
                QCOMPARE(jobs[1].toObject()["state"].toString(), QString("Not run: an earlier pass failed"));
            // The same report as text: one line a job and the summary.
            const Outcome text = Run({"status", "--settings", qt::Q(store), "-o", qt::Q(list)}, dir->path());
            QCOMPARE(text.code, c.code);
            // Four jobs and the summary make five lines.
            QCOMPARE(text.out.count('\n'), 5);
            QVERIFY(text.out.endsWith(QString(c.summary) + "\n"));
        }
    }

    // Two saves of instances that did not exclude each other, one after the other in the file:
    // status refuses the list by name and place (exit 1), make adds nothing and leaves its bytes,
    // and repair keeps exactly the whole jobs, with the torn list beside it.
    void tornListsAreRefusedAndRepaired() {
        // `end` is what closes the job. The nine lines here and the four from `whole` make a job
        // of 13 lines; with an empty `end` it breaks off after nine, before its "// $endjob", as a
        // save cut short does.
        auto job = [](int n, const std::string& end) {
            return "// $job \"Auto-Job " + std::to_string(n) + "\"\r\n// $input \"C:\\v\\" + std::to_string(n) +
                   ".avi\"\r\n// $output \"C:\\v\\" + std::to_string(n) + " - 0.avi\"\r\n// $state 2\r\n// $id " +
                   std::to_string(n) + "\r\n// $revision 1 7\r\n// $script\r\n\r\nVirtualDub.Close();\r\n" + end;
        };
        const std::string whole = "\r\n// $endjob\r\n//\r\n//--------------------------------------------------\r\n";
        // Lines: the header 1-6, job 1 7-19, "$done" 20, job 2 21-33, a job 3 cut short 34-42, "$done" 43.
        const std::string torn =
            "// VirtualDub job list (Sylia script format)\r\n//\r\n// $signature 1234 7\r\n"
            "// $numjobs 3\r\n//\r\n\r\n" +
            job(1, whole) + "// $done\r\n" + job(2, whole) + job(3, "") + "// $done\r\n";
        const std::string folder = dir->Mkdir("torn");
        const std::string list = dir->Write("torn/batch.jobs", torn);
        const std::string store = dir->Write("torn/status.reg", "Windows Registry Editor Version 5.00\r\n");
        const QString at = QStringLiteral("is torn (line 21: a job line after \"// $done\")");
        const Outcome status = Run({"status", "--settings", qt::Q(store), "-o", qt::Q(list)}, folder);
        QCOMPARE(status.code, 1);
        QVERIFY2(status.err.contains(qt::Q("The job list \"" + list + "\" ") + at), qPrintable(status.err));
        // No report of the part that could be read: a script that looks at the output alone must
        // not take half a list for the whole.
        QVERIFY(status.out.isEmpty());
        const std::string clip = dir->Write("torn/c.avi", "RIFF");
        // The map covers the clip's folder, and the two options keep the checks for finished
        // outputs and for disk space out of the way, so the torn list is what is left to refuse.
        const Outcome make = Run({"make", "--settings", qt::Q(store), "--shared", qt::Q(list), "--map",
                                  qt::Q(folder + "=\\\\nas\\v"), "--redo", "--no-space-check", "-s",
                                  qt::Q(dir->Write("torn/p.vcf", "VirtualDub.audio.SetMode(0);\r\n")), qt::Q(clip)},
                                 folder);
        QCOMPARE(make.code, 1);
        QVERIFY2(make.err.contains(at), qPrintable(make.err));
        QCOMPARE(test::ReadAll(list), torn);

        const Outcome repair = Run({"repair", "--settings", qt::Q(store), qt::Q(list)}, folder);
        QVERIFY2(repair.code == 0, qPrintable(repair.err));
        // What "repair" says comes in three lines: the jobs it kept, the lines it dropped, and
        // where the torn list went.
        const QStringList said = repair.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 3);
        QCOMPARE(said[0], qt::Q("Repaired \"" + list + "\": kept 2 whole jobs: Auto-Job 1, Auto-Job 2"));
        QCOMPARE(said[1], QStringLiteral("Dropped lines 34-42: a job without \"// $endjob\""));
        QVERIFY(said[2].startsWith(qt::Q("The torn list is kept in \"" + list + ".torn-")));
        // The copy's name ends in something the test cannot know beforehand, so it is taken from
        // between the quotes of the message.
        const std::string copy = qt::S(said[2].section('"', 1, 1));
        QCOMPARE(test::ReadAll(copy), torn);
        const std::string repaired = test::ReadAll(list);
        QCOMPARE(ShapeOf(repaired), ListShape::Whole);
        const auto jobs = ReadJobStates(repaired);
        // ReadJobStates may give nothing; asking `jobs` first keeps the size, and the access
        // below, from being read out of an empty result.
        QVERIFY(jobs && jobs->size() == 2);
        QCOMPARE((*jobs)[1].id, std::uint64_t{2});
        // From the first job on the text is compared byte for byte: jobs 1 and 2 unchanged, the
        // "// $done" between them gone and one at the end. The header before them is left out of
        // the comparison.
        QCOMPARE(repaired.substr(repaired.find("// $job")), job(1, whole) + job(2, whole) + "// $done\r\n");
        const Outcome after = Run({"status", "--settings", qt::Q(store), "-o", qt::Q(list)}, folder);
        // Both kept jobs have state 2, done, so a list that can be read again gives 0.
        QVERIFY2(after.code == 0, qPrintable(after.err));
        // A whole list is left as it is.
        const Outcome again = Run({"repair", "--settings", qt::Q(store), qt::Q(list)}, folder);
        QCOMPARE(again.code, 0);
        QCOMPARE(test::ReadAll(list), repaired);
    }

#ifndef _WIN32  // the stand-in is a shell script
    // A run ended by a termination signal stops as "Stop" does, and says what the stop took off
    // the list: those jobs were not done, and the run does not end as if they were.
    void aStoppedRunSaysWhatItTookOff() {
        const std::string folder = dir->Mkdir("stopped");
        const std::string started = folder + "/started";
        // Stands in for VirtualDub: it leaves a file to show that it was started, then sleeps so
        // that the run is still under way when the signal comes. It never touches the list, so no
        // job can turn to done.
        const std::string vd = dir->Write("stopped/vd.sh", "#!/bin/sh\n: > '" + started + "'\nsleep 2\n");
        std::filesystem::permissions(vd, std::filesystem::perms::owner_all);
        const std::string store = dir->Write(
            "stopped/user.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
            "\"vdubPath_Text\"=\"" +
                vd + "\"\r\n");
        const std::string pass = dir->Write("stopped/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const QString list = qt::Q(folder + "/shared.jobs");
        // With --instances 2 the list is made as one that several instances share.
        QStringList make = {"make", "--settings", qt::Q(store), "-s", qt::Q(pass), "-o", list, "--instances", "2"};
        for (const char* name : {"a.avi", "b.avi", "c.avi"})
            make << qt::Q(dir->Write("stopped/" + std::string(name), "v"));
        const Outcome made = Run(make, folder);
        QVERIFY2(made.code == 0, qPrintable(made.err));

        // Started by hand, because Run waits for the end and this test has to send a signal in the
        // middle.
        QProcess run;
        run.start(OSTREVIN_EXE, {"run", "--settings", qt::Q(store), "-o", list, "--instances", "2"});
        // The signal must not come before an instance is at work, or the test would try a run that
        // has not begun.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(started), 30000);
        // On Unix this sends SIGTERM, which the program can catch and answer with an orderly stop.
        run.terminate();
        QVERIFY(run.waitForFinished(60000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        // Three files with one pass each were three jobs. The stop took them off, so the list
        // counts 0 jobs and the three appear as not run.
        QVERIFY2(out.endsWith("0 jobs: 0 done, 0 failed, 0 waiting, 3 not run: stopped\n"), qPrintable(out));
        // Nothing failed and nothing waits, but the work was not done, so the code is 4 and not 0.
        QCOMPARE(run.exitCode(), 4);
    }
#endif

    // "make" writes over no file its own batch reads: an input beside another input's outputs is
    // refused by name, and nothing is written.
    void makeWritesOverNoInputOfItsBatch() {
        // "c - 0.avi" is both an input of the batch and the name that the first pass over "c.avi"
        // writes to. Carried out, the batch would lose the user's file.
        const std::string folder = dir->Mkdir("over");
        const std::string c = dir->Write("over/c.avi", "c"), c0 = dir->Write("over/c - 0.avi", "the user's");
        const std::string p0 = dir->Write("over/p0.vcf", "VirtualDub.audio.SetMode(0);\r\n"),
                          p1 = dir->Write("over/p1.vcf", "VirtualDub.audio.SetMode(1);\r\n");
        const std::string store = dir->Write("over/user.reg", "Windows Registry Editor Version 5.00\r\n");
        const std::string list = folder + "/out.jobs";
        const Outcome o = Run({"make", "--settings", qt::Q(store), "-s", qt::Q(p0), "-s", qt::Q(p1), "-o", qt::Q(list),
                               qt::Q(c), qt::Q(c0)},
                              folder);
        QCOMPARE(o.code, 1);
        QCOMPARE(o.err, "ostrevin: \"" + qt::Q(c) + "\" would write \"" + qt::Q(c0) + "\", which is \"" + qt::Q(c0) +
                            "\" of this batch. Rename one of them.\n");
        QVERIFY(!std::filesystem::exists(list));
        // A folder of an earlier run's results gives its videos only (made again: "c - 0.avi" may be
        // newer than "c.avi").
        const Outcome again = Run(
            {"make", "--settings", qt::Q(store), "-s", qt::Q(p0), "--redo", "-o", qt::Q(list), qt::Q(folder)}, folder);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        // Given the folder instead of the files, the command passes over "c - 0.avi" as an output
        // of "c.avi" and does not refuse. One source makes one pass, hence a single input.
        QVERIFY2(Inputs(ReadAll(list)) == QStringList({qt::Q(c)}), qPrintable(qt::Q(ReadAll(list)) + again.out));
        QVERIFY2(again.err.contains("Left out 1 file of"), qPrintable(again.err));
    }

#ifndef _WIN32
    // Two watchers on one list, found files by the system's events alone (their scans are an hour
    // apart): each file that arrives is queued once, an earlier pass's output is left out, and a
    // restart queues nothing again; --status says what they hold.
    void watchersQueueEachArrivalOnce() {
        const std::string folder = dir->Mkdir("watch");
        const std::string in = dir->Mkdir("watch/in");
        const std::string old = dir->Write("watch/in/old.avi", "old");
        // Older than its input: no result of it, which would be skipped, but a name left out.
        const std::string oldOutput = dir->Write("watch/in/old - 0.avi", "its output");
        std::filesystem::last_write_time(oldOutput, std::filesystem::last_write_time(old) - std::chrono::hours(1));
        const std::string pass = dir->Write("watch/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string store = dir->Write("watch/user.reg", "Windows Registry Editor Version 5.00\r\n");
        const QString list = qt::Q(folder + "/shared.jobs");
        const QStringList watch = {"watch", "--settings", qt::Q(store), "-s", qt::Q(pass), "-o", list};
        // A running watcher with all it has said so far. The process is held by pointer because a
        // QProcess can be neither copied nor moved, while watchers are returned from `start` and
        // kept in a vector.
        struct Watcher {
            std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
            QString out;
            // Each read gives only what is new since the last one, so the pieces are added up; a
            // test can then ask again and again for a text that came earlier.
            const QString& Out() {
                out += QString::fromUtf8(process->readAllStandardOutput());
                return out;
            }
        };
        // A file has to stay unchanged for 0.3 seconds before it is taken. `scan` is the time
        // between two looks through the folder, in seconds.
        auto start = [&](const QString& scan) {
            Watcher w;
            w.process->start(OSTREVIN_EXE, watch + QStringList{"--settle", "0.3", "--scan", scan, qt::Q(in)});
            return w;
        };
        // A watcher ends well when asked to stop: its code is 0. The last read picks up what it
        // said while stopping.
        auto stop = [](Watcher& w) {
            w.process->terminate();
            QVERIFY(w.process->waitForFinished(60000));
            QCOMPARE(w.process->exitCode(), 0);
            w.Out();
        };
        std::vector<Watcher> watchers;
        watchers.push_back(start("3600"));
        watchers.push_back(start("3600"));
        // Both must be watching before the next files are written. Otherwise a file might be found
        // by the first look through the folder, and the test would say nothing about the events.
        for (Watcher& w : watchers) QTRY_VERIFY_WITH_TIMEOUT(w.Out().contains("Watching 1 folder"), 30000);
        const std::string a = dir->Write("watch/in/a.avi", "a");
        {
            // A copy renamed into place.
            dir->Write("watch/in/b.part", "b");
            // Under the name "b.part" it is no video, so it is the renaming that brings the
            // watcher a file to take.
            std::filesystem::rename(in + "/b.part", in + "/b.avi");
        }
        const std::string b = in + "/b.avi";
        // There is one pass, so one "$input" line for each file: "old.avi", there from the
        // beginning, and the two that arrived. The list is what is waited on, as either watcher
        // may be the one that queues a file.
        QTRY_COMPARE_WITH_TIMEOUT(Inputs(ReadAll(folder + "/shared.jobs")).size(), 3, 30000);
        for (Watcher& w : watchers) stop(w);
        QStringList inputs = Inputs(ReadAll(folder + "/shared.jobs"));
        // Which watcher comes first is left to chance, and with it the order in the list.
        inputs.sort();
        QCOMPARE(inputs, QStringList({qt::Q(a), qt::Q(b), qt::Q(old)}));
        for (const std::string& file : {a, b, old}) {
            const QString queued = "Queued \"" + qt::Q(file) + "\"\n";
            // Added up over both watchers: exactly one of them queued the file, whichever it was.
            QCOMPARE(watchers[0].out.count(queued) + watchers[1].out.count(queued), 1);
        }
        // Passing over an output is no claim on the list, so each watcher says it for itself.
        for (Watcher& w : watchers)
            QVERIFY2(w.out.contains("Left out \"" + qt::Q(in) + "/old - 0.avi\""), qPrintable(w.out));

        // Restarted, scanning often: only what is new is queued.
        Watcher again = start("0.2");
        QTRY_VERIFY_WITH_TIMEOUT(again.Out().contains("Watching 1 folder"), 30000);
        const std::string c = dir->Write("watch/in/c.avi", "c");
        QTRY_VERIFY_WITH_TIMEOUT(again.Out().contains("Queued \"" + qt::Q(c) + "\""), 30000);
        stop(again);
        // A fresh process knows the earlier files from what the watchers stored, not from its own
        // memory, and so has no word on them even with five scans a second.
        QVERIFY2(
            !again.out.contains(qt::Q(a)) && !again.out.contains(qt::Q(b)) && !again.out.contains(qt::Q(old) + "\""),
            qPrintable(again.out));
        QCOMPARE(Inputs(ReadAll(folder + "/shared.jobs")).size(), 4);
        const Outcome status = Run({"watch", "--settings", qt::Q(store), "-o", list, "--status"}, folder);
        QCOMPARE(status.code, 0);
        // The record lies beside the list under the list's own name with ".ostrevin-watch" added.
        // It counts the three files from before the restart and "c.avi".
        QVERIFY2(status.out.startsWith(list + ".ostrevin-watch: 4 queued, 0 skipped, 0 refused\n"),
                 qPrintable(status.out));
        for (const std::string& file : {a, b, c, old}) QVERIFY(status.out.contains("queued   " + qt::Q(file) + "\n"));
    }
#endif

#ifndef _WIN32
    // With --instances the watcher keeps VirtualDub working what it queued; stopped, it leaves
    // those jobs in the list, where its memory says they are.
    void aWatcherKeepsInstancesAndAStopKeepsItsJobs() {
        const std::string folder = dir->Mkdir("watchrun");
        const std::string in = dir->Mkdir("watchrun/in");
        const std::string started = folder + "/started";
        // Leaves a sign of its start and then sleeps a second, so that the stop meets an instance
        // at work.
        const std::string vd = dir->Write("watchrun/vd.sh", "#!/bin/sh\n: > '" + started + "'\nsleep 1\n");
        std::filesystem::permissions(vd, std::filesystem::perms::owner_all);
        const std::string store = dir->Write(
            "watchrun/user.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
            "\"vdubPath_Text\"=\"" +
                vd + "\"\r\n");
        const std::string pass = dir->Write("watchrun/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string list = folder + "/shared.jobs";
        QProcess watch;
        watch.start(OSTREVIN_EXE, {"watch", "--settings", qt::Q(store), "-s", qt::Q(pass), "-o", qt::Q(list),
                                   "--instances", "1", "--settle", "0.3", "--scan", "0.3", qt::Q(in)});
        // Written without waiting for the watcher to be ready: it may be found by the first look
        // or by a later one, as scans are 0.3 seconds apart.
        const std::string a = dir->Write("watchrun/in/a.avi", "a");
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(started), 30000);
        watch.terminate();
        QVERIFY(watch.waitForFinished(60000));
        // To be stopped is a watcher's normal end, so the code is 0 where a stopped "run" gives 4.
        QCOMPARE(watch.exitCode(), 0);
        // Other than in aStoppedRunSaysWhatItTookOff, the job stays listed. If the stop took it
        // off while the watcher's record still had the file as queued, it would not be queued
        // again after a restart.
        QCOMPARE(Inputs(ReadAll(list)), QStringList({qt::Q(a)}));
    }
#endif

    // "make" into a shared list says what it did: a file queued already is not queued again.
    void sharedMakeSaysWhatItAdded() {
        const std::string folder = dir->Mkdir("queued");
        const std::string a = dir->Write("queued/a.avi", "a"), b = dir->Write("queued/b.avi", "b");
        const std::string pass = dir->Write("queued/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string store = dir->Write("queued/user.reg", "Windows Registry Editor Version 5.00\r\n");
        const QString list = qt::Q(folder + "/shared.jobs");
        const QStringList make = {"make", "--settings", qt::Q(store),  "-s", qt::Q(pass),
                                  "-o",   list,         "--instances", "2"};
        // The steps build on one another in one list and must run in this order: the first queues
        // "a", the second finds it there and adds "b", the third finds both, although they are
        // named the other way round.
        const struct {
            QStringList files;
            QString says;
        } steps[] = {
            {{qt::Q(a)}, "Added 1 job (1 file x 1 pass) to the shared list " + list + "\n"},
            {{qt::Q(a), qt::Q(b)},
             "Added 1 job (1 file x 1 pass) to the shared list " + list + "; 1 file was already queued\n"},
            {{qt::Q(b), qt::Q(a)},
             "Added 0 jobs (0 files x 1 pass) to the shared list " + list + "; 2 files were already queued\n"},
        };
        for (const auto& step : steps) {
            const Outcome o = Run(make + step.files, dir->path());
            QVERIFY2(o.code == 0, qPrintable(o.err));
            QVERIFY2(o.out.endsWith(step.says), qPrintable(o.out));
        }
        // Three commands named five files in all, and the list holds two, in the order they were
        // first added.
        QCOMPARE(Inputs(ReadAll(folder + "/shared.jobs")), QStringList({qt::Q(a), qt::Q(b)}));
    }

    // A store named with --settings is only read: a file that is no store is refused by name and
    // stays as it was, with nothing new beside it; a cut one is read as far as it is whole.
    void aNamedStoreIsOnlyRead() {
        const std::string folder = dir->Mkdir("mistake");
        const std::string clip = dir->Write("mistake/a.avi", "x");
        const std::string vcf = dir->Write("mistake/mistake.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        // The text breaks off inside the value of "vdubPath_Text", while the line with the job
        // list is whole. That the program then looks for "stored.jobs" proves that it used the
        // whole line.
        const std::string cutText =
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
            "\"virtualdubjobs_Text\"=\"" +
            QString::fromStdString(folder).replace("\\", "\\\\").toStdString() +  // escaped as the file format wants
            "/stored.jobs\"\r\n\"vdubPath_Text\"=\"C:\\\\";
        const std::string cut = dir->Write("mistake/cut.reg", cutText);
        // Taken before the first run, to show later that no command left a new file, such as a
        // copy or a temporary one, beside the store.
        const std::vector<std::string> names = test::NamesIn(folder);
        // One text for three commands, since they read the store in the same way and before they
        // do anything else that could fail.
        const QString refused =
            "ostrevin: The settings file \"" + qt::Q(vcf) + "\" could not be read: it is not a settings store.\n";
        struct Case {
            const char* name;
            QStringList arguments;
            QString says;
        };
        const Case cases[] = {
            {"make", {"make", "--settings", qt::Q(vcf), "-s", qt::Q(vcf), qt::Q(clip)}, refused},
            {"status", {"status", "--settings", qt::Q(vcf)}, refused},
            {"run", {"run", "--settings", qt::Q(vcf)}, refused},
            {"a cut store",
             {"status", "--settings", qt::Q(cut)},
             "ostrevin: The settings file \"" + qt::Q(cut) +
                 "\" ended in the middle of a line, as a save cut short leaves it; the settings before that line "
                 "are kept.\nostrevin: Cannot open file \"" +
                 qt::Q(folder + "/stored.jobs") + "\". " + Closing(test::kMissingFile) + "\n"},
        };
        for (const auto& c : cases) {
            const Outcome o = Run(c.arguments, folder);
            QVERIFY2(o.code == 1, qPrintable(QString(c.name) + ": " + QString::number(o.code) + " " + o.err));
            QCOMPARE(o.err, c.says);
            QCOMPARE(test::NamesIn(folder), names);
            QCOMPARE(ReadAll(vcf), std::string("VirtualDub.audio.SetMode(0);\r\n"));
            QCOMPARE(ReadAll(cut), cutText);
        }
    }

#ifndef _WIN32  // a copy of the Windows program needs its folder's libraries
    // "--portable" before a command keeps the command's settings in "ostrevin.ini" beside the
    // program, as it keeps the window's: the sources and the job list are that file's, never the
    // user's, and a command that only reads makes no file there.
    void portableBeforeACommandTakesTheSettingsBesideTheProgram() {
        // Without this variable the user's settings are looked for in ".config" under HOME, where
        // the test puts a store of its own.
        test::EnvironmentGuard ownConfig("XDG_CONFIG_HOME", std::nullopt);
        const std::string folder = dir->Mkdir("portable-cli");
        const std::string program = folder + "/ostrevin";
        // "Beside the program" must be a folder of the test's own; a settings file next to the
        // built program would turn the other tests' runs portable.
        QVERIFY(QFile::copy(QStringLiteral(OSTREVIN_EXE), qt::Q(program)));
        const std::string clip = dir->Write("portable-cli/clip.avi", "RIFF");
        // Writes a store with a single pass and the path of a job list. The store object is gone
        // when this returns, so the program finds the file finished.
        auto storeWith = [&](const std::string& path, const std::string& pass, const std::string& list) {
            RegFileStore s(path);
            s.Transact([&] {
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Count", "1");
                s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item0", pass);
                s.SetString("Software\\ostrevin\\Ostrevin", "virtualdubjobs_Text", list);
            });
        };
        const std::string home = qgetenv("HOME").toStdString();
        QVERIFY(QDir().mkpath(qt::Q(home + "/.config/Ostrevin")));
        // The two stores differ in both settings: SetMode(1) and "home.jobs" for the user's,
        // SetMode(2) and "beside.jobs" for the one beside the program. The list's place and its
        // script each tell which one was read.
        const std::string homeList = *dir / "home.jobs", besideList = folder + "/beside.jobs";
        storeWith(home + "/.config/Ostrevin/user.reg", dir->Write("home.vcf", "VirtualDub.audio.SetMode(1);\r\n"),
                  homeList);
        const std::string ini = folder + "/" + kPortableSettingsName;
        const std::string besidePass = dir->Write("portable-cli/beside.vcf", "VirtualDub.audio.SetMode(2);\r\n");
        // `iniThere` says whether the settings file is written beside the program before the run.
        // Nothing removes it afterwards, so the cases without it have to come first.
        struct Case {
            const char* name;
            QStringList arguments;
            bool iniThere;
            int code;
            std::string list;  // the job list written, "" none
        };
        const Case cases[] = {
            {"no option", {"make", qt::Q(clip)}, false, 0, homeList},
            {"asked, no file yet", {"--portable", "make", qt::Q(clip)}, false, 1, ""},
            {"asked", {"--portable", "make", qt::Q(clip)}, true, 0, besideList},
            {"the file there", {"make", qt::Q(clip)}, true, 0, besideList},
        };
        for (const auto& c : cases) {
            if (c.iniThere) storeWith(ini, besidePass, besideList);
            const std::vector<std::string> names = test::NamesIn(folder);
            const Outcome o = Run(c.arguments, folder, qt::Q(program));
            QVERIFY2(o.code == c.code, qPrintable(QString(c.name) + ": " + QString::number(o.code) + " " + o.err));
            if (c.list.empty()) {
                // The settings it read were none: the first-run job list, which is not here.
                QVERIFY2(o.err.contains(kInitialJobList), qPrintable(o.err));
                // The names were taken just before the run. With --portable and no settings file
                // the command fails, and it must not leave an empty one behind.
                QCOMPARE(test::NamesIn(folder), names);
                continue;
            }
            QCOMPARE(o.out, "Wrote 1 job (1 file x 1 pass) to " + qt::Q(c.list) + "\n");
            const std::string written = ReadAll(c.list);
            // The path alone could be right with the wrong passes, so the script's mode is looked
            // at too.
            QVERIFY(written.find(c.list == homeList ? "SetMode(1)" : "SetMode(2)") != std::string::npos);
            std::filesystem::remove(c.list);
        }
        QCOMPARE(Run({"--portable", "--version"}, folder, qt::Q(program)).out, QString("Ostrevin 1.0\n"));
    }
#endif

#ifndef _WIN32
    // Paths are the bytes given, UTF-8 or not, as the window's rows are; a pipe or a socket is
    // left out and said so; a video VirtualDub could not open by its name is refused as the
    // window refuses it.
    void pathsReachTheFileSystemAsGiven() {
        const std::string folder = dir->Mkdir("bytes");
        const std::string store = dir->Write("bytes/store\xff.reg", "Windows Registry Editor Version 5.00\r\n");
        const std::string pass = dir->Write("bytes/pass\xfe.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string clip = dir->Write("bytes/a.avi", "x");
        // Both carry the name of a video, so a choice by name alone would take them; it is their
        // kind that rules them out.
        const std::string pipe = dir->Fifo("bytes/pipe.avi"), socket = dir->Socket("bytes/socket.avi");
        const std::string bad = dir->Write("bytes/bad\xfe.avi", "x");
        // The byte 0xff occurs in no valid UTF-8, so a path that is decoded and encoded again on
        // the way would end up as another file's.
        const std::string list = folder + "/out\xff.jobs", shared = folder + "/sh\xff.jobs";
        const std::vector<std::string> make = {"make", "--settings", store, "-s", pass};
        struct Case {
            const char* name;
            std::vector<std::string> arguments;
            int code;
            std::string out, err;
            std::string made;  // the file it wrote, and the videos it holds
            std::vector<std::string> inputs;
        };
        // With the map, the folder's own name gives way to the one that other machines use, so
        // "a.avi" in it is listed as "/net/v/a.avi". The store, the pass and the list may have
        // names that are not UTF-8, but a video may not: its name is written into the list for
        // VirtualDub to open.
        const Case cases[] = {
            {"a job list",
             {"-o", list, clip},
             0,
             "Wrote 1 job (1 file x 1 pass) to " + list + "\n",
             "",
             list,
             { clip }},
            {"a shared list",
             {"--shared", shared, "--map", folder + "=/net/v", clip},
             0,
             "Added 1 job (1 file x 1 pass) to the shared list " + shared + "\n",
             "",
             shared,
             { "/net/v/a.avi" }},
            {"a pipe and a socket",
             {"-o", list, pipe, clip, socket},
             0,
             "Wrote 1 job (1 file x 1 pass) to " + list + "\n",
             "Left out \"" + pipe + "\": Not a regular file\nLeft out \"" + socket + "\": Not a regular file\n",
             list,
             { clip }},
            {"a name VirtualDub could not read",
             {"-o", list, bad},
             1,
             "",
             "ostrevin: The file name \"" + bad + "\" is not valid UTF-8, so VirtualDub would open another file.\n",
             "",
             {}},
        };
        for (const auto& c : cases) {
            std::vector<std::string> arguments = make;
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            // Both lists go before the names are taken, so that a case starts without one and a
            // list found later is its own.
            std::filesystem::remove(list);
            std::filesystem::remove(shared);
            std::vector<std::string> names = test::NamesIn(folder);
            const ByteOutcome o = RunBytes(arguments, *dir);
            QVERIFY2(o.code == c.code,
                     qPrintable(QString(c.name) + ": " + QString::number(o.code) + " " + qt::Q(o.err)));
            QVERIFY2(o.out == c.out, qPrintable(QString(c.name) + ": " + qt::Q(o.out)));
            QVERIFY2(o.err == c.err, qPrintable(QString(c.name) + ": " + qt::Q(o.err)));
            if (!c.made.empty()) {
                // The new list is the one change allowed in the folder. Its bare name is what
                // follows the folder and the slash, and the names are sorted again to match the
                // order NamesIn gives.
                names.push_back(c.made.substr(folder.size() + 1));
                std::sort(names.begin(), names.end());
                QStringList inputs;
                for (const auto& i : c.inputs) inputs << qt::Q(i);
                QCOMPARE(Inputs(ReadAll(c.made)), inputs);
            }
            QVERIFY2(test::NamesIn(folder) == names, c.name);
        }
        // The list is read back by the name it was written under.
        QCOMPARE(RunBytes({"make", "--settings", store, "-s", pass, "-o", list, clip}, *dir).code, 0);
        // The report gives the clip's path and the waiting job, so the bytes of the list's name
        // led back to the same file.
        const ByteOutcome status = RunBytes({"status", "--settings", store, "-o", list}, *dir);
        QCOMPARE(status.code, 3);
        QCOMPARE(status.out, "Auto-Job 1\t" + clip + "\tpass 1\tWaiting\t\t\t\n1 job: 0 done, 0 failed, 1 waiting\n");
    }

    // A stand-in VirtualDub in `folder`/vd that ends at once, and a store that names it.
    std::string StandIn(const std::string& folder) {
        // `folder` is a full path below the temporary folder, while Mkdir and Write take names
        // relative to it: with "/tmp/x" as the temporary folder, cutting 6 + 1 characters off
        // "/tmp/x/named" leaves "named". Though it stands among the slots, Qt Test does not run
        // this as a test, because it takes a parameter.
        dir->Mkdir(folder.substr(dir->path().size() + 1) + "/vd");
        const std::string program = folder + "/vd/VirtualDub";
        dir->Write(program.substr(dir->path().size() + 1), "#!/bin/sh\nexit 0\n");
        ::chmod(program.c_str(), 0755);
        return dir->Write(
            folder.substr(dir->path().size() + 1) + "/user.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]"
            "\r\n\"vdubPath_Text\"=\"" +
                program + "\"\r\n");
    }

    // The list VirtualDub runs, named relative to the current folder or through a link, is that
    // list; so it is for the check that instances do not share it.
    void theListVirtualDubRunsHoweverItIsNamed() {
        const std::string folder = dir->Mkdir("named");
        const QString store = qt::Q(StandIn(folder));
        const std::string clip = dir->Write("named/a.avi", "x"),
                          pass = dir->Write("named/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        // The link leads to the program's folder, which gives the same list a second path that no
        // comparison of texts would match.
        QCOMPARE(::symlink((folder + "/vd").c_str(), (folder + "/link").c_str()), 0);
        // The full path, which is what the program reports for each of the three ways of naming
        // the list.
        const QString runs = qt::Q(folder + "/vd/VirtualDub.jobs");
        const Outcome made =
            Run({"make", "--settings", store, "-s", qt::Q(pass), "-o", "vd/VirtualDub.jobs", qt::Q(clip)}, folder);
        QVERIFY2(made.code == 0, qPrintable(made.err));
        for (const QString& named :
             {QString("vd/VirtualDub.jobs"), QString("link/VirtualDub.jobs"), QString("vd/../vd/VirtualDub.jobs")}) {
            // Without --wait the command returns once VirtualDub is started, so the code is 0
            // although the job is still waiting.
            const Outcome started = Run({"run", "--settings", store, "-o", named}, folder);
            QVERIFY2(started.code == 0, qPrintable(named + ": " + started.err));
            // The process number differs from run to run, so only the text on both sides of it is
            // compared.
            QVERIFY2(started.out.startsWith("Started VirtualDub (process ") &&
                         started.out.endsWith(") on \"" + runs + "\"\n"),
                     qPrintable(started.out));
            const Outcome waited = Run({"run", "--settings", store, "-o", named, "--wait"}, folder);
            QCOMPARE(waited.err, QString());
            QCOMPARE(waited.out,
                     "Auto-Job 1\t" + qt::Q(clip) + "\tpass 1\tWaiting\t\t\t\n1 job: 0 done, 0 failed, 1 waiting\n");
            QCOMPARE(waited.code, 3);
            // The refusal has to see through all three names, yet it repeats the list as it was
            // typed and not the full path.
            const Outcome shared = Run({"make", "--settings", store, "-s", qt::Q(pass), "--shared", named, "--map",
                                        qt::Q(folder) + "=/n", qt::Q(clip)},
                                       folder);
            QCOMPARE(shared.code, 1);
            QCOMPARE(shared.err, "ostrevin: Several VirtualDub instances cannot share VirtualDub's own job list \"" +
                                     named + "\". Name a \"Shared job list\" on the Settings page.\n");
        }
        const Outcome other = Run({"run", "--settings", store, "-o", "vd/other.jobs"}, folder);
        QCOMPARE(other.code, 1);
        // VirtualDub run this way takes the list beside its program, so another list would be left
        // untouched while the run seemed to work. The message names both.
        QCOMPARE(other.err, "ostrevin: The job list \"vd/other.jobs\" is not the one VirtualDub will run: it runs \"" +
                                runs + "\", beside the program. Make the job list there, or name that one with -o.\n");
    }

    // "run --on-done": once the run has ended and reported, the command is given the report
    // "status --json" gives on its standard input, its output follows the report, a failure of
    // it is said, and the run's exit code stands.
    void runOnDoneGivesTheCommandTheReport() {
        const std::string folder = dir->Mkdir("ondone");
        const QString store = qt::Q(StandIn(folder));
        const std::string clip = dir->Write("ondone/a.avi", "x"),
                          pass = dir->Write("ondone/p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const Outcome made =
            Run({"make", "--settings", store, "-s", qt::Q(pass), "-o", "vd/VirtualDub.jobs", qt::Q(clip)}, folder);
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // The command keeps its standard input in a file, says a word and fails with 5, so the
        // three things promised for it can be told apart. It runs in the current folder, as
        // "report.json" is found there.
        const Outcome waited = Run({"run", "--settings", store, "-o", "vd/VirtualDub.jobs", "--wait", "--on-done",
                                    "cat > report.json; echo said; exit 5"},
                                   folder);
        const QString report =
            "Auto-Job 1\t" + qt::Q(clip) + "\tpass 1\tWaiting\t\t\t\n1 job: 0 done, 0 failed, 1 waiting\n";
        QCOMPARE(waited.out, report + "said\n");
        QCOMPARE(waited.err, QString("The command given to --on-done ended with exit code 5\n"));
        // The 3 speaks of the job still waiting; the command's own 5 appears only in the message.
        QCOMPARE(waited.code, 3);
        // The report as the run gives it with --json, which names the list as it was named.
        const Outcome json = Run({"run", "--settings", store, "-o", "vd/VirtualDub.jobs", "--wait", "--json"}, folder);
        QCOMPARE(qt::Q(ReadAll(folder + "/report.json")), json.out);
        QVERIFY(json.out.startsWith("{\"jobList\":\"vd/VirtualDub.jobs\",\"jobs\":[{"));
    }

    // A pipe named where a list, a store or a folder is wanted is refused at once, by every
    // command, and nothing is made beside it.
    void aPipeForAListIsRefusedAtOnce() {
        const std::string folder = dir->Mkdir("piped");
        const QString store = qt::Q(StandIn(folder));
        const QString clip = qt::Q(dir->Write("piped/a.avi", "x")),
                      pass = qt::Q(dir->Write("piped/p.vcf", "VirtualDub.audio.SetMode(0);\r\n"));
        const QString pipe = qt::Q(dir->Fifo("piped/pipe.jobs")), runs = qt::Q(dir->Fifo("piped/vd/VirtualDub.jobs"));
        const QString out = qt::Q(folder + "/out.jobs");
        // Builds the expected message. "create" is what a command says that would write the file
        // anew, "open" one that reads it first.
        auto cannot = [](const char* what, const QString& path) {
            return "ostrevin: Cannot " + QString(what) + " file \"" + path + "\". Not a regular file.\n";
        };
        // The same -o gives "create" for a plain job list and "open" with --instances, because a
        // list for several instances is read and added to. Sources, folders, stores and the list
        // given to "run --shared" are said to be not found instead, as a pipe is none of them.
        const struct {
            const char* name;
            QStringList arguments;
            QString says;
        } cases[] = {
            {"make's job list", {"make", "--settings", store, "-s", pass, "-o", pipe, clip}, cannot("create", pipe)},
            {"make's shared list",
             {"make", "--settings", store, "-s", pass, "--shared", pipe, "--map", qt::Q(folder) + "=/n", clip},
             cannot("open", pipe)},
            {"make's job list for instances",
             {"make", "--settings", store, "-s", pass, "-o", pipe, "--instances", "2", clip},
             cannot("open", pipe)},
            {"a settings source",
             {"make", "--settings", store, "-s", pipe, "-o", out, clip},
             "ostrevin: The settings source \"" + pipe + "\" was not found.\n"},
            {"the output folder",
             {"make", "--settings", store, "-s", pass, "-o", out, "--output-folder", pipe, clip},
             "ostrevin: The output folder \"" + pipe + "\" was not found.\n"},
            {"the settings file",
             {"status", "--settings", pipe, "-o", out},
             "ostrevin: The settings file \"" + pipe + "\" was not found.\n"},
            {"status's list", {"status", "--settings", store, "-o", pipe}, cannot("open", pipe)},
            {"the list VirtualDub runs", {"run", "--settings", store, "-o", runs}, cannot("open", runs)},
            {"the list VirtualDub runs, retried",
             {"run", "--settings", store, "-o", runs, "--retry-failed", "--wait"},
             cannot("open", runs)},
            {"run's shared list",
             {"run", "--settings", store, "--shared", pipe},
             "ostrevin: The shared job list \"" + pipe + "\" was not found.\n"},
        };
        const std::vector<std::string> names = test::NamesIn(folder);
        for (const auto& c : cases) {
            // Opening a pipe that nobody writes to would wait without end. Run would give up after
            // its minute and return -1, which the check for 1 turns into a failure.
            const Outcome o = Run(c.arguments, folder);
            QVERIFY2(o.code == 1, qPrintable(QString(c.name) + ": " + QString::number(o.code) + " " + o.err));
            QCOMPARE(o.err, c.says);
            QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
            QVERIFY2(test::NamesIn(folder) == names, c.name);
        }
    }

    // What a killed write of any list left in the folders of the store and the list goes when the
    // program starts, whatever the command; a file under such a name that a writer holds stays.
    void leftoversOfKilledWritesGoAtStart() {
        const std::string folder = dir->Mkdir("leftovers");
        const std::string store = dir->Write("leftovers/user.reg", "Windows Registry Editor Version 5.00\r\n");
        // A list without jobs is still whole, and with nothing waiting or failed "status" gives 0.
        const std::string list = dir->Write("leftovers/list.jobs", "// $done\r\n");
        // It belongs to "other.jobs", which the command does not name: leftovers go by the form of
        // their name, not by the list in use.
        const std::string leftover = dir->Write("leftovers/" + sys::TemporaryName(folder + "/other.jobs"), "half a li");
        const std::string held =
            dir->Write("leftovers/" + sys::TemporaryName(folder + "/busy.jobs"), "a write under way");
        // Here the test plays the writer that is still at work. The lock belongs to this open
        // file, so it has to stay open until the program has ended.
        const int writer = ::open(held.c_str(), O_WRONLY);
        QVERIFY(writer >= 0 && ::flock(writer, LOCK_EX | LOCK_NB) == 0);
        const Outcome o = Run({"status", "--settings", qt::Q(store), "-o", qt::Q(list)}, dir->path());
        ::close(writer);
        QCOMPARE(o.code, 0);
        // The half-written file is gone; the locked one is still there beside the list and the
        // store.
        QCOMPARE(test::NamesIn(folder), (std::vector<std::string>{ExtractFileName(held), "list.jobs", "user.reg"}));
    }
#endif

    // VirtualDub's errors hold line breaks: the text report keeps one line a job, showing each
    // break as " / "; JSON keeps them.
    void statusSaysEachJobOnOneLine() {
        // The message holds both kinds of line break as escapes, "\n" and "\x0d\x0a", and doubled
        // backslashes in the path. The text report shows "\r\n" as a single " / ", not as two.
        const std::string list =
            dir->Write("lines.jobs",
                       "// $job \"Auto-Job 1\"\r\n// $input \"C:\\v\\a.avi\"\r\n// $output \"C:\\v\\a - 0.avi\"\r\n"
                       "// $state 5\r\n// $error \"Cannot read the file:\\nC:\\\\v\\\\a.avi\\x0d\\x0ait is cut\"\r\n"
                       "// $script\r\n// $endjob\r\n"
                       "// $job \"Auto-Job 2\"\r\n// $input \"C:\\v\\a - 0.avi\"\r\n// $output \"C:\\v\\a - 1.avi\"\r\n"
                       "// $state 0\r\n// $script\r\n// $endjob\r\n// $done\r\n");
        const std::string store = dir->Write("lines.reg", "Windows Registry Editor Version 5.00\r\n");
        const Outcome text = Run({"status", "--settings", qt::Q(store), "-o", qt::Q(list)}, dir->path());
        // The first pass failed, but the second still has state 0 and counts as waiting, so the
        // code is 3 and not 4.
        QCOMPARE(text.code, 3);
        QCOMPARE(text.out,
                 QString("Auto-Job 1\tC:\\v\\a.avi\tpass 1\tError\t\t\tCannot read the file: / C:\\v\\a.avi / it "
                         "is cut\nAuto-Job 2\tC:\\v\\a.avi\tpass 2\tWaiting\t\t\t\n"
                         "2 jobs: 0 done, 1 failed, 1 waiting\n"));
        const Outcome json = Run({"status", "--json", "--settings", qt::Q(store), "-o", qt::Q(list)}, dir->path());
        QCOMPARE(json.code, 3);
        QCOMPARE(
            QJsonDocument::fromJson(json.out.toUtf8()).object()["jobs"].toArray()[0].toObject()["error"].toString(),
            QString("Cannot read the file:\nC:\\v\\a.avi\r\nit is cut"));
    }
};

// The macro makes the application object that the windows opened by the tests need, then runs the
// slots. The include after it is needed because the class with Q_OBJECT is declared in a source
// file and not in a header.
QTEST_MAIN(CommandLineTest)
#include "cli_tests.moc"
