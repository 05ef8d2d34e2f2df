#include "ui/fileactions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "qt/text.h"

namespace ost {

bool ShellOpen(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qt::Q(path)));
}

namespace {

#ifndef _WIN32
// The trash's record of where a file came from holds its path escaped as in URLs; Qt 6.4 writes
// it as it is, and a file manager may then fail to put back a name with "%", spaces or non-ASCII.
void EncodeTrashedPath(const QString& trashed, const std::string& original) {
    const QFileInfo in(trashed);
    const std::string info =
        qt::S(in.dir().absolutePath() + QStringLiteral("/../info/") + in.fileName() + QStringLiteral(".trashinfo"));
    std::string text;
    try {
        text = ReadFileBytes(info);
    } catch (const Error&) {
        return;
    }
    const std::size_t at = text.find("\nPath=");
    if (at == std::string::npos) return;
    const std::size_t from = at + 6, end = text.find('\n', from);
    const std::string value = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // Already escaped when it is not the end of the original path as it is.
    if (original.size() < value.size() || original.compare(original.size() - value.size(), value.size(), value) != 0)
        return;
    const QByteArray escaped = QByteArray::fromStdString(value).toPercentEncoding(QByteArrayLiteral("/"));
    text.replace(from, value.size(), escaped.toStdString());
    try {
        WriteFileAtomic(info, text);
    } catch (const Error&) {
        // The file is in the trash all the same.
    }
}
#endif

}  // namespace

bool MoveToTrash(const std::string& path) {
    if (sys::KindOf(path) == sys::Kind::Folder) return false;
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
        // Not a real trash: the file goes back, as where there is none.
        QFile::rename(where, file);
        return false;
    }
    EncodeTrashedPath(where, path);
#endif
    return true;
}

bool DeleteFileA(const std::string& path) {
    if (sys::KindOf(path) == sys::Kind::Folder) return false;
    return sys::RemoveFile(path);
}

bool MoveFileA(const std::string& from, const std::string& to) {
    return sys::RenameNoReplace(from, to);
}

}  // namespace ost
