#include "ui/fileactions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "ui/text.h"

namespace ost {

void ShellOpen(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qt::Q(path)));
}

namespace {

// True when the file went to the system's trash, where the user can take it back.
bool MoveToTrash(const std::string& path) {
    const QString file = qt::Q(path);
#ifndef _WIN32
    // Without the data folder Qt 6.4 makes a "trash" in the working folder and reports success.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
    QString where;
    if (!QFile::moveToTrash(file, &where)) return false;
#ifndef _WIN32
    static const QRegularExpression trashFolder(
        QStringLiteral("/(Trash|\\.Trash-[0-9]+|\\.Trash/[0-9]+)/files/[^/]+$"));
    if (!QFileInfo(where).isAbsolute() || !trashFolder.match(where).hasMatch()) {
        // Not a real trash: put the file back and delete it as where there is none.
        QFile::rename(where, file);
        return false;
    }
#endif
    return true;
}

}  // namespace

bool DeleteFileA(const std::string& path) {
    if (sys::KindOf(path) == sys::Kind::Folder) return false;
    return MoveToTrash(path) || sys::RemoveFile(path);
}

bool MoveFileA(const std::string& from, const std::string& to) {
    return sys::RenameNoReplace(from, to);
}

void RunVirtualDubQueueUnderWine(const std::string& prefix, const std::string& programPath) {
    const std::string wine = sys::FindOnPath("wine");
    if (wine.empty())
        throw Error(
            "VirtualDub is a Windows program, and Wine is not installed: no \"wine\" program was found "
            "on the PATH");
    if (!sys::IsRegularFile(programPath)) throw Error("VirtualDub was not found at \"" + programPath + "\"");
    QProcess process;
    process.setProgram(qt::Q(wine));
    process.setArguments({qt::Q(programPath), QStringLiteral("/r"), QStringLiteral("/x")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), qt::Q(prefix));
    process.setProcessEnvironment(environment);
    // VirtualDub finds its job list in its own folder.
    process.setWorkingDirectory(qt::Q(ExtractFilePath(programPath)));
    if (!process.startDetached()) throw Error("Wine could not be started: " + qt::S(process.errorString()));
}

void RunVirtualDubQueue(const std::string& programPath) {
#ifdef _WIN32
    // Windows takes one command line: the quoted program path, then the queue options.
    QProcess process;
    process.setProgram(qt::Q(programPath));
    process.setNativeArguments(QStringLiteral("/r /x"));
    process.startDetached();
#else
    QProcess::startDetached(qt::Q(programPath), {QStringLiteral("/r"), QStringLiteral("/x")});
#endif
}

}  // namespace ost
