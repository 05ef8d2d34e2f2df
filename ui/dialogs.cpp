#include "ui/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/appinfo.h"

namespace ost {

namespace {

// Runs a dialog centred on the screen rather than over its owner.
int ExecCentred(QDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (QScreen* screen = dialog.screen()) {
            QRect frame = dialog.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            dialog.move(frame.topLeft());
        }
    });
    return dialog.exec();
}

}  // namespace

QString ErrorDisplayText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

bool QtDialogs::Confirm(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), message, QMessageBox::NoButton, owner_);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    ExecCentred(box);
    return box.clickedButton() == yes;
}

void QtDialogs::ShowMessage(const QString& message) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), message, QMessageBox::NoButton, owner_);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ExecCentred(box);
}

void QtDialogs::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kAppTitle), ErrorDisplayText(message),
                    QMessageBox::NoButton, owner_);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ExecCentred(box);
}

bool QtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
    QDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("InputQuery"));
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    auto* edit = new QLineEdit(value, &dialog);
    edit->setMaxLength(255);
    edit->selectAll();
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(300);
    edit->setFocus();
    if (ExecCentred(dialog) != QDialog::Accepted) return false;
    value = edit->text();
    return true;
}

}  // namespace ost
