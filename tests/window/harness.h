#pragma once
// The one way the window tests, the Wine road test, the demo and the window benchmark drive the
// window: open it on its own store, drop files as a file manager does, wait until its list work
// is done, read its rows, answer its dialogs.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qt/text.h"
#include "settings/regfile.h"
#include "ui/dialogs.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/videomodel.h"

namespace ost::test {

// Dialogs answered from a script; records what each asked and every error box's text.
struct ScriptedDialogs : IDialogs {
    std::deque<std::pair<bool, QString>> queryAnswers;  // OK?, typed text
    QStringList asked, errors;
    QStringList* everyError = nullptr;  // outlives the window, for errors shown as it is destroyed
    bool confirmAnswer = true;
    bool Confirm(const QString& m) override {
        asked << m;
        return confirmAnswer;
    }
    bool defaultNoAnswer = false;       // as the box's default button answers
    std::function<void()> whileAsking;  // what the user does while the box is open
    bool ConfirmDefaultNo(const QString& m) override {
        asked << m;
        if (whileAsking) std::exchange(whileAsking, {})();
        return defaultNoAnswer;
    }
    void ShowMessage(const QString& m) override { asked << m; }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
        asked << caption + QStringLiteral("|") + prompt + QStringLiteral("|") + value;
        if (queryAnswers.empty()) return false;
        auto [ok, text] = queryAnswers.front();
        queryAnswers.pop_front();
        if (ok) value = text;
        return ok;
    }
    void ShowError(const QString& m) override {
        errors << ErrorDisplayText(m);
        if (everyError) *everyError << ErrorDisplayText(m);
    }
    QStringList chosenFiles;  // what the file dialog answers; none: cancelled
    QStringList ChooseFiles(const QString& caption, const QString& folder, const QString& filter) override {
        asked << caption + QStringLiteral("|") + folder + QStringLiteral("|") + filter;
        return std::exchange(chosenFiles, {});
    }
    std::optional<std::tuple<QString, QString, bool>> chosenFolder;  // folder, mask, subfolders
    bool ChooseFolder(QString& folder, QString& mask, bool& subfolders) override {
        asked << QStringLiteral("Add folder|") + folder + QStringLiteral("|") + mask;
        if (!chosenFolder) return false;
        std::tie(folder, mask, subfolders) = *std::exchange(chosenFolder, std::nullopt);
        return true;
    }
    QString chosenDirectory;  // what the folder dialog answers; "": cancelled
    QString ChooseDirectory(const QString& caption, const QString& folder) override {
        asked << caption + QStringLiteral("|") + folder;
        return std::exchange(chosenDirectory, {});
    }
};

// The window on the store file at `storePath`, shown; the given dialogs, or Qt's own.
inline std::unique_ptr<TForm1> OpenWindow(std::shared_ptr<IStore> store, std::unique_ptr<IDialogs> dialogs = {}) {
    TForm1Options options;
    options.dialogs = std::move(dialogs);
    options.store = std::move(store);
    options.programPath = "/opt/ostrevin/ostrevin";
    auto form = std::make_unique<TForm1>(std::move(options));
    form->show();
    return form;
}

inline std::unique_ptr<TForm1> OpenWindow(const std::string& storePath, std::unique_ptr<IDialogs> dialogs = {}) {
    return OpenWindow(std::make_shared<RegFileStore>(storePath), std::move(dialogs));
}

// What a file manager hands over in a drag: the "text/uri-list" bytes.
inline std::unique_ptr<QMimeData> DraggedFiles(const std::vector<std::string>& paths) {
    QByteArray list;
    for (const auto& p : paths) list += QUrl::fromLocalFile(qt::Q(p)).toEncoded() + QByteArrayLiteral("\r\n");
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/uri-list"), list);
    return mime;
}
inline std::unique_ptr<QMimeData> DraggedFiles(const QStringList& paths) {
    std::vector<std::string> bytes;
    for (const auto& p : paths) bytes.push_back(qt::S(p));
    return DraggedFiles(bytes);
}

// Drags `mime` onto `target` and drops it there; true when both were taken.
inline bool DropOn(QWidget* target, const QMimeData& mime) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// How long, in milliseconds, a wait for a state the window is to reach may take before it counts
// as a failure: long enough for a machine busy with other work, and well inside a test program's
// time limit. A wait that ends as soon as the state is there costs nothing more when it is.
inline constexpr int kPatience = 60000;

// Serves the window's events until its background work has ended; false when it did not
// within `ms`.
inline bool WaitIdle(TForm1& form, int ms = kPatience) {
    return QTest::qWaitFor([&] { return !form.ListRunner().Busy(); }, ms);
}

// Every row as "Filename|Size|Codec", as the view shows it.
inline QStringList RowsOf(TForm1& form) {
    QStringList rows;
    auto* m = form.ListView1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        rows << m->index(r, 0).data().toString() + QStringLiteral("|") + m->index(r, 1).data().toString() +
                    QStringLiteral("|") + m->index(r, 2).data().toString();
    return rows;
}

// Answers the next modal dialog while it is in scope, as a user would: once it is the active
// window, `answer` looks at it and answers with keys. A busy machine may show a dialog a while
// before it becomes active, and until then a button's shortcut (Alt+Y) goes nowhere and the
// dialog would wait for ever. Going out of scope without having answered fails the test.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || QApplication::activeWindow() != modal) return;
            timer_.stop();
            answered_ = true;
            answer_(modal);
        });
        timer_.start();
    }
    ~ModalAnswer() {
        timer_.stop();
        if (!answered_) QTest::qFail("no dialog was shown to answer", __FILE__, __LINE__);
    }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

// The user's locale for a while, put back whatever the test's outcome.
class DefaultLocaleGuard {
public:
    explicit DefaultLocaleGuard(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~DefaultLocaleGuard() { QLocale::setDefault(saved_); }
    DefaultLocaleGuard(const DefaultLocaleGuard&) = delete;
    DefaultLocaleGuard& operator=(const DefaultLocaleGuard&) = delete;

private:
    QLocale saved_;
};

}  // namespace ost::test
