#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <cstring>

#include "app/cli.h"
#include "common/appinfo.h"
#include "common/platform.h"
#include "ui/form1.h"
#include "ui/listrunner.h"

namespace {

#ifdef OSTREVIN_WINDOW_PROGRAM
// Files dropped on the program's icon, or named when it is started with "Open with": Windows
// starts the window program with their full paths. A subcommand's name or an option is never
// taken for one; a name that is no file is said so by the window, as for a drop.
bool NamesFiles(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    for (const char* command : {"make", "status", "run", "help"})
        if (std::strcmp(argv[1], command) == 0) return false;
    return true;
}

// The names as a drop on the list gives them, so that folders are opened as a drop opens them.
std::string UriListOf(const QStringList& names) {
    QByteArray list;
    for (const QString& name : names)
        list += QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()).toEncoded() + "\r\n";
    return list.toStdString();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef OSTREVIN_WINDOW_PROGRAM
    const bool namesFiles = NamesFiles(argc, argv);
#else
    const bool namesFiles = false;
#endif
    // A command runs without the window, and without a display.
    if (!namesFiles && ost::WantsCommandLine(argc, argv)) {
#ifdef _WIN32
        ost::sys::UseUtf8StandardStreams();
#endif
        return ost::RunCommandLine(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ost::kAppTitle));
    ost::TForm1 form;
    form.show();
#ifdef OSTREVIN_WINDOW_PROGRAM
    // Windows gives the names whole in its own command line, whatever the code page.
    if (namesFiles) form.ListRunner().AddUriList(UriListOf(QCoreApplication::arguments().mid(1)));
#endif
    return app.exec();
}
