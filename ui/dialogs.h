#pragma once
// The modal dialogs the window uses, behind one interface so handler tests can script them.

#include <QString>
#include <QStringList>

class QWidget;

namespace ost {

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // "Warning" confirmation with "&Yes" (default) and "&No" (Esc); true only for Yes.
    virtual bool Confirm(const QString& message) = 0;
    // The same with "&No" as the default: for going on where going on may do harm.
    virtual bool ConfirmDefaultNo(const QString& message) = 0;
    // Plain message captioned with the application title, no icon, one "OK".
    virtual void ShowMessage(const QString& message) = 0;
    // One edit of at most 255 characters holding `value`, all selected; true and the edited
    // value on "OK", false and `value` untouched on "Cancel", Esc or closing.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // The default error display: stop icon, one OK, the message with the closing "." rule.
    virtual void ShowError(const QString& message) = 0;
    // The desktop's dialog for choosing existing files, opening in `folder`; none when cancelled.
    virtual QStringList ChooseFiles(const QString& caption, const QString& folder, const QString& filter) = 0;
    // A folder (typed, or chosen with the desktop's dialog), the mask its files must match and
    // whether its subfolders count too, each starting as given; false when cancelled.
    virtual bool ChooseFolder(QString& folder, QString& mask, bool& subfolders) = 0;
    // The desktop's dialog for choosing one folder, opening in `folder`; "" when cancelled.
    virtual QString ChooseDirectory(const QString& caption, const QString& folder) = 0;
};

// The message the error display shows: a "." is added when the message is not empty and its
// last character's code is above that of ".".
QString ErrorDisplayText(const QString& message);

class QtDialogs : public IDialogs {
public:
    explicit QtDialogs(QWidget* owner) : owner_(owner) {}
    bool Confirm(const QString& message) override;
    bool ConfirmDefaultNo(const QString& message) override;
    void ShowMessage(const QString& message) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    void ShowError(const QString& message) override;
    QStringList ChooseFiles(const QString& caption, const QString& folder, const QString& filter) override;
    bool ChooseFolder(QString& folder, QString& mask, bool& subfolders) override;
    QString ChooseDirectory(const QString& caption, const QString& folder) override;

private:
    QWidget* owner_;
};

}  // namespace ost
