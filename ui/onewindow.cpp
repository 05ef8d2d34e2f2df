#include "ui/onewindow.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <cctype>

#include "common/paths.h"
#include "ui/form1.h"

namespace ost {

std::string OneWindowName(const std::string& programPath) {
    std::string name = ChangeFileExt(ExtractFileName(programPath), "");
    std::string safe;
    for (unsigned char c : name)
        safe += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(std::tolower(c)) : '_';
    return safe.empty() ? std::string("ostrevin") : safe;
}

std::string UriListOf(const QStringList& names) {
    QByteArray list;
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
    channel_->Close();
    listening_.join();
}

}  // namespace ost
