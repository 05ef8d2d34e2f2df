#include "ui/fileactions.h"

#include <fcntl.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace ost {

void ShellOpen(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path)));
}

bool DeleteFileA(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool MoveFileA(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a new link fails where the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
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
