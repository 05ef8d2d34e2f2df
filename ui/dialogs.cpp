/*
 * Builds and runs the window's modal dialogs, each blocking its caller until the user answers. The
 * message boxes and the two input forms live on the stack and run through one helper that centres
 * them, while the file and directory pickers call Qt's static functions directly. The input forms
 * start from the caller's values and write back only after OK.
 */
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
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
    // The zero timer fires once exec() below has shown the dialog and entered its event loop, when
    // the size and window frame are known; centring before exec() would work from an unsettled
    // geometry. Passing the dialog as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (QScreen* screen = dialog.screen()) {
            QRect frame = dialog.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            // move() places the frame's corner, not the client area's, so the rectangle centred
            // here is the one that includes the title bar.
            dialog.move(frame.topLeft());
        }
    });
    return dialog.exec();
}

}  // namespace

QString ErrorDisplayText(const QString& message) {
    // Compares character codes, "." being 46: "Failed" ends in "d" (100) and becomes "Failed.",
    // while "Done!" ends in "!" (33) and stays as it is. The empty check must come first, since
    // back() needs a character.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

namespace {

bool AskYesNo(QWidget* owner, const QString& message, bool yesByDefault) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), message, QMessageBox::NoButton, owner);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yesByDefault ? yes : no);
    // Esc and closing the box count as No, whichever button is the default.
    box.setEscapeButton(no);
    ExecCentred(box);
    // Compares the button itself because custom buttons make the result of exec() no use for
    // telling Yes from No.
    return box.clickedButton() == yes;
}

}  // namespace

bool QtDialogs::Confirm(const QString& message) {
    return AskYesNo(owner_, message, true);
}

bool QtDialogs::ConfirmDefaultNo(const QString& message) {
    return AskYesNo(owner_, message, false);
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
    // Also cuts a longer starting value: 300 characters come up as the first 255, and OK returns
    // those. Selecting comes afterwards, as a cut clears the selection.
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
    // Leaves before the assignment, so a cancelled dialog keeps the caller's value. An empty text
    // confirmed with OK still returns true.
    if (ExecCentred(dialog) != QDialog::Accepted) return false;
    value = edit->text();
    return true;
}

QStringList QtDialogs::ChooseFiles(const QString& caption, const QString& folder, const QString& filter) {
    // Qt's dialog answers with "/" on Windows too; the rows hold the names as a drop gives them.
    QStringList chosen = QFileDialog::getOpenFileNames(owner_, caption, folder, filter);
    // Rewrites each name in place; a cancelled dialog gives an empty list and the loop does
    // nothing.
    for (QString& name : chosen) name = QDir::toNativeSeparators(name);
    return chosen;
}

QString QtDialogs::ChooseDirectory(const QString& caption, const QString& folder) {
    // Qt's dialog answers with "/" on Windows too: the folder as the system writes it.
    const QString chosen = QFileDialog::getExistingDirectory(owner_, caption, folder);
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
}

bool QtDialogs::ChooseFolder(QString& folder, QString& mask, bool& subfolders) {
    QDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("AddFolder"));
    dialog.setWindowTitle(QStringLiteral("Add folder"));
    auto* form = new QFormLayout(&dialog);
    auto* where = new QLineEdit(folder, &dialog);
    where->setObjectName(QStringLiteral("folder"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), &dialog);
    // Otherwise this button would become the default when focused, and Enter would open the folder
    // picker instead of confirming with OK.
    browse->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(where, 1);
    row->addWidget(browse);
    auto* files = new QLineEdit(mask, &dialog);
    files->setObjectName(QStringLiteral("mask"));
    auto* deep = new QCheckBox(QStringLiteral("Include &subfolders"), &dialog);
    deep->setObjectName(QStringLiteral("subfolders"));
    deep->setChecked(subfolders);
    auto* folderLabel = new QLabel(QStringLiteral("&Folder:"), &dialog);
    folderLabel->setBuddy(where);
    auto* maskLabel = new QLabel(QStringLiteral("&Files matching:"), &dialog);
    maskLabel->setBuddy(files);
    form->addRow(folderLabel, row);
    form->addRow(maskLabel, files);
    form->addRow(QString(), deep);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing locals by reference holds because the button can only be clicked while exec()
    // below keeps this function running.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        // Owned by this form, so the picker opens over it and starts at whatever the edit holds
        // now, including a path just typed.
        const QString chosen = QFileDialog::getExistingDirectory(&dialog, QStringLiteral("Add folder"), where->text());
        if (!chosen.isEmpty()) where->setText(QDir::toNativeSeparators(chosen));
    });
    dialog.setMinimumWidth(420);
    where->setFocus();
    if (ExecCentred(dialog) != QDialog::Accepted) return false;
    // Typed text is only trimmed, not checked for existence, so the caller must be ready for a
    // folder that isn't there.
    folder = where->text().trimmed();
    mask = files->text().trimmed();
    subfolders = deep->isChecked();
    // A folder of blanks trims to empty and returns false like Cancel, but by now all three
    // arguments hold the new values.
    return !folder.isEmpty();
}

}  // namespace ost
