#include "window/window_fixture.h"

#include <QApplication>
#include <QByteArray>
#include <QDesktopServices>
#include <QEvent>
#include <QLocale>
#include <QStandardPaths>
#include <QtTest>
#include <utility>

namespace ost::test {

void WindowTest::Open(bool real, std::string storePath) {
    modelTester.reset();
    form.reset();
    TForm1Options options;
    if (!real) {
        auto d = std::make_unique<ScriptedDialogs>();
        scripted = d.get();
        d->everyError = &everyError;
        options.dialogs = std::move(d);
    } else {
        scripted = nullptr;
    }
    form = OpenWindow(storePath.empty() ? *dir / "user.reg" : storePath, std::move(options.dialogs));
    // Nothing a test does reaches the desktop's notifications.
    desktop = std::make_shared<DesktopRecord>();
    form->SetDesktop(std::make_unique<RecordingNotifier>(desktop), std::make_unique<RecordingTaskbar>(desktop));
    // Every notice of the list adaptor is checked against its row counts as it comes.
    modelTester = std::make_unique<QAbstractItemModelTester>(form->ListView1->model(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), kPatience));
}

void WindowTest::DropWithoutWaiting(const QStringList& paths) {
    DropOn(form->ListView1->viewport(), *DraggedFiles(paths));
}

void WindowTest::Drop(QWidget* target, const QStringList& paths) {
    QVERIFY(DropOn(target, *DraggedFiles(paths)));
    Idle();
}

void WindowTest::Idle() {
    QVERIFY(WaitIdle(*form));
}

QStringList WindowTest::Rows() {
    return RowsOf(*form);
}

void WindowTest::Select(int row) {
    form->ListView1->setCurrentIndex(form->ListView1->model()->index(row, 0));
    form->ListView1->setFocus();
}

QString WindowTest::File(const char* name, const std::string& bytes) {
    return Q(dir->Write(name, bytes));
}

// A fixed user locale, whatever the machine's: "," groups digits.
void WindowTest::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Nothing a test does may reach the user's own trash or settings.
    home = std::make_unique<TempDir>();
    qputenv("HOME", QByteArray::fromStdString(home->path()));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    QStandardPaths::setTestModeEnabled(true);
}

void WindowTest::cleanupTestCase() {
    home.reset();
}

void WindowTest::init() {
    dir = std::make_unique<TempDir>();
    QDesktopServices::setUrlHandler("file", &urls, "open");
    urls.opened.clear();
    everyError.clear();
}

void WindowTest::cleanup() {
    modelTester.reset();
    form.reset();
    QDesktopServices::unsetUrlHandler("file");
    dir.reset();
    // No test leaves a window or a dialog behind for the next one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

}  // namespace ost::test
