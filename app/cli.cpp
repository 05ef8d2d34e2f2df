/*
 * Decides whether the process arguments ask for a subcommand rather than the window, then carries
 * that subcommand out and turns its outcome into an exit code. Both functions take the index of
 * the command word, and a caller has to pass the same one to each so that the word judged is the
 * word run. Running builds an option parser for just the named subcommand, parses the remaining
 * arguments and hands the result to one handler. Handlers report trouble by throwing, and the
 * messages and exit codes for that are settled here in one place.
 */
#include "app/cli.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/clicontext.h"
#include "common/appinfo.h"
#include "jobs/vcfs.h"
#include "qt/text.h"

namespace ost {

using namespace cli;
using qt::S;

namespace {

// Printed whole to standard output when help is asked for, and to standard error after an unknown
// command. The text is separate from the options declared for the parser below, so a new or
// changed option has to be entered in both places.
const char kUsage[] =
    "Usage: ostrevin [--portable] [COMMAND [OPTIONS]]\n"
    "Without a command, the window opens. --portable keeps the settings, the window's\n"
    "and a command's, in ostrevin.ini beside the program.\n"
    "\n"
    "Commands:\n"
    "  make [-s SOURCE]... [-o JOBLIST] [-r] [--mask MASK] [--output-folder DIR]\n"
    "       [--redo] [--keep-last-only] [--no-space-check] PATH...\n"
    "                 write the VirtualDub job list for the videos and folders named;\n"
    "                 a file whose result is there already is skipped unless --redo\n"
    "  status [-o JOBLIST] [--json]\n"
    "                 say what VirtualDub did with each job of the list\n"
    "  run [-o JOBLIST] [--wait] [--json] [--retry-failed] [--keep-last-only]\n"
    "      [--instances N] [--shared LIST] [--on-done COMMAND]\n"
    "                 start VirtualDub on its queue; with --wait, report when it ends;\n"
    "                 with several instances or a shared list, keep them running\n"
    "                 until no job is left, then report\n"
    "  watch -s SOURCE... [-o JOBLIST] [-r] [--mask MASK] [--output-folder DIR]\n"
    "        [--settle SECONDS] [--scan SECONDS] [--instances N] [--shared LIST] FOLDER...\n"
    "                 queue each file that arrives in the folders, once it has been left\n"
    "                 alone for the settle time, until stopped; with --instances, keep\n"
    "                 that many VirtualDubs working the list\n"
    "  watch --status [-o JOBLIST] [--shared LIST]\n"
    "                 say what the watcher of the list has queued, skipped and refused\n"
    "  watch --install-at-login ARGUMENTS... | --uninstall-at-login\n"
    "                 Windows: run the watch with those arguments at each login\n"
    "  repair LIST    write a torn job list anew with the whole jobs it holds,\n"
    "                 the torn one kept beside it as LIST.torn-TIME\n"
    "\n"
    "make also takes --instances N, --shared LIST and --map LOCAL=SHARED: the jobs\n"
    "then go into a list that several VirtualDub instances, here or on other\n"
    "machines, work together.\n"
    "Every command takes --settings FILE (another settings store) and --help.\n"
    "Exit codes: 0 success (every job done), 1 failure, 2 wrong arguments,\n"
    "3 jobs still waiting or running, 4 some jobs failed, were aborted or were stopped.\n";

}  // namespace

// Needs `first` to be at least 1, since argument 0 is the program itself, and an argument to exist
// at that index. With "ostrevin --portable make" and `first` 2 it sees "make" and answers true;
// with `first` 1 it sees "--portable" and answers false. An empty argument counts as a command,
// which RunCommandLine then refuses as unknown.
bool WantsCommandLine(int argc, char** argv, int first) {
    if (first < 1 || argc <= first) return false;
    const std::string command = argv[first];
    // Other options are the toolkit's own, for the window.
    return command.empty() || command[0] != '-' || command == "--help" || command == "-h" || command == "-?" ||
           command == "--version" || command == "-v";
}

int RunCommandLine(int argc, char** argv, int first) {
    // Copied before the application object exists, because QCoreApplication takes argc by
    // reference and may remove options it recognises from argc and argv.
    const std::vector<std::string> given(argv, argv + argc);
    // The arguments Qt is given stay the process's own: on Windows it reads them whole from the
    // system's command line only then.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrevin"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kVersion));
    QStringList arguments = ArgumentsOf(given);
    // The program name at index 0 stays. With `first` 2, one entry is removed and the command
    // moves to index 1; with `first` 1, nothing is removed. The minimum keeps the count within the
    // list.
    arguments.remove(1, std::min<qsizetype>(first, arguments.size()) - 1);  // the window's options, done with
    // value gives an empty string when the list has no such index, and that ends in the unknown
    // command branch.
    const QString command = arguments.value(1);
    // Answered before a parser is built, because this text covers all the subcommands. "make
    // --help" does not match here; it goes on to the parser and gets the options of make alone.
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h") || command == QStringLiteral("-?") ||
        command == QStringLiteral("help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == QStringLiteral("--version") || command == QStringLiteral("-v")) {
        Print(stdout, std::string(kAppTitle) + " " + kVersion);
        return kExitOk;
    }

    // Only what every subcommand accepts is declared before the branches. An option that neither
    // this part nor the chosen branch declares makes parse fail, so "status --wait" is refused as
    // a usage error.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ostrevin ") + command);
    parser.addHelpOption();
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Read the settings from this store file."),
                      QStringLiteral("FILE")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("The job list (default: the one on the Settings page)."),
                      QStringLiteral("JOBLIST")});
    // Each branch that goes on sets this, and the branch for an unknown command returns, so it is
    // not null when it is called at the end.
    int (*handler)(const QCommandLineParser&) = nullptr;
    // Used by make, watch and run. The parsers of status and repair do not know these two options,
    // so code that those commands reach as well, such as the Context constructor, must not query
    // them as if they were declared.
    auto addSharedOptions = [&parser] {
        parser.addOption({QStringLiteral("instances"),
                          QStringLiteral("VirtualDub instances on this machine (default: the Settings page's)."),
                          QStringLiteral("N")});
        parser.addOption({QStringLiteral("shared"),
                          QStringLiteral("A job list other machines work too (default: the Settings page's)."),
                          QStringLiteral("LIST")});
    };
    // The two commands choose sources, files and outputs with the same options, so these are
    // declared once; the handler, the positional argument and the extra options of watch are what
    // differ.
    if (command == QStringLiteral("make") || command == QStringLiteral("watch")) {
        const bool watch = command == QStringLiteral("watch");
        handler = watch ? Watch : Make;
        parser.addOption(
            {{QStringLiteral("s"), QStringLiteral("source")},
             QStringLiteral("A settings source, .vcf or .jobs (repeatable; default: the Settings page's)."),
             QStringLiteral("SOURCE")});
        parser.addOption(
            {{QStringLiteral("r"), QStringLiteral("recursive")}, QStringLiteral("Take the files of subfolders too.")});
        parser.addOption({QStringLiteral("mask"),
                          QStringLiteral("Which files of a folder to take (default: the window's, first %1).")
                              .arg(QString::fromUtf8(kDefaultVideoMask)),
                          QStringLiteral("MASK")});
        parser.addOption({QStringLiteral("output-folder"),
                          QStringLiteral("Write every pass's output into this folder (default: the Settings page's; "
                                         "none: beside each video)."),
                          QStringLiteral("DIR")});
        parser.addOption({QStringLiteral("redo"),
                          QStringLiteral("Make jobs also for files whose result exists and is newer than the file.")});
        parser.addOption({QStringLiteral("keep-last-only"),
                          QStringLiteral("Count on the intermediate outputs being deleted as each file finishes "
                                         "(see run --keep-last-only) when checking the room on the disk.")});
        parser.addOption({QStringLiteral("no-space-check"),
                          QStringLiteral("Write the job list even when the disk looks too small for the batch.")});
        // Positional arguments declared on the parser only shape its help text. It does not insist
        // on them, so a handler has to check for itself that one was given, as Make does.
        if (watch) {
            parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("Folders to watch."),
                                         QStringLiteral("FOLDER..."));
            parser.addOption({QStringLiteral("settle"),
                              QStringLiteral("Take a file once its size and change time have not moved for this "
                                             "long (default: 30)."),
                              QStringLiteral("SECONDS")});
            parser.addOption({QStringLiteral("scan"),
                              QStringLiteral("Scan every folder this often, for what the system's events miss "
                                             "(default: 60)."),
                              QStringLiteral("SECONDS")});
            parser.addOption({QStringLiteral("status"), QStringLiteral("Say what the watcher of the list holds.")});
            parser.addOption({QStringLiteral("install-at-login"),
                              QStringLiteral("Windows: make a shortcut in the Startup folder that runs this watch, "
                                             "with the other arguments given, at each login.")});
            parser.addOption(
                {QStringLiteral("uninstall-at-login"), QStringLiteral("Windows: take that shortcut away.")});
        } else {
            parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Video files and folders."),
                                         QStringLiteral("PATH..."));
        }
        addSharedOptions();
        // Declared for make and watch but not for run, which is why Context::Shared looks for it
        // among the options found before it reads its values.
        parser.addOption({QStringLiteral("map"),
                          QStringLiteral("\"LOCAL=SHARED\": a folder here and its name on every machine, for a shared "
                                         "list (repeatable; default: the Settings page's path map)."),
                          QStringLiteral("LOCAL=SHARED")});
    } else if (command == QStringLiteral("status")) {
        handler = Status;
        parser.addOption({QStringLiteral("json"), QStringLiteral("Say it as one JSON document.")});
    } else if (command == QStringLiteral("run")) {
        handler = Run;
        parser.addOption({QStringLiteral("wait"), QStringLiteral("Wait for VirtualDub to end, then report.")});
        parser.addOption({QStringLiteral("retry-failed"),
                          QStringLiteral("First put the failed, aborted and interrupted jobs back to Waiting.")});
        parser.addOption({QStringLiteral("json"), QStringLiteral("With --wait, report as one JSON document.")});
        parser.addOption({QStringLiteral("keep-last-only"),
                          QStringLiteral("While waiting, delete each finished file's intermediate outputs "
                                         "(default: the Settings page's choice).")});
        parser.addOption({QStringLiteral("on-done"),
                          QStringLiteral("Once the batch has ended (with --wait, or several instances), run COMMAND "
                                         "through the system's shell, with the report status --json gives on its "
                                         "standard input."),
                          QStringLiteral("COMMAND")});
        addSharedOptions();
    } else if (command == QStringLiteral("repair")) {
        handler = Repair;
        parser.addPositionalArgument(QStringLiteral("LIST"), QStringLiteral("The torn job list."));
    } else {
        // Bytes turns the name back into what was typed, so that a command word that is not valid
        // UTF-8 is still reported as given.
        Fail("Unknown command \"" + Bytes(command) + "\"");
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // parse takes the first entry as the program name and skips it, so that entry has to stay. The
    // command word must go, or it would count as a positional argument and "make a.avi" would
    // yield two paths.
    QStringList rest = arguments;
    rest.removeAt(1);  // the command
    // Unlike process, parse neither prints nor exits on a mistake, which leaves the message and
    // exit code 2 to this function.
    if (!parser.parse(rest)) {
        Fail(S(parser.errorText()));
        Print(stderr, "Try \"ostrevin " + Bytes(command) + " --help\".");
        return kExitUsage;
    }
    // parse only records the help option, so it is acted on here, before the handler can object to
    // missing arguments. "make --help" thus ends with 0 although no path is named.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return kExitOk;
    }
    // UsageError has no base class, so the handler for std::exception would not catch it. Make
    // without a path ends with 2 and the hint about --help, while an exception derived from
    // std::exception ends with 1 and its own message alone.
    try {
        return handler(parser);
    } catch (const UsageError& e) {
        Fail(e.message);
        Print(stderr, "Try \"ostrevin " + Bytes(command) + " --help\".");
        return kExitUsage;
    } catch (const std::exception& e) {
        Fail(e.what());
        return kExitFailure;
    }
}

}  // namespace ost
