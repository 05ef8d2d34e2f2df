/*
 * Derives the channel name, encodes file names as a URI list, and runs a thread that takes
 * messages from the channel and queues each to this object's thread, so the form is not touched
 * from the listening one.
 */
#include "ui/onewindow.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QUrl>
#include <cctype>

#include "common/paths.h"
#include "ui/form1.h"

namespace ost {

std::string OneWindowName(const std::string& programPath, const std::string& portable) {
    std::string name = ChangeFileExt(ExtractFileName(programPath), "");
    std::string safe;
    // Unsigned, because isalnum is undefined for negative values; "My App" becomes "my_app".
    for (unsigned char c : name)
        safe += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(std::tolower(c)) : '_';
    if (safe.empty()) safe = "ostrevin";
    // A portable copy keeps settings of its own, so it has a window of its own.
    if (!portable.empty()) safe += "-" + QString::number(qHash(QString::fromUtf8(portable)), 16).toStdString();
    return safe;
}

std::string UriListOf(const QStringList& names) {
    QByteArray list;
    // Relative names are made absolute here, since the receiving process may have another current
    // directory.
    for (const QString& name : names)
        list += QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()).toEncoded() + "\r\n";
    return list.toStdString();
}

TOneWindow::TOneWindow(TForm1& form, std::unique_ptr<sys::WindowChannel> channel)
    : form_(form), channel_(std::move(channel)) {
    listening_ = std::thread([this] {
        std::string message;
        while (channel_->Next(message))
            QMetaObject::invokeMethod(
                this, [this, names = std::move(message)]() mutable { form_.AddFromAnotherStart(std::move(names)); },
                Qt::QueuedConnection);
    });
}

TOneWindow::~TOneWindow() {
    // Close comes before join: the thread's loop ends only when Next returns false.
    channel_->Close();
    listening_.join();
}

}  // namespace ost
