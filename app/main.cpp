#include <QApplication>
#include <QStringList>
#include <cstring>
#include <memory>

#include "app/cli.h"
#include "app/clicontext.h"
#include "common/appinfo.h"
#include "common/platform.h"
#include "qt/text.h"
#include "settings/store.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/onewindow.h"
#include "ui/windowslook.h"

namespace {

// Files dropped on the program's icon, or named when it is started ("Open with", a file manager,
// a shell), beginning with `first`. A subcommand's name or an option is never taken for one; on
// Linux the first must also be there, so that a mistyped command is still said to be none. A
// name that is no file is said so by the window, as for a drop.
bool NamesFiles([[maybe_unused]] const char* first) {
#if defined(_WIN32) && !defined(OSTREVIN_WINDOW_PROGRAM)
    return false;  // the console twin runs commands only
#else
    if (first == nullptr || first[0] == '-') return false;
    for (const char* command : {"make", "status", "run", "help"})
        if (std::strcmp(first, command) == 0) return false;
#ifdef _WIN32
    return true;
#else
    return ost::sys::KindOf(first) != ost::sys::Kind::Missing;
#endif
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // The window's own options come first: "--new-window" opens a window beside the one running,
    // "--portable" keeps the settings in the file beside the program (a command's too).
    bool newWindow = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--new-window") == 0)
            newWindow = true;
        else if (std::strcmp(argv[first], "--portable") == 0)
            ost::AskForPortableSettings();
        else
            break;
    }
    const bool namesFiles = NamesFiles(first < argc ? argv[first] : nullptr);
    // A command runs without the window, and without a display.
    if (!newWindow && !namesFiles && ost::WantsCommandLine(argc, argv, first)) {
#ifdef _WIN32
        ost::sys::UseUtf8StandardStreams();
#endif
        return ost::RunCommandLine(argc, argv, first);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ost::kAppTitle));
    // Windows gives the names whole in its own command line, whatever the code page.
    const std::string uriList = namesFiles ? ost::UriListOf(QCoreApplication::arguments().mid(first)) : std::string();
    // One window keeps the settings: a later start hands its names to it and ends.
    std::unique_ptr<ost::sys::WindowChannel> channel;
    if (!newWindow) {
        bool handed = false;
        channel = ost::sys::WindowChannel::HandOrListen(
            ost::OneWindowName(ost::qt::S(QCoreApplication::applicationFilePath())), uriList, handed);
        if (handed) return 0;
    }
    ost::FollowSystemColours();
    ost::TForm1 form;
    // "When done: Run a command" gives the command what "status --json" says.
    form.SetDoneReport(
        [](const std::string& list, std::size_t stopped, const std::unordered_set<std::uint64_t>& warned) {
            std::string report;
            ost::cli::Report(list, true, stopped, &warned, &report);
            return report;
        });
    std::unique_ptr<ost::TOneWindow> oneWindow;
    if (channel) oneWindow = std::make_unique<ost::TOneWindow>(form, std::move(channel));
    form.show();
    if (!uriList.empty()) form.ListRunner().AddUriList(uriList);
    return app.exec();
}
