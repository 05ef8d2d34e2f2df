#include "ui/fileactions.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "common/platform.h"

namespace ost {

void ShellOpen(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path)));
}

bool DeleteFileA(const std::string& path) {
    return sys::RemoveFile(path);
}

bool MoveFileA(const std::string& from, const std::string& to) {
    return sys::RenameNoReplace(from, to);
}

void RunVirtualDubQueue(const std::string& programPath) {
#ifdef _WIN32
    // Windows takes one command line: the quoted program path, then the queue options.
    QProcess process;
    process.setProgram(QString::fromLocal8Bit(programPath));
    process.setNativeArguments(QStringLiteral("/r /x"));
    process.startDetached();
#else
    QProcess::startDetached(QString::fromLocal8Bit(programPath), {QStringLiteral("/r"), QStringLiteral("/x")});
#endif
}

}  // namespace ost
