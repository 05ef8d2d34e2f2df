#pragma once
// What every window test program shares: a window on a store file in a temporary folder of its
// own, with scripted dialogs or Qt's real ones, its list adaptor checked as it changes, a home
// folder for the whole run, and what the window asks the desktop to open.

#include <QAbstractItemModelTester>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <memory>
#include <string>

#include "support/avi.h"
#include "support/tempdir.h"
#include "ui/desktopsignals.h"
#include "ui/form1.h"
#include "window/harness.h"

namespace ost::test {

inline std::string Avi(const char* handler, std::size_t size = 2048) {
    return AviHeader("vids", handler, size);
}

inline QString Q(const std::string& s) {
    return QString::fromLocal8Bit(s);
}
inline std::string S(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// Receives what the window asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// What the window told the desktop: each notification ("title|text"), and each state its
// taskbar button was given, as it changed.
struct DesktopRecord {
    QStringList notices;
    QList<TTaskbarState> bars;
};

class RecordingNotifier : public INotifier {
public:
    explicit RecordingNotifier(std::shared_ptr<DesktopRecord> record) : record_(std::move(record)) {}
    void Notify(const QString& title, const QString& text) override { record_->notices << title + "|" + text; }

private:
    std::shared_ptr<DesktopRecord> record_;
};

class RecordingTaskbar : public ITaskbarProgress {
public:
    explicit RecordingTaskbar(std::shared_ptr<DesktopRecord> record) : record_(std::move(record)) {}
    void Show(TTaskbarState state, int, int) override {
        if (record_->bars.isEmpty() || record_->bars.back() != state) record_->bars << state;
    }

private:
    std::shared_ptr<DesktopRecord> record_;
};

// The base of each window test program: its slots set up and check every test; the programs add
// the tests.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<TempDir> home;  // the user's home folder for the whole run: trash, settings
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QAbstractItemModelTester> modelTester;  // goes before the window it checks
    ScriptedDialogs* scripted = nullptr;
    std::shared_ptr<DesktopRecord> desktop;  // of the window last opened
    QStringList everyError;
    UrlRecorder urls;

    // A window on its own store file; scripted dialogs unless `real` is set.
    void Open(bool real = false, std::string storePath = {});

    void DropWithoutWaiting(const QStringList& paths);
    void Drop(QWidget* target, const QStringList& paths);

    // Waits for the list work that runs in the background to end.
    void Idle();

    QStringList Rows();

    void Select(int row);

    QString File(const char* name, const std::string& bytes);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
};

}  // namespace ost::test
