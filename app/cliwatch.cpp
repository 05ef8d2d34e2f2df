// The watch command: the folders named watched until stopped, each file that arrives queued into
// the list once, and with --instances the VirtualDubs kept working it.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/clicontext.h"
#include "batch/outputs.h"
#include "batch/queuerun.h"
#include "batch/sharedrun.h"
#include "batch/watchfolder.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "jobs/vcfs.h"
#include "qt/text.h"

namespace ost::cli {

using qt::Q;
using qt::S;

namespace {

// Reads an option as seconds, fractions allowed, and gives milliseconds: "1.5" becomes 1500. An
// option not given yields the fallback in whole seconds.
std::chrono::milliseconds SecondsOption(const QCommandLineParser& parser, const char* name, int fallback) {
    if (!parser.isSet(QString::fromLatin1(name))) return std::chrono::seconds(fallback);
    bool ok = false;
    const double seconds = parser.value(QString::fromLatin1(name)).toDouble(&ok);
    // Written as !(seconds > 0) rather than seconds <= 0 so that NaN, which fails every
    // comparison, is refused too; the upper bound, one day, also turns away infinity.
    if (!ok || !(seconds > 0) || seconds > 86400)
        throw UsageError{std::string("--") + name + " takes a number of seconds above 0, up to 86400"};
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// Answers from the watch's memory file alone, without opening the job list: "queued" here means
// that the watch put the file in the list, not that its jobs are done.
int SayStatus(const std::string& memoryFile) {
    TWatchMemory memory;
    memory.Load(memoryFile);
    std::size_t queued = 0, skipped = 0, refused = 0;
    for (const TWatchEntry& e : memory.Entries()) {
        switch (e.verdict) {
            case TWatchVerdict::Queued: ++queued; break;
            case TWatchVerdict::Skipped: ++skipped; break;
            case TWatchVerdict::Refused: ++refused; break;
        }
    }
    Print(stdout, memoryFile + ": " + std::to_string(queued) + " queued, " + std::to_string(skipped) + " skipped, " +
                      std::to_string(refused) + " refused");
    for (const TWatchEntry& e : memory.Entries()) {
        // "queued " carries a trailing space to be as long as the other two words, so that the
        // paths line up.
        const char* word = e.verdict == TWatchVerdict::Queued    ? "queued "
                           : e.verdict == TWatchVerdict::Skipped ? "skipped"
                                                                 : "refused";
        Print(stdout, std::string(word) + "  " + e.path + (e.why.empty() ? std::string() : ": " + e.why));
    }
    return kExitOk;
}

// Both installing and uninstalling find the shortcut by this name. With another name here, a
// shortcut made earlier would no longer be found by --uninstall-at-login and would go on starting
// the watch.
constexpr const char* kShortcutName = "Ostrevin watch.lnk";

std::string LoginShortcut() {
    const std::string folder = sys::StartupFolder();
    if (folder.empty()) throw Error("Windows gave no Startup folder for this user");
    return folder + sys::kPathSeparator + kShortcutName;
}

// The shortcut that starts this watch at each login: this program, in this folder (so that a
// relative path means what it means now), with every argument given but the one that asks for it.
int InstallAtLogin() {
    QStringList given = QCoreApplication::arguments();
    std::string line;
    // Starts at 1, since argument 0 is the program itself, which the shortcut holds separately.
    for (qsizetype i = 1; i < given.size(); ++i) {
        // Were this argument kept, each login would make the shortcut again and end there instead
        // of watching. So "watch --install-at-login in -s a.vcf" is stored as "watch in -s a.vcf".
        if (given[i] == QStringLiteral("--install-at-login")) continue;
        line += (line.empty() ? "" : " ") + sys::WindowsArgument(Bytes(given[i]));
    }
    const std::string shortcut = LoginShortcut();
    const std::string program = Bytes(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    sys::WriteShortcut(shortcut, program, line, Bytes(QDir::toNativeSeparators(QDir::currentPath())),
                       "Ostrevin: watch folders");
    Print(stdout, "Made \"" + shortcut + "\": at each login it runs " + sys::WindowsArgument(program) + " " + line);
    return kExitOk;
}

// The only call stands in the Windows branch of Watch, so elsewhere the attribute keeps the
// compiler from warning of an unused function.
[[maybe_unused]] int UninstallAtLogin() {
    const std::string shortcut = LoginShortcut();
    // Nothing to remove counts as success, so the command can be repeated without an error.
    if (sys::KindOf(shortcut) == sys::Kind::Missing) {
        Print(stdout, "There is no \"" + shortcut + "\" to take away");
        return kExitOk;
    }
    if (!sys::RemoveFile(shortcut)) throw Error("\"" + shortcut + "\" could not be taken away");
    Print(stdout, "Took away \"" + shortcut + "\": the watch no longer starts at login");
    return kExitOk;
}

}  // namespace

// Settles everything that can be refused first (options, list, folders, sources, VirtualDub
// itself), and only then makes the shortcut or starts watching. The watch is one timer in Qt's
// event loop: each tick looks at the outputs, lets the watcher queue what has arrived, and starts
// instances when jobs wait. The objects made along the way are held by reference or pointer in the
// callbacks, so they have to stay alive until exec() returns.
int Watch(const QCommandLineParser& parser) {
    const bool install = parser.isSet(QStringLiteral("install-at-login"));
    if (install || parser.isSet(QStringLiteral("uninstall-at-login"))) {
        if (install && parser.isSet(QStringLiteral("uninstall-at-login")))
            throw UsageError{"Give --install-at-login or --uninstall-at-login, not both"};
#ifndef _WIN32
        throw Error(
            "--install-at-login and --uninstall-at-login are for Windows. Here, run the watch as a systemd user "
            "service: copy packaging/ostrevin-watch.service to ~/.config/systemd/user/, put the arguments in "
            "~/.config/ostrevin-watch.conf and run systemctl --user enable --now ostrevin-watch");
#else
        // Uninstalling leaves before the context is built, so it needs neither folders nor
        // sources. Installing goes on through the checks below with the same arguments the login
        // will use.
        if (!install) return UninstallAtLogin();
#endif
    }
    Context context(parser);
    const TWineSetup& setup = *context.wine;
    const TSharedSettings shared = context.Shared(parser);
    // The list changes while VirtualDub works it, so the jobs always go in as a shared list's do:
    // under its lock, every job already there kept.
    const TSharedTarget target = SharedTarget(setup, shared, context.JobListNamed(parser), context.stored.virtualDub);
    // The memory's name comes from the list, not from the folders, so --status must be given the
    // same list as the watch it asks about.
    const std::string memoryFile = TWatchMemory::FileFor(target.list);
    if (parser.isSet(QStringLiteral("status"))) {
        if (!parser.positionalArguments().isEmpty()) throw UsageError{"watch --status takes no folder"};
        return SayStatus(memoryFile);
    }

    TWatchOptions watch;
    for (const QString& given : parser.positionalArguments()) {
        const std::string folder = ExpandFileName(Bytes(given));
        if (!sys::IsFolder(folder)) throw Error("The folder \"" + folder + "\" was not found");
        watch.folders.push_back(folder);
    }
    if (watch.folders.empty()) throw UsageError{"Name at least one folder to watch"};
    // The mask on the command line goes before the stored one, and the built-in default serves
    // only when both are absent.
    watch.mask = parser.isSet(QStringLiteral("mask")) ? Value(parser, "mask")
                 : context.stored.mask.empty()        ? std::string(kDefaultVideoMask)
                                                      : context.stored.mask;
    watch.deep = parser.isSet(QStringLiteral("recursive"));
    watch.settle = SecondsOption(parser, "settle", 30);
    watch.scan = SecondsOption(parser, "scan", 60);

    std::vector<std::string> sources = context.stored.sources;
    const bool named = parser.isSet(QStringLiteral("source"));
    // Sources named with -s replace the stored ones; they are not added to them.
    if (named) sources = Values(parser, "source");
    RowList rows(sources);
    TResolvedRows resolved(rows, setup);
    // Only sources named on this command line must all exist. Among stored ones a missing file
    // does not stop the watch here, as long as at least one pass can be read below.
    if (named)
        for (int i = 0; i < resolved.Count(); ++i)
            if (!FileExists(resolved.Row(i)))
                throw Error("The settings source \"" + resolved.Row(i) + "\" was not found");
    PrintedLog log;
    tVCFs passes;
    ParseVCFsClick(passes, resolved, log);
    if (passes.Count() == 0)
        throw Error(
            "No settings source could be read, so nothing would be queued. Name a VirtualDub settings file (.vcf) or "
            "a job list (.jobs) with -s, or on the Settings page");

    TOutputOptions options;
    options.folder = context.OutputFolder(parser);
    options.keepLastOnly = context.KeepLastOnly(parser);
    options.skipDone = !parser.isSet(QStringLiteral("redo"));
    options.checkSpace = !parser.isSet(QStringLiteral("no-space-check"));
    // The list's name and the program names are captured by value, because the function is kept in
    // the options and called later; each call asks about the list as it is then.
    if (options.skipDone)  // a result left by a job the list says did not end Done is no result
        options.unfinished = [list = target.list, names = ProgramNames(setup)] {
            return UnfinishedOutputs(list, names);
        };
    const std::string sharedFolder =
        options.folder.empty() ? std::string() : SharedNames({options.folder}, shared, setup)[0];

    const bool keepInstances = parser.isSet(QStringLiteral("instances"));
    TInstanceKeeper::Setup keep;
    if (keepInstances) {
        PrepareQueueRun(setup, context.stored.virtualDub, target.list);  // VirtualDub is there and can be run
        keep.command = SharedQueueCommand(setup, target.forVirtual);
        keep.list = target.list;
        keep.instances = shared.instances;
        // A stop takes no job off the list: the memory says those files are queued, and the next
        // watch or run works them.
        keep.queued = std::make_shared<const std::unordered_set<std::uint64_t>>();
    }

    // What would stop the watch is said now, not at the next login.
    if (install) return InstallAtLogin();

    TWatchMemory memory;
    memory.Load(memoryFile);
    TListOutputs outputs(target.list, ProgramNames(setup));
    // Files queued by an earlier watch are entered again from the memory, with the present number
    // of passes and output folder, before the watcher first asks outputs.Holds about a path.
    for (const TWatchEntry& e : memory.Entries())
        if (e.verdict == TWatchVerdict::Queued) outputs.AddQueued(e.path, passes.Count(), options.folder);
    const TListUpdater updater(setup);
    // Starting as true lets the first tick start the instances though no file has arrived yet.
    // Later it becomes true only through a Queued answer and false only when a keeper is started.
    bool queuedSince = true;  // jobs may wait from before
    TWatchQueue queueing;
    queueing.setup = &setup;
    queueing.shared = shared;
    queueing.target = target;
    // A pointer, as is setup above: the passes must not be changed or destroyed while the watch
    // runs.
    queueing.passes = &passes;
    queueing.options = options;
    queueing.sharedFolder = sharedFolder;
    auto queue = [&](const std::vector<std::string>& files) {
        std::vector<TQueueAnswer> answers = QueueArrived(files, queueing, updater, outputs);
        for (const TQueueAnswer& a : answers) queuedSince = queuedSince || a.kind == TQueueAnswer::Queued;
        return answers;
    };
    TSystemDisk disk;
    TFolderWatcher watcher(
        watch, disk, memory, queue, [&](const std::string& path) { return outputs.Holds(path); },
        [](const std::string& line) {
            Print(stdout, line);
            std::fflush(stdout);
        });

    // Events bring a folder's scan sooner; the scans alone find every file, events or none.
    QFileSystemWatcher events;
    QObject::connect(&events, &QFileSystemWatcher::directoryChanged,
                     [&](const QString& folder) { watcher.Event(Bytes(folder)); });
    std::set<std::string> eventFolders;
    // Brings the event paths in line with the watcher's folders. With A and B followed and the
    // watcher now at B and C, C is added and A removed.
    auto followFolders = [&] {
        for (const std::string& folder : watcher.Folders())
            if (eventFolders.insert(folder).second) events.addPath(Q(folder));
        for (auto it = eventFolders.begin(); it != eventFolders.end();) {
            if (watcher.Folders().count(*it) == 0) {
                events.removePath(Q(*it));
                // erase gives the next element, so the iterator is advanced by hand only in the
                // other branch.
                it = eventFolders.erase(it);
            } else {
                ++it;
            }
        }
    };

    // `asked` is looked at on each tick; `settled` is set only once the event loop has ended. They
    // are static so that they outlast this call.
    static std::atomic<bool> asked{false}, settled{false};
    sys::CatchEndRequests(asked, settled);
    std::unique_ptr<TInstanceKeeper> keeper;
    std::string failure;
    Print(stdout, "Watching " + std::to_string(watch.folders.size()) +
                      (watch.folders.size() == 1 ? " folder" : " folders") + " for " + target.list);
    std::fflush(stdout);
    QTimer timer;
    // A tick comes every 50 ms, or more often when the watch's own look interval is shorter: 20
    // gives 20, 1000 gives 50.
    timer.setInterval(std::min<long long>(50, watch.Look().count()));
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // An exception must not pass through Qt's event loop, so its text is kept, the loop is
        // ended, and the error is thrown again after exec().
        try {
            // The first tick after a request tells the keeper to stop; the following ones return
            // here until it has ended, and then the loop quits. Meanwhile no folder is scanned and
            // nothing is queued. With no keeper running, the watch quits at once.
            if (asked) {
                if (keeper && !keeper->Ended()) {
                    if (!keeper->Stopping()) {
                        Print(stderr, "Stopping: every VirtualDub ends after its job");
                        keeper->Stop();
                    }
                    return;
                }
                QCoreApplication::quit();
                return;
            }
            if (keeper)
                for (const std::string& line : keeper->TakeNotices()) Print(stderr, line);
            // Comes before the tick, so that the watcher's questions about outputs are answered
            // from the latest look.
            outputs.Look();
            // The memory is written only when the tick reports true, not twenty times a second.
            if (watcher.Tick(WatchClock::now())) memory.Save(memoryFile);
            followFolders();
            // A keeper ends when its list is worked off, so a new one is made for later arrivals.
            // A file queued while the old one still runs leaves queuedSince true, and the next
            // keeper starts once that one has ended. The list may not exist until a first file is
            // queued, hence the last condition.
            if (keepInstances && queuedSince && (!keeper || keeper->Ended()) && sys::IsRegularFile(target.list)) {
                // Read before the old keeper is replaced, since its failure goes with it. It is
                // only printed: failed instances do not end the watch.
                if (keeper && !keeper->Failure().empty()) Print(stderr, keeper->Failure());
                keeper = std::make_unique<TInstanceKeeper>(keep, updater);
                keeper->Start();
                queuedSince = false;
            }
        } catch (const Error& e) {
            failure = e.what();
            QCoreApplication::quit();
        }
    });
    timer.start();
    QCoreApplication::exec();
    timer.stop();
    settled = true;
    sys::ReleaseEndRequests();
    // Thrown only after the end requests are released, so that a failed watch puts them back just
    // as a stopped one does.
    if (!failure.empty()) throw Error(failure);
    return kExitOk;
}

}  // namespace ost::cli
