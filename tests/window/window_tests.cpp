// The main window driven as a user drives it: drops, keys, clicks and real modal dialogs.

#include <unistd.h>
#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <atomic>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "batch/sharedrun.h"
#include "common/errors.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "settings/regfile.h"
#include "support/avi.h"
#include "support/guards.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/filedrop.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/qtlocale.h"
#include "ui/runwatch.h"
#include "ui/videomodel.h"
#include "window/harness.h"

using namespace ost;
using ost::test::ReadAll;
using namespace ost::test;

namespace {

// The codec column joins the stream type and the handler, so Avi("divx") shows as "vidsdivx". The
// size is that of the whole file, and the default shows as "2,048".
std::string Avi(const char* handler, std::size_t size = 2048) {
    return AviHeader("vids", handler, size);
}

// Goes through the local 8-bit encoding, with S as its way back. Bytes that are not valid in that
// encoding do not survive the round trip, so the test of undecodable names compares std::string
// paths instead.
QString Q(const std::string& s) {
    return QString::fromLocal8Bit(s);
}
std::string S(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// One job as VirtualDub writes it back: its state, and what it logged.
struct RewrittenJob {
    // The number written after "$state". The status test shows what each one leads to: 0 waiting,
    // 1 taken by a runner, 2 done, 3 postponed, 4 aborted, 5 failed.
    int state;
    // Written for state 5 alone, and put between quotes as it is, so the caller has to escape
    // quotes inside it.
    std::string error;
    bool warning = false;
};

// A job list in the layout VirtualDub rewrites it in, for jobs "Auto-Job 1" on; without its last
// line when `torn`, as a reader meets it while VirtualDub writes.
std::string RewrittenList(const std::vector<RewrittenJob>& jobs, bool torn = false) {
    std::string out =
        "// VirtualDub job list (Sylia script format)\r\n// This is a program generated file -- edit at your own "
        "risk.\r\n//\r\n// $signature 1a2b3c4d 0\r\n// $numjobs " +
        std::to_string(jobs.size()) + "\r\n//\r\n\r\n";
    // Jobs are named from 1 while the index starts at 0, so the first entry becomes "Auto-Job 1".
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const RewrittenJob& j = jobs[i];
        out += "// $job \"Auto-Job " + std::to_string(i + 1) + "\"\r\n// $data \"0\"\r\n// $input \"x\"\r\n";
        // Fifteen fixed digits and the last digit of the index keep the id at 16 digits. Ids
        // therefore repeat from the eleventh job on.
        out += "// $output \"y\"\r\n// $state " + std::to_string(j.state) + "\r\n// $id 1b2c3d4e0000000" +
               std::to_string(i % 10) + "\r\n";
        // A runner is named for jobs that a machine took up: those in progress, done or failed.
        // Waiting, postponed and aborted jobs get no such lines.
        if (j.state == 1 || j.state == 2 || j.state == 5)
            out += "// $runner_id 0000000100000abc\r\n// $runner_name \"HOST\"\r\n";
        out += "// $start_time 01d9a1b2 3c4d5e6f\r\n// $end_time 01d9a1b2 4c4d5e6f\r\n";
        if (j.warning) out += "// $logent 2 A warning.\r\n";
        if (j.state == 5) out += "// $error \"" + j.error + "\"\r\n";
        out +=
            "// $script\r\n\r\nVirtualDub.Open(\"x\",\"\",0);\r\nVirtualDub.SaveAVI(\"y\");\r\n\r\n// "
            "$endjob\r\n//\r\n";
        out += "//--------------------------------------------------\r\n";
    }
    // The closing line is what tells a whole list from a torn one. Everything before it is the
    // same in both, so a reader that skips this check would believe the torn list.
    if (!torn) out += "// $done\r\n";
    return out;
}

// Types a file name into the file dialog's name field and presses Enter, as a user would, until
// the dialog takes it: the field's completer may still be filling its list from the disk and take
// the first Enter for itself.
void TypeIntoFileDialog(QWidget* dialog, const QString& path) {
    // This is the name Qt gives the field in its own file dialog, so the helper needs that dialog
    // and not one drawn by the system. The QVERIFY leaves this helper, not the test that called
    // it.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    QTest::keyClicks(name, path);
    // At most 100 presses with 20 milliseconds between them, about two seconds of waiting, and the
    // loop ends as soon as the dialog closes.
    for (int tries = 0; tries < 100 && dialog->isVisible(); ++tries) {
        // An open completion list takes the keyboard, and Enter would go to it instead of the
        // dialog.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // A completion taken while typing on a busy machine is typed over.
        if (name->text() != path) name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // The Enter just sent may have closed the dialog, so there is a wait only when it is still
        // open. The wait runs the event loop, which lets the completer finish its listing.
        if (dialog->isVisible()) QTest::qWait(20);
    }
    if (dialog->isVisible()) {
        const QString typed = name->text();
        qobject_cast<QDialog*>(dialog)->reject();  // never leave the test waiting on it
        QFAIL(qPrintable("the file dialog did not take " + typed));
    }
}

// A text as the store file spells it between quotes.
std::string EscapedForStore(const QString& text) {
    // Works on local 8-bit bytes, which is what the tests look for in the stored file. A folder
    // C:\v becomes C:\\v.
    std::string out;
    for (char c : S(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

QStringList ButtonTexts(QWidget* w) {
    // Texts come with their mnemonic marks, so a Yes button reads "&Yes" in the comparisons.
    QStringList texts;
    for (auto* b : w->findChildren<QAbstractButton*>()) texts << b->text();
    return texts;
}

// Receives what the window asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of the requests, duplicates included, so a test can count how often
    // something was opened. It is emptied before each test.
    QList<QUrl> opened;
public slots:
    // Qt calls this by its name, given as text in init, so it has to stay a slot that takes one
    // QUrl; a rename is not caught by the compiler.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// Each test gets an empty folder and opens its own window in it, usually with dialogs answered by
// a script. Members that outlive a window, such as everyError and urls, collect what several
// windows in one test did; init empties them.
class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> home;  // the user's home folder for the whole run: trash, settings
    // New for each test and removed last in cleanup, because the window's store and the dropped
    // files are in it.
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QAbstractItemModelTester> modelTester;  // goes before the window it checks
    // Does not own its object: the dialogs are handed over to the window, so this may be used
    // while that window lives. It is null when the real dialogs are in use.
    ScriptedDialogs* scripted = nullptr;
    // Collects the errors of all scripted windows of a test, which makes it the place to look
    // after a window has been destroyed.
    QStringList everyError;
    UrlRecorder urls;

    // A window on its own store file; scripted dialogs unless `real` is set.
    void Open(bool real = false, std::string storePath = {}) {
        // The window before is destroyed first, so anything it still saves is in the file before
        // the new one reads it. The tester goes ahead of it because it holds on to the window's
        // model.
        modelTester.reset();
        form.reset();
        TForm1Options options;
        if (!real) {
            // The raw pointer is taken before the object is moved away; afterwards the unique_ptr
            // is empty.
            auto d = std::make_unique<ScriptedDialogs>();
            scripted = d.get();
            d->everyError = &everyError;
            options.dialogs = std::move(d);
        } else {
            scripted = nullptr;
        }
        // An empty path means user.reg in the test's folder, so opening twice in one test shares
        // one store. With real dialogs the options carry none, and the window shows its own.
        form = OpenWindow(storePath.empty() ? *dir / "user.reg" : storePath, std::move(options.dialogs));
        // Every notice of the list adaptor is checked against its row counts as it comes.
        modelTester = std::make_unique<QAbstractItemModelTester>(form->ListView1->model(),
                                                                 QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A failed check in a helper returns from the helper alone. The test is marked as failed,
        // but the lines after Open still run.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Returns while the files are still being read, for tests that look at the window or press
    // Stop in the meantime. The result of the drop is not looked at.
    void DropWithoutWaiting(const QStringList& paths) { DropOn(form->ListView1->viewport(), *DraggedFiles(paths)); }

    // Checks that the target took the drop and then waits for the reading to end, so rows and
    // totals can be compared on the next line.
    void Drop(QWidget* target, const QStringList& paths) {
        QVERIFY(DropOn(target, *DraggedFiles(paths)));
        Idle();
    }

    // Waits for the list work that runs in the background to end.
    void Idle() { QVERIFY(WaitIdle(*form)); }

    // A row reads "path|size|codec", for example "/x/a.avi|2,048|vidsdivx". A file that could not
    // be read has the last two parts empty and ends in "||".
    QStringList Rows() { return RowsOf(*form); }

    // Keys sent to the list act on the current row, so the row is made current and the list gets
    // the focus, as after a click.
    void Select(int row) {
        form->ListView1->setCurrentIndex(form->ListView1->model()->index(row, 0));
        form->ListView1->setFocus();
    }

    QString File(const char* name, const std::string& bytes) { return Q(dir->Write(name, bytes)); }

private slots:
    // A fixed user locale, whatever the machine's: "," groups digits.
    void initTestCase() {
        // The tests compare grouped numbers as text, such as "2,048", so a machine set to another
        // language would fail them without this.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Nothing a test does may reach the user's own trash or settings.
        home = std::make_unique<TempDir>();
        // The home folder decides where the trash and the settings go, but the two XDG variables
        // would take precedence over it. They are removed so that the temporary home really
        // counts.
        qputenv("HOME", QByteArray::fromStdString(home->path()));
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        QStandardPaths::setTestModeEnabled(true);
    }
    void cleanupTestCase() { home.reset(); }

    void init() {
        // The folder comes first: the tests write their files into it even before they open a
        // window.
        dir = std::make_unique<TempDir>();
        // From here on a request to open a local file is recorded and starts no program. The
        // handler is one for the whole process, so cleanup takes it out again.
        QDesktopServices::setUrlHandler("file", &urls, "open");
        urls.opened.clear();
        everyError.clear();
    }
    void cleanup() {
        // The order matters: the tester before the window it watches, the window before the folder
        // it may still write its settings to while it is destroyed.
        modelTester.reset();
        form.reset();
        QDesktopServices::unsetUrlHandler("file");
        dir.reset();
        // No test leaves a window or a dialog behind for the next one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Widgets released with deleteLater count as top-level until their delete event runs,
        // which is why those events are sent just before. A widget that is still there fails the
        // test that left it.
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    }

    // The window starts without a stored file here, so texts, sizes and the sources list are the
    // built-in ones. Looking widgets up by object name makes those names part of what is tested.
    void layoutAtStart() {
        Open();
        QCOMPARE(form->windowTitle(), QString("Ostrevin"));
        QCOMPARE(form->objectName(), QString("Form1"));
        const std::pair<const char*, const char*> captions[] = {
            {"bAbout", "About"},
            {"bClear", "Clear list"},
            {"bRemove", "Remove files with codec:                  "},
            {"bsort", "Sort and remove duplicates"},
            {"MakeJobsFile", "Make virtualdub.jobs"},
            {"runTheBatch", "Run the batch"},
            {"bWiz", "wiz"},
        };
        for (auto [name, caption] : captions) {
            auto* b = form->findChild<QPushButton*>(name);
            QVERIFY2(b, name);
            QCOMPARE(b->text(), QString(caption));
        }
        // 24 characters of words and 18 blanks. Losing the blanks to a trim would move the caption
        // under the codec edit.
        QCOMPARE(form->bRemove->text().size(), 42);
        QCOMPARE(form->findChild<QLineEdit*>("editCodec")->text(), QString("vidsdivx"));
        QCOMPARE(form->findChild<QLabel*>("filecount")->text(), QString("Files to process: "));
        QCOMPARE(form->findChild<QLabel*>("bytescount")->text(), QString("Bytes to process"));
        QCOMPARE(form->findChild<QLabel*>("Label3")->text(), QString("Drop video files here:"));
        QCOMPARE(form->findChild<QLabel*>("Label4")->text(),
                 QString("I can read settings either from a vcf or directly from a jobs list.\r\n"
                         "In case of a jobs list, all filters used will be queued.\r\n"
                         "In case of vcf files, multiple files can be selected for multiple pass."));
        QCOMPARE(form->findChild<QLabel*>("Label1")->text(),
                 QString("VCF files / job list (INPUT : this is used to read settings from)"));
        QCOMPARE(form->findChild<QLabel*>("Label6")->text(), QString("Virtualdub jobs file (OUTPUT)"));
        QCOMPARE(form->findChild<QLabel*>("Label5")->text(), QString("Virtualdub path"));
        auto* list = form->findChild<QListWidget*>("ListBox2");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("c:\\programmi\\virtualdub\\virtualdub.vcf"));
        QCOMPARE(form->findChild<QLineEdit*>("virtualdubjobs")->text(),
                 QString("c:\\program files\\virtualdub\\virtualdub.jobs"));
        QCOMPARE(form->findChild<QLineEdit*>("vdubPath")->text(),
                 QString("c:\\program files\\virtualdub\\virtualdub.exe"));

        auto* pages = form->findChild<QTabWidget*>("PageControl1");
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(0), QString("Video Files"));
        QCOMPARE(pages->tabText(1), QString("Log"));
        QCOMPARE(pages->tabText(2), QString("Settings"));
        QCOMPARE(pages->currentWidget()->objectName(), QString("tsVideo"));
        for (const char* name : {"StatusBar1", "Panel1", "tsLog", "Memo1", "tsSettings", "ListView1"})
            QVERIFY2(form->findChild<QWidget*>(name), name);
        QVERIFY(form->findChild<TFileDrop*>("FileDrop1"));
        QVERIFY(form->findChild<TFileDrop*>("FileDrop2"));

        // The designed places; the panel is as wide as the words of "Remove files with codec:"
        // need to stand clear of the edit over the button's right end.
        const int words = form->bRemove->fontMetrics().horizontalAdvance("Remove files with codec:");
        // With words 150 pixels wide the sum is 4 + 150 + 6 + 54 + 3 = 217. The edit then starts
        // at 8 + 217 - 57 = 168 and ends at 222, which is 3 short of the button's end at 225.
        const int width = std::max(185, 4 + words + 6 + 54 + 3);
        QCOMPARE(form->bAbout->geometry(), QRect(8, 40, width, 33));
        QCOMPARE(form->editCodec->geometry(), QRect(8 + width - 57, 182, 54, 21));
        // Restates the goal on its own: whatever the font, the edit begins after the last letter
        // of the caption.
        QVERIFY(form->editCodec->x() >= form->bRemove->x() + 4 + words);
        QCOMPARE(form->runTheBatch->geometry(), QRect(8, 354, width, 33));
        QCOMPARE(form->Panel1->width(), width + 12);
        QCOMPARE(form->ListBox2->geometry(), QRect(16, 96, 457, 97));
        // The row height is fixed in the design and does not follow the font of the machine, so a
        // change of style shows up here.
        QCOMPARE(form->ListBox2->visualItemRect(form->ListBox2->item(0)).height(), 13);
        QCOMPARE(form->vdubPath->geometry(), QRect(16, 328, 465, 21));
        QCOMPARE(form->StatusBar1->height(), 19);
        auto* header = form->ListView1->header();
        QCOMPARE(header->model()->headerData(0, Qt::Horizontal).toString(), QString("Filename"));
        QCOMPARE(header->model()->headerData(1, Qt::Horizontal).toString(), QString("Size"));
        QCOMPARE(header->model()->headerData(2, Qt::Horizontal).toString(), QString("Codec"));
        QCOMPARE(header->sectionSize(1), 70);
        QCOMPARE(header->sectionSize(2), 70);
        QCOMPARE(form->ListView1->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // Tab goes as the screen reads, on every page: the panel from top to bottom, then the page's
    // tabs and its controls from top to bottom, left to right. Enter presses a focused button.
    void theKeyboardFollowsTheScreen() {
        Open();
        // Keyboard focus moves only within an active window; without this the Tab presses below
        // would have no focus widget to go to.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The focus of a tab widget sits on its tab bar, so that is the widget the order has to
        // name.
        QWidget* tabs = form->PageControl1->tabBar();
        const QList<QWidget*> panel = {form->bAbout,    form->bClear, form->bRetry,       form->bRemove,
                                       form->editCodec, form->bsort,  form->MakeJobsFile, form->runTheBatch};
        const std::pair<QWidget*, QList<QWidget*>> pages[] = {
            {form->tsVideo, {tabs, form->bAddFiles, form->bAddFolder, form->ListView1}},
            {form->tsLog, {tabs, form->Memo1}},
            {form->tsSettings,
             {tabs, form->bWiz, form->ListBox2, form->bAddSources, form->virtualdubjobs, form->vdubPath,
              form->editInstances, form->sharedJobs, form->pathMap}},
        };
        for (const auto& [page, controls] : pages) {
            form->PageControl1->setCurrentWidget(page);
            // The panel's first button is added once more at the end, so the loop also checks that
            // the order closes into a circle. On the video page that is 8 + 4 + 1 = 13 widgets and
            // 12 presses.
            const QList<QWidget*> order = panel + controls + QList<QWidget*>{form->bAbout};
            order.front()->setFocus();
            for (int i = 0; i + 1 < order.size(); ++i) {
                // The key goes to whatever has the focus now, as with a real keyboard. One wrong
                // step is therefore reported at once, with the position and the name of the widget
                // reached.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QVERIFY2(QApplication::focusWidget() == order[i + 1],
                         qPrintable(page->objectName() + ": " + QString::number(i + 1) + " is " +
                                    QApplication::focusWidget()->objectName()));
            }
        }
        // An empty list with the focus shows it too.
        form->PageControl1->setCurrentWidget(form->tsVideo);
        form->ListView1->setFocus();
        // The list has no rows in this test, so there is no row that could be drawn as focused; a
        // separate mark inside the viewport does it.
        QTRY_VERIFY(form->ListView1->viewport()->findChild<QWidget*>("focusMark")->isVisible());
        form->bAbout->setFocus();
        QTRY_VERIFY(!form->ListView1->viewport()->findChild<QWidget*>("focusMark")->isVisible());
        QTest::keyClick(form->bAbout, Qt::Key_Return);
        // The script records messages and questions in one list: the About box is the first entry
        // and the question of "Clear list" the second. Return and the keypad's Enter are separate
        // keys, and one is tried on each button.
        QCOMPARE(scripted->asked.size(), 1);
        QVERIFY(scripted->asked.front().startsWith("Ostrevin"));
        form->PageControl1->setCurrentWidget(form->tsVideo);
        form->bClear->setFocus();
        QTest::keyClick(form->bClear, Qt::Key_Enter);
        QCOMPARE(scripted->asked.size(), 2);
    }

    // Without dragging: Ctrl+O and a path typed into the desktop's file dialog, a folder's files
    // by a mask with its subfolders, settings sources; the mask and the folder are kept.
    void addingWithoutDragging() {
        // The dialogs open in the folder used last, kept with the settings.
        dir->Write("user.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
                   "\"LastFolder_Text\"=\"" +
                       EscapedForStore(Q(dir->path())) + "\"\r\n");
        Open(true);
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const QString a = File("typed name.avi", Avi("divx"));
        {
            // The handler is set up before the key is sent: a modal dialog keeps keyClick from
            // returning until something has answered it. The block ends the handler's life before
            // the next dialog comes.
            ModalAnswer answer([&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QString("Add video files"));
                QCOMPARE(dialog->directory().path(), Q(dir->path()));
                // A bare name is enough because the dialog already stands in the stored folder,
                // which the line above has checked.
                TypeIntoFileDialog(dialog, "typed name.avi");
            });
            QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        }
        QVERIFY(WaitIdle(*form));
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx"}));

        const std::string folder = dir->Mkdir("folder");
        dir->Mkdir("folder/sub");
        // The names are picked for the order and the mask: 9 and 10 for sorting by number, an
        // extension in capitals, a file one folder down, and one whose type the new mask leaves
        // out.
        for (const char* name : {"folder/clip 10.avi", "folder/clip 9.AVI", "folder/sub/deep.mkv", "folder/x.mp4"})
            dir->Write(name, Avi("xvid"));
        dir->Write("folder/notes.txt", "x");
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* where = w->findChild<QLineEdit*>("folder");
                auto* mask = w->findChild<QLineEdit*>("mask");
                auto* deep = w->findChild<QCheckBox*>("subfolders");
                QVERIFY(where && mask && deep);
                QCOMPARE(mask->text(), QString("*.avi;*.mkv;*.mp4;*.mov;*.m4v;*.webm;*.mpg;*.wmv"));
                where->selectAll();
                QTest::keyClicks(where, Q(folder));
                mask->selectAll();
                // The shorter mask drops x.mp4, and notes.txt matches neither pattern. The file
                // ending in .AVI is still found, so the mask ignores case.
                QTest::keyClicks(mask, "*.avi;*.mkv");
                deep->setFocus();
                // Space switches a check box. The file in the subfolder appears in the result only
                // if this press turned the option on.
                QTest::keyClick(deep, Qt::Key_Space);
                QTest::keyClick(w, Qt::Key_Return);
            });
            QTest::mouseClick(form->bAddFolder, Qt::LeftButton);
        }
        QVERIFY(WaitIdle(*form));
        QStringList names;
        for (const QString& row : Rows()) names << row.section('|', 0, 0);
        // The file added earlier stays in front. Within the folder 9 comes before 10, where plain
        // text order would turn them round, and the subfolder's file follows.
        QCOMPARE(names,
                 QStringList({a, Q(folder + "/clip 9.AVI"), Q(folder + "/clip 10.avi"), Q(folder + "/sub/deep.mkv")}));

        const QString source = Q(dir->Write("folder/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n"));
        form->PageControl1->setCurrentWidget(form->tsSettings);
        {
            // The short name is found because adding the folder has made it the one used last, so
            // this dialog opens there.
            ModalAnswer answer([&](QWidget* w) { TypeIntoFileDialog(w, "pass.vcf"); });
            QTest::mouseClick(form->bAddSources, Qt::LeftButton);
        }
        QCOMPARE(form->ListBox2->item(form->ListBox2->count() - 1)->text(), source);

        // The settings are saved when the window closes, so the file is read after this.
        form->close();
        const std::string stored = ReadAll(*dir / "user.reg");
        QVERIFY(stored.find("\"VideoMask_Text\"=\"*.avi;*.mkv\"") != std::string::npos);
        // The store began with the test's own folder; the new value shows that the folder picked
        // in the dialog has replaced it.
        QVERIFY(stored.find("\"LastFolder_Text\"=\"" + EscapedForStore(Q(folder)) + "\"") != std::string::npos);
    }

    void dropsAppendInOrderAndRefreshTheTotals() {
        Open();
        QString a = File("a.avi", Avi("divx", 2000)), b = File("b.avi", Avi("xvid", 3000)),
                c = File("c.avi", Avi("mjpg", 1234567));
        // A second drop adds to the first and the repeated file gets a row of its own. The total
        // counts it twice: 2,000 + 1,234,567 + 3,000 + 2,000 = 1,241,567.
        Drop(form->ListView1->viewport(), {a});
        Drop(form->ListView1->viewport(), {c, b, a});
        QCOMPARE(Rows(), QStringList({a + "|2,000|vidsdivx", c + "|1,234,567|vidsmjpg", b + "|3,000|vidsxvid",
                                      a + "|2,000|vidsdivx"}));
        QCOMPARE(form->filecount->text(), QString("Files to process: 4"));
        QCOMPARE(form->bytescount->text(), QString("Bytes to process: 1,241,567"));
        QVERIFY(scripted->errors.isEmpty());
    }

    void droppingAFolderShowsTheRealErrorBox() {
        Open(true);
        // The folder carries a video's extension, so its name alone does not give it away; opening
        // it is what fails.
        QString a = File("a.avi", Avi("divx")), folder = Q(dir->Mkdir("folder.avi"));
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY(box);
                // The box's properties are copied out and compared once it is closed. A check that
                // failed in here would leave the handler before the key is sent, and the box would
                // stay open.
                text = box->text(), title = box->windowTitle(), icon = box->icon(), buttons = ButtonTexts(box);
                QTest::keyClick(box, Qt::Key_Return);
            });
            Drop(form->ListView1->viewport(), {a, folder, a});
        }
        // The box names the file, and what the failure left out.
        QCOMPARE(text, "File access denied.\n\"" + folder + "\"\n1 file given after it was not added.");
        QCOMPARE(title, QString("Ostrevin"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QStringList({"OK"}));
        // The reading stops at the folder. The file before it has its full row, the folder has a
        // row without size or codec, and the file after it has none.
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx", folder + "||"}));
        // The totals are not refreshed after a failure, so the label still shows its first caption
        // with no number.
        QCOMPARE(form->filecount->text(), QString("Files to process: "));
    }

    void clearAsksAndClearsOnlyOnYes() {
        Open(true);
        QString a = File("a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, a});
        QString title, text;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString defaultButton, escapeButton;
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // Taken while the box is open, for comparison after it has closed. The default and
                // the escape button are asked for apart, because Enter and Escape lead to
                // different answers.
                title = box->windowTitle(), text = box->text(), icon = box->icon(), buttons = ButtonTexts(box);
                defaultButton = box->defaultButton()->text();
                escapeButton = box->escapeButton()->text();
                // Escape has to count as No, so both rows are expected to be there still.
                QTest::keyClick(box, Qt::Key_Escape);
            });
            QTest::mouseClick(form->bClear, Qt::LeftButton);
        }
        QCOMPARE(title, QString("Warning"));
        QCOMPARE(text, QString("Really delete?"));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons, QStringList({"&Yes", "&No"}));
        QCOMPARE(defaultButton, QString("&Yes"));
        QCOMPARE(escapeButton, QString("&No"));
        QCOMPARE(Rows().size(), 2);

        {
            // Alt with Y is the shortcut made by the mark in "&Yes".
            ModalAnswer answer([](QWidget* w) { QTest::keyClick(w, Qt::Key_Y, Qt::AltModifier); });
            QTest::mouseClick(form->bClear, Qt::LeftButton);
        }
        QCOMPARE(Rows().size(), 0);
        QCOMPARE(form->filecount->text(), QString("Files to process: 2"));  // kept until the next refresh
        // Clearing empties the list in the window; the files on disk are not touched.
        QVERIFY(QFile::exists(a));
    }

    void removeByCodecAndSortThroughTheButtons() {
        Open();
        QString a = File("a.avi", Avi("divx")), b = File("B.avi", Avi("xvid")), c = File("c.avi", Avi("mjpg"));
        // Five rows, with two of the files given twice. Removing the codec vidsmjpg takes out both
        // rows of c.avi and leaves three.
        Drop(form->ListView1->viewport(), {c, b, a, c, a});
        form->editCodec->setText("vidsmjpg");
        QTest::mouseClick(form->bRemove, Qt::LeftButton);
        // The click starts work in the background, so the rows are compared after waiting for it.
        Idle();
        QCOMPARE(Rows().size(), 3);
        QCOMPARE(form->filecount->text(), QString("Files to process: 3"));
        // The user's collation ignores case: "a" before "B", where byte order puts "B" first.
        QTest::mouseClick(form->bsort, Qt::LeftButton);
        Idle();
        // The second row of a.avi goes as a duplicate, which leaves two files of 2,048 bytes and
        // the total of 4,096 checked below.
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx", b + "|2,048|vidsxvid"}));
        QCOMPARE(form->filecount->text(), QString("Files to process: 2"));
        QCOMPARE(form->bytescount->text(), QString("Bytes to process: 4,096"));
        QVERIFY(scripted->errors.isEmpty());
    }

    void longListWorkRunsInTheBackground() {
        Open();
        dir->Mkdir("many");
        std::vector<std::string> paths;
        QStringList dropped;
        for (int i = 0; i < 5000; ++i) {
            // Every third file, beginning with the first, is xvid and the others divx, so a row
            // that lands in the wrong place is likely to show a wrong codec as well as a wrong
            // name.
            paths.push_back(dir->Write("many/clip " + std::to_string(i) + ".avi", Avi(i % 3 ? "divx" : "xvid", 600)));
            dropped << Q(paths.back());
        }
        QtLocale locale;
        // A list without a window reads the same files in one go and serves as the model answer
        // for what the background work must produce.
        TVideoList headless(locale);
        headless.AddFiles(paths);
        // Builds the text of the first rows in the form Rows gives, so a run that was cut short
        // can be compared with the beginning of the full result.
        auto expected = [&](int count) {
            QStringList rows;
            for (int r = 0; r < count; ++r) {
                const VideoEntry& e = headless.Entry(r);
                rows << Q(e.path) + "|" + Q(e.sizeText) + "|" + TVideoListModel::CodecText(e);
            }
            return rows;
        };

        // The window's own timer keeps firing while the files are read, and the progress shows:
        // halfway through, the reading waits (a while at most) for the window to have ticked.
        std::atomic<int> ticks = 0;
        // Set once the progress text has shown the full number of files. The file hook reads it
        // while the window's timer writes it, hence the atomic.
        std::atomic<bool> counted = false;
        QStringList progress;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            // The progress text is hidden while nothing runs; a text left from earlier would not
            // say anything about this run.
            if (!form->progressText->isVisible()) return;
            progress << form->progressText->text();
            if (progress.back().endsWith(" of 5,000")) counted = true;
        });
        tick.start(1);
        // The hook holds the reading up at file 2,500 until the window has ticked more than five
        // times and shown the count. After five seconds it goes on anyway, so a window that is
        // stuck makes the checks below fail instead of hanging the test.
        form->ListRunner().SetFileHook([&ticks, &counted](std::size_t done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (done == 2500 && (ticks <= 5 || !counted) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        DropWithoutWaiting(dropped);
        // The drop has returned and the work is still running: the window was not held up. The
        // buttons checked next would change the list or read it while it grows, so they are off
        // until the end.
        QVERIFY(form->ListRunner().Busy());
        QVERIFY(!form->bsort->isEnabled() && !form->MakeJobsFile->isEnabled() && !form->bClear->isEnabled());
        Idle();
        // The hook refers to local variables of this test, so it is taken out before they go.
        form->ListRunner().SetFileHook({});
        QVERIFY(ticks > 5);
        QVERIFY(!progress.isEmpty());
        QVERIFY2(
            std::any_of(progress.begin(), progress.end(),
                        [](const QString& p) { return p.startsWith("Reading files: ") && p.endsWith(" of 5,000"); }),
            qPrintable(progress.back()));
        // Order and contents are the same as in the list that was read without a background
        // thread.
        QCOMPARE(Rows(), expected(5000));
        QCOMPARE(form->bytescount->text(), Q(headless.ByteCountText()));
        QVERIFY(form->bsort->isEnabled() && !form->stopButton->isVisible());

        // Stopped halfway: the rows read so far stay, and the log says how far it got. The file
        // system turns slow at the 1,000th file until the user has pressed Stop.
        form->VideoList().ClearFiles();
        TListRunner& runner = form->ListRunner();
        // The wait has no time limit: the thousandth file does not finish until Stop has been
        // pressed, which makes the number of rows exact.
        runner.SetFileHook([&runner](std::size_t done) {
            while (done == 1000 && !runner.StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // The button has to be pressed while Idle is waiting, so a timer in the window's event
        // loop does it. It stops itself first, so there is one click.
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (form->ListRunner().Done() >= 1000) {
                stopper.stop();
                QTest::mouseClick(form->stopButton, Qt::LeftButton);
            }
        });
        stopper.start(1);
        DropWithoutWaiting(dropped);
        Idle();
        runner.SetFileHook({});
        const int kept = static_cast<int>(Rows().size());
        // The file at which the stop came is counted, and none after it.
        QCOMPARE(kept, 1000);
        QCOMPARE(Rows(), expected(kept));
        QCOMPARE(form->Memo1->toPlainText().split('\n').last(),
                 QString("Stopped after reading %1 of 5,000 files").arg(QLocale().toString(kept)));
        QVERIFY(scripted->errors.isEmpty());

        // A failing file halfway: the error box, and the rows up to it.
        form->VideoList().ClearFiles();
        QStringList withFolder = dropped;
        // The folder is at index 2,500. Before it are 2,500 good files, its own row makes 2,501,
        // and 5,000 - 2,501 = 2,499 files are left out, the number the error box gives.
        withFolder[2500] = Q(dir->Mkdir("many/folder.avi"));
        DropWithoutWaiting(withFolder);
        Idle();
        QCOMPARE(scripted->errors, QStringList({"File access denied.\n\"" + withFolder[2500] +
                                                "\"\n2,499 files given after it were not added."}));
        QCOMPARE(Rows().size(), 2501);
        QCOMPARE(Rows().mid(0, 2500), expected(2500));
    }

    // Stop pressed at the start, in the middle and late in a sort and in a removal of thousands
    // of files: no row goes that the work had not decided to take out, and the totals, the
    // status bar and the log say what is there.
    void stoppedWorkLosesNoRow() {
        Open();
        dir->Mkdir("stop");
        // The names run from 2999 down to 0, so the dropped order is not the sorted one and a sort
        // that was half applied would be visible. Sizes differ by up to six bytes, which lets a
        // wrong total show.
        QStringList dropped;
        for (int i = 0; i < 3000; ++i)
            dropped << File(("stop/clip " + std::to_string(2999 - i) + ".avi").c_str(),
                            Avi(i % 2 ? "divx" : "xvid", 1024 + static_cast<std::size_t>(i % 7)));
        dropped << dropped[5] << dropped[7] << Q(*dir / "stop/gone.avi");  // duplicates and a file deleted since
        // The last path must exist while it is dropped, or the drop would end in an error. It is
        // deleted once its row is there, so the sort meets a row without a file.
        QFile::copy(dropped[0], dropped.back());
        DropWithoutWaiting(dropped);
        Idle();
        QFile::remove(dropped.back());
        const QStringList before = Rows();
        // 3,000 clips, two repeats and the copy.
        QCOMPARE(before.size(), 3003);

        TListRunner& runner = form->ListRunner();
        auto stopAt = [&](std::size_t call) {
            // The file system turns slow at the call'th file until the user has pressed Stop.
            auto calls = std::make_shared<std::atomic<std::size_t>>(0);
            runner.SetFileHook([&runner, calls, call](std::size_t) {
                // The count starts at 0, so a call of 0 stops at the first file. The count is
                // raised even for the call that waits, which is how the test sees that the place
                // was reached.
                if ((*calls)++ != call) return;
                while (!runner.StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            return calls;
        };
        auto pressStopWhenStuck = [&](const std::shared_ptr<std::atomic<std::size_t>>& calls, std::size_t call) {
            // The counter passes the wanted call just before the hook starts to wait. If the work
            // ends earlier than that, the test fails after 20 seconds with the number of the file.
            QTRY_VERIFY2_WITH_TIMEOUT(calls->load() > call, qPrintable(QString("never reached file %1").arg(call)),
                                      20000);
            QTest::mouseClick(form->stopButton, Qt::LeftButton);
            Idle();
            // Taken out after the work has ended, so the next step runs at full speed.
            runner.SetFileHook({});
        };
        auto totalsMatch = [&](const QStringList& rows) {
            // The sum is made from the entries in the list, not from what was dropped, so it shows
            // whether the labels agree with the rows that are really there.
            std::int64_t sum = 0;
            for (int r = 0; r < form->VideoList().Count(); ++r) sum += form->VideoList().Entry(r).length;
            QCOMPARE(form->filecount->text(), QString("Files to process: %1").arg(rows.size()));
            QCOMPARE(form->bytescount->text(), "Bytes to process: " + QLocale().toString(static_cast<qlonglong>(sum)));
        };

        // The sort reads every path once to decide, then every kept file to rebuild its row.
        for (std::size_t call : {0u, 1500u, 3002u, 3003u + 1500u, 3003u + 2990u}) {
            auto calls = stopAt(call);
            QTest::mouseClick(form->bsort, Qt::LeftButton);
            pressStopWhenStuck(calls, call);
            // A sort that is stopped leaves the list in its old order with its duplicates,
            // wherever the stop came.
            QCOMPARE(Rows(), before);
            totalsMatch(before);
            const QString said = form->StatusBar1->currentMessage();
            QVERIFY2(said.startsWith("Stopped after reading ") && said.endsWith(" files"), qPrintable(said));
            // The status bar and the last line of the log carry the same sentence.
            QCOMPARE(form->Memo1->toPlainText().split('\n').last(), said);
            QVERIFY(!form->stopButton->isVisible());
        }

        // The removal takes out only the matching rows it tested before the stop.
        for (std::size_t call : {0u, 1500u, 2990u}) {
            form->VideoList().ClearFiles();
            // The list is filled again for each round because a removal changes it. The last path
            // is left out: its file is gone and dropping it would bring up an error.
            DropWithoutWaiting(dropped.mid(0, 3002));
            Idle();
            const QStringList all = Rows();
            auto calls = stopAt(call);
            form->editCodec->setText("vidsxvid");
            QTest::mouseClick(form->bRemove, Qt::LeftButton);
            pressStopWhenStuck(calls, call);
            QStringList expected;
            // Rows from the stopped file on were not tested, so they stay whatever their codec. A
            // stop at 0 removes nothing; a stop at 1,500 removes the xvid rows among the first
            // 1,500, which are 750.
            for (int r = 0; r < all.size(); ++r)
                if (static_cast<std::size_t>(r) >= call || !all[r].endsWith("|vidsxvid")) expected << all[r];
            QCOMPARE(Rows(), expected);
            totalsMatch(expected);
            // The file at which the work stood is not counted as read, so the number is that of
            // the call.
            QCOMPARE(
                form->StatusBar1->currentMessage(),
                QString("Stopped after reading %1 of 3,002 files").arg(QLocale().toString(static_cast<int>(call))));
        }

        // Stopped late in its totals, a drop keeps every row it read, and the totals count them.
        form->VideoList().ClearFiles();
        // The first 3,002 calls read the dropped files and the next ones add up the totals, so
        // this stop comes at file 2,000 of the second part.
        auto calls = stopAt(3002 + 2000);
        DropWithoutWaiting(dropped.mid(0, 3002));
        pressStopWhenStuck(calls, 3002 + 2000);
        // The rows were complete before the totals began, and stopping the totals does not take
        // any of them back.
        QCOMPARE(Rows().size(), 3002);
        totalsMatch(Rows());
        QVERIFY(scripted->errors.isEmpty());
    }

    // A stopped "Make virtualdub.jobs" writes nothing: the list on disk stays whole.
    void stoppedMakeLeavesTheJobListWhole() {
        Open();
        dir->Mkdir("make");
        QStringList files;
        // 2,000 files and the two sources added below make 4,000 jobs, one for each pair.
        for (int i = 0; i < 2000; ++i) files << File(("make/v" + std::to_string(i) + ".avi").c_str(), Avi("divx", 600));
        DropWithoutWaiting(files);
        Idle();
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string out = dir->Write("make.jobs", "the user's list\r\n");
        form->virtualdubjobs->setText(Q(out));
        TListRunner& runner = form->ListRunner();
        // The making stands at job 1,000 until the stop, long before it could finish. Comparing
        // with "at least" holds it at any later call as well.
        runner.SetFileHook([&runner](std::size_t done) {
            while (done >= 1000 && !runner.StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(runner.Done() >= 1000, 20000);
        // The text follows the work with a delay, so it is waited for.
        QTRY_COMPARE(form->progressText->text(), QString("Writing jobs: 1,000 of 4,000"));
        // Escape in the window does the same as the Stop button.
        QTest::keyClick(form.get(), Qt::Key_Escape);
        Idle();
        runner.SetFileHook({});
        // The new list is made in a temporary file beside the old one. A stop leaves the old one
        // as it was, and the next check shows that the temporary file is gone too.
        QCOMPARE(ReadAll(out), std::string("the user's list\r\n"));
        QVERIFY(!std::filesystem::exists(sys::TemporaryFor(out)));
        QVERIFY2(form->StatusBar1->currentMessage().startsWith("Stopped after making 1,000 of 4,000 jobs"),
                 qPrintable(form->StatusBar1->currentMessage()));
        QVERIFY(scripted->errors.isEmpty());

        // The same work run again without a stop writes the whole list, so the stop has left
        // nothing behind that gets in its way.
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(ReadAll(out).find("// $numjobs 4000\r\n") != std::string::npos);
    }

    // A file name that is not valid text keeps its bytes from the drop to the row; since VirtualDub
    // could not read it back, the job list is not written and the box names the file.
    void undecodableNamesKeepTheirBytes() {
        Open();
        // The bytes FF and FE do not occur in valid UTF-8, so no QString can hold this name
        // exactly.
        const std::string bad = dir->Write("bad\xff\xfe.avi", Avi("divx"));
        QMimeData mime;
        // The list is written by hand, with the two bytes as %FF%FE. Building it from a QString
        // path would already have changed the name before the drop.
        mime.setData("text/uri-list", QByteArray::fromStdString("file://" + dir->path() + "/bad%FF%FE.avi\r\n"));
        QWidget* target = form->ListView1->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The target must take the drag on entering; a desktop would not deliver the drop
        // otherwise.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        QCOMPARE(form->VideoList().Count(), 1);
        // Compared as bytes, with no conversion that could make two different names look alike.
        // The size below shows that the file was really found under that name.
        QCOMPARE(form->VideoList().Entry(0).path, bad);
        QCOMPARE(form->VideoList().Entry(0).sizeText, std::string("2,048"));
        form->ListBox2->clear();
        form->ListBox2->addItem(File("p.vcf", "x"));
        const std::string out = dir->Write("bad.jobs", "old\r\n");
        form->virtualdubjobs->setText(Q(out));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors, QStringList({Q("The file name \"" + bad +
                                                  "\" is not valid UTF-8, so VirtualDub would open another file.")}));
        // The name is refused before anything is written, so the list from before is still there.
        QCOMPARE(ReadAll(out), std::string("old\r\n"));
    }

    void formatColumnAndRemovalByItsCodec() {
        Open();
        QStringList files;
        for (const char* name : {"h264-front.mp4", "xvid.avi", "hevc.mp4", "h264-end.mp4", "vp9.webm", "audio.mp3"}) {
            const std::string copy = *dir / name;
            // Real media files are copied into the test's folder, since their headers decide what
            // the Format column shows. The row order follows the list of names above.
            std::filesystem::copy_file(std::string(OSTREVIN_MEDIA_DIR) + "/" + name, copy);
            files << Q(copy);
        }
        Drop(form->ListView1->viewport(), files);
        auto* m = form->ListView1->model();
        QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QString("Format"));
        QStringList formats;
        for (int r = 0; r < m->rowCount(); ++r) formats << m->index(r, 3).data().toString();
        // A format is the container followed by the codec's code. The audio file has no video
        // track and its cell stays empty.
        QCOMPARE(formats, QStringList({"MP4 avc1", "AVI XVID", "MP4 hvc1", "MP4 avc1", "WebM V_VP9", ""}));
        // The column has grown to fit the longest of these texts.
        QVERIFY(form->ListView1->header()->sectionSize(3) >
                QFontMetrics(form->ListView1->font()).horizontalAdvance("WebM V_VP9"));
        // Only AVI files show the header's codec bytes; elsewhere they are noise.
        QStringList codecs;
        for (int r = 0; r < m->rowCount(); ++r) codecs << m->index(r, 2).data().toString();
        // The one AVI file is the second row, and its handler bytes are in capitals, just as the
        // file has them.
        QCOMPARE(codecs, QStringList({"", QString::fromLatin1("vidsXVID"), "", "", "", ""}));
        // The first column holds the full path, so what remains can be compared with the names
        // that were dropped.
        auto left = [&] {
            QStringList rows;
            for (int r = 0; r < m->rowCount(); ++r) rows << m->index(r, 0).data().toString();
            return rows;
        };
        // A Format code compares with case, as the header search does.
        form->editCodec->setText("AVC1");
        QTest::mouseClick(form->bRemove, Qt::LeftButton);
        Idle();
        // The code in capitals matches no row, so all six stay.
        QCOMPARE(left(), files);
        form->editCodec->setText("avc1");
        QTest::mouseClick(form->bRemove, Qt::LeftButton);
        Idle();
        // The lower-case code matches the two files at positions 0 and 3. It is compared with the
        // code by itself, without the "MP4" in front of it.
        QCOMPARE(left(), QStringList({files[1], files[2], files[4], files[5]}));
        QCOMPARE(m->index(0, 0).data(Qt::ToolTipRole).toString(), files[1]);
        QVERIFY(scripted->errors.isEmpty());
    }

    void makeJobsFileWritesTheListAndLogs() {
        Open();
        QString a = File("a.avi", Avi("divx"));
        // A job list used as a source: the line between Open and SaveAVI holds the settings to
        // carry over, and the file names in the two calls are replaced by those of the video.
        std::string jobs = dir->Write("in.jobs", "VirtualDub.Open(x)\nline\nVirtualDub.SaveAVI(y)\nend\n");
        Drop(form->ListView1->viewport(), {a});
        form->ListBox2->clear();
        form->ListBox2->addItems({Q(jobs), Q(*dir / "missing.vcf")});
        form->ListBox2->setCurrentRow(1);
        form->virtualdubjobs->setText(Q(*dir / "out.jobs"));
        // Text already in the log is there to be replaced: after the run the log has the lines of
        // this run and nothing else.
        form->Memo1->setPlainText("typed by the user");
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        // A source that cannot be read has its row emptied but not removed. The rows keep their
        // numbers, so the current row is still 1.
        QCOMPARE(form->ListBox2->item(1)->text(), QString());
        QCOMPARE(form->ListBox2->currentRow(), 1);
        QCOMPARE(form->Memo1->toPlainText(), "process Jobs File (" + Q(jobs) + ") -------------------\n... done");
        std::string out = ReadAll(*dir / "out.jobs");
        // One video and one readable source make one job; the missing source adds none.
        QVERIFY(out.find("// $numjobs 1\r\n") != std::string::npos);
        // The output is named after the video with its ".avi" cut off and the number of the source
        // added: a.avi gives "a - 0.avi". The settings line comes directly before the call that
        // saves.
        QVERIFY(out.find("\r\nline\r\nVirtualDub.SaveAVI(\"" + a.toStdString().substr(0, a.size() - 4) +
                         " - 0.avi\");") != std::string::npos);
        QCOMPARE(form->PageControl1->currentIndex(), 0);  // the log does not come forward

        // The folder does not exist, so the file cannot be created. The error gives the path and
        // the system's own reason.
        form->virtualdubjobs->setText(Q(*dir / "no folder/out.jobs"));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors, QStringList({"Cannot create file \"" + Q(*dir / "no folder/out.jobs") +
                                                "\". No such file or directory."}));
    }

    void aboutShowsTheRealPlainMessage() {
        Open(true);
        QString text, title;
        // Starts as Warning, so the value NoIcon checked below can only have come from the box.
        QMessageBox::Icon icon = QMessageBox::Warning;
        QStringList buttons;
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                text = box->text(), title = box->windowTitle(), icon = box->icon(), buttons = ButtonTexts(box);
                QTest::keyClick(box, Qt::Key_Return);
            });
            QTest::mouseClick(form->bAbout, Qt::LeftButton);
        }
        QCOMPARE(title, QString("Ostrevin"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, QStringList({"OK"}));
        // Three lines, joined by carriage return and line feed, which is why the text is split at
        // that pair.
        QCOMPARE(text.split("\r\n").size(), 3);
        QVERIFY(text.startsWith("Ostrevin\r\nby "));
        QVERIFY(text.contains("\r\nHome page: https://"));
    }

    void theUsersSortIgnoresCaseInEveryLocale() {
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
            // The locale is the default for one turn of the loop, and the object under test is
            // made while it is in force.
            DefaultLocaleGuard inLocale(locale);
            QtLocale user;
            std::vector<std::string> paths = {"/v/b.avi", "/v/B.avi", "/v/a.avi", "/v/C.avi"};
            user.SortNoCase(paths);
            // The two names that differ in case compare as equal, so their order is left open and
            // the checks look at the first and the last path. In byte order B.avi would come
            // before a.avi.
            QCOMPARE(QString::fromStdString(paths[0]), QString("/v/a.avi"));
            QCOMPARE(QString::fromStdString(paths[3]), QString("/v/C.avi"));
            QCOMPARE(user.CompareNoCase("/v/b.avi", "/v/B.avi"), 0);
            // The group separator follows the locale too: German writes 2.048 where the rest of
            // these tests expect 2,048.
            if (locale.language() == QLocale::German) QCOMPARE(user.ThousandSeparator(), std::string("."));
        }
    }

    // A period is added when the last character's code is higher than that of the period itself.
    // Letters, digits and the question mark are above it; the exclamation mark, the closing
    // bracket and the blank are below, so those texts stay as they are. An empty text stays empty.
    void errorTextGainsAPeriodOnlyAfterHigherCodes() {
        const std::pair<const char*, const char*> cases[] = {
            {"File not found", "File not found."},
            {"Done.", "Done."},
            {"Why?", "Why?."},
            {"Stop!", "Stop!"},
            {"(x)", "(x)"},
            {"end ", "end "},
            {"", ""},
            {"9", "9."},
        };
        for (auto [in, out] : cases) QCOMPARE(ErrorDisplayText(in), QString(out));
    }

    void f2RenamesThroughTheLoop() {
        Open();
        std::string folder = dir->Mkdir("video");
        QString clip = Q(dir->Write("video/clip.part1.avi", Avi("divx")));
        dir->Write("video/taken.avi", "x");
        Drop(form->ListView1->viewport(), {clip});
        Select(0);
        // Answers are used in order. The typed extension is dropped in favour of the file's own,
        // so "taken.mpg" means taken.avi, which exists, and the question comes again; "new.mpg"
        // then gives new.avi.
        scripted->queryAnswers = {{true, "taken.mpg"}, {true, "new.mpg"}};
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        // Each entry is caption, prompt and offered text. Only the last extension is cut, so
        // clip.part1.avi offers "clip.part1". The second question offers what was typed before,
        // extension included.
        QCOMPARE(scripted->asked, QStringList({"Cambia nome al file|Nuovo nome|clip.part1",
                                               "Cambia nome al file|Il file esiste! Nuovo nome|taken.mpg"}));
        QString renamed = Q(folder + "/new.avi");
        QVERIFY(QFile::exists(renamed));
        QVERIFY(!QFile::exists(clip));
        // The row follows the file: the same entry now has the new path.
        QCOMPARE(Rows(), QStringList({renamed + "|2,048|vidsdivx"}));

        // OK on the offered name is the file's own path: it exists, so the prompt comes back.
        scripted->asked.clear();
        // The second answer is a cancel, which ends the questions; file and row keep their name.
        scripted->queryAnswers = {{true, "new"}, {false, ""}};
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        QCOMPARE(scripted->asked, QStringList({"Cambia nome al file|Nuovo nome|new",
                                               "Cambia nome al file|Il file esiste! Nuovo nome|new"}));
        QCOMPARE(Rows(), QStringList({renamed + "|2,048|vidsdivx"}));
        // An empty name leaves only the extension.
        scripted->queryAnswers = {{true, ""}};
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        // The folder stays as well, so the new name is the folder followed by ".avi".
        QCOMPARE(Rows().front().section('|', 0, 0), Q(folder + "/.avi"));
        QVERIFY(QFile::exists(Q(folder + "/.avi")));
        // With no row selected F2 asks nothing.
        form->ListView1->clearSelection();
        scripted->asked.clear();
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        QVERIFY(scripted->asked.isEmpty());
    }

    void f2ShowsTheRealInputQuery() {
        Open(true);
        QString clip = File("clip.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {clip});
        Select(0);
        QString caption, value;
        QStringList buttons, labels;
        int maxLength = 0;
        bool allSelected = false;
        {
            ModalAnswer answer([&](QWidget* w) {
                caption = w->windowTitle();
                auto* edit = w->findChild<QLineEdit*>();
                // Length, text and selection are read before any typing changes them. The name has
                // to be selected as a whole, or the typed text would be added to it.
                value = edit->text(), maxLength = edit->maxLength(), allSelected = edit->selectedText() == edit->text();
                for (auto* l : w->findChildren<QLabel*>()) labels << l->text();
                buttons = ButtonTexts(w);
                QTest::keyClicks(edit, "renamed");  // typing replaces the selected name
                QTest::keyClick(edit, Qt::Key_Return);
            });
            QTest::keyClick(form->ListView1, Qt::Key_F2);
        }
        QCOMPARE(caption, QString("Cambia nome al file"));
        QCOMPARE(labels, QStringList({"Nuovo nome"}));
        QCOMPARE(value, QString("clip"));
        QVERIFY(allSelected);
        // The field takes 255 characters at most.
        QCOMPARE(maxLength, 255);
        QCOMPARE(buttons, QStringList({"OK", "Cancel"}));
        // Typing "renamed" gave renamed.avi, so the extension is kept although the field does not
        // show it.
        QVERIFY(QFile::exists(Q(*dir / "renamed.avi")));
    }

    // The trash records where a file came from escaped as in URLs, so a file manager can put it back.
    void theTrashKeepsTheOriginalPathEscaped() {
        Open();
        // The name has characters that a URL has to escape: a percent sign, blanks, a comma, an
        // accented letter of two bytes, and square brackets.
        const std::string name = "100% sure, caf\xC3\xA9 [1].avi";
        QString a = File(name.c_str(), Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QVERIFY(!QFile::exists(a));
        // This lies below the temporary home set up for the run.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        const std::string info = ReadAll(S(trash + "/info/" + Q(name) + ".trashinfo"));
        // The slash is excepted, so the path keeps its folders readable while other reserved
        // characters are escaped.
        const QByteArray escaped = a.toUtf8().toPercentEncoding("/");
        QVERIFY2(info.find("\nPath=" + escaped.toStdString() + "\n") != std::string::npos, info.c_str());
        // Spelled out by hand as well, so the check does not rest on Qt's encoder alone: the
        // percent sign becomes %25, a blank %20 and the accented letter %C3%A9.
        QVERIFY(escaped.contains("100%25%20sure%2C%20caf%C3%A9%20%5B1%5D.avi"));
        QCOMPARE(QString::fromStdString(ReadAll(S(trash + "/files/" + Q(name)))), QString::fromStdString(Avi("divx")));
    }

    void deleteRemovesFileAndRowWithoutAsking() {
        Open();
        QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("xvid"));
        // The second file has two rows, so deleting it through one of them leaves a row whose file
        // is gone.
        Drop(form->ListView1->viewport(), {a, b, b});
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QVERIFY(!QFile::exists(a));
        QCOMPARE(Rows(), QStringList({b + "|2,048|vidsxvid", b + "|2,048|vidsxvid"}));
        // The file went to the trash, from where the user can take it back.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        // Makes sure that the run's own trash is looked at and not that of the person running the
        // tests.
        QVERIFY2(trash.startsWith(Q(home->path())), qPrintable(trash));
        QCOMPARE(QString::fromStdString(ReadAll(S(trash + "/files/a.avi"))), QString::fromStdString(Avi("divx")));
        QVERIFY(QFile::exists(trash + "/info/a.avi.trashinfo"));
        // No row is selected after a deletion: a second press deletes nothing.
        QVERIFY(form->ListView1->selectionModel()->selectedRows().isEmpty());
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QCOMPARE(Rows().size(), 2);
        QVERIFY(QFile::exists(b));
        // Shift with Delete takes the file and row 1. Row 0 names the same file, and its deletion
        // then removes the row without an error.
        Select(1);
        QTest::keyClick(form->ListView1, Qt::Key_Delete, Qt::ShiftModifier);
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);  // the file is already gone
        QCOMPARE(Rows(), QStringList());
        // Deleting does not refresh the totals, so the label still gives the three files of the
        // drop.
        QCOMPARE(form->filecount->text(), QString("Files to process: 3"));
        QVERIFY(scripted->errors.isEmpty() && scripted->asked.isEmpty());
        QTest::keyClick(form->ListView1, Qt::Key_Delete);  // nothing selected: nothing happens
        // The trash keeps its folders "files" and "info" in its own place and does not put them
        // beside the videos.
        QVERIFY(!QFile::exists(Q(*dir / "files")) && !QFile::exists(Q(*dir / "info")));
    }

#ifndef _WIN32  // pipes in the file system are POSIX's
    void specialFilesNeverHoldTheWindow() {
        Open();
        QString a = File("a.avi", Avi("divx"));
        // Opening a pipe for reading waits for a writer, and there is none. A plain open in the
        // window's code would never return.
        QString pipe = Q(dir->Fifo("capture.avi"));
        AlarmGuard bounded(30);  // a blocking open ends the test instead of hanging it
        Drop(form->ListView1->viewport(), {a, pipe, a});
        // The pipe is refused like a folder: the reading ends there and the file after it is
        // counted as left out.
        QCOMPARE(scripted->errors,
                 QStringList({"File access denied.\n\"" + pipe + "\"\n1 file given after it was not added."}));
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx", pipe + "||"}));
        // A pipe as a settings source counts as a missing file.
        QString vcf = File("p.vcf", "x");
        form->ListBox2->clear();
        // One source is a pipe and the other can be read, so the making goes on with what is left.
        form->ListBox2->addItems({Q(dir->Fifo("pass.vcf")), vcf});
        form->virtualdubjobs->setText(Q(*dir / "out.jobs"));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors.size(), 1);
        QCOMPARE(form->ListBox2->item(0)->text(), QString());
        // Two rows, the video and the refused pipe, with one readable source make two jobs.
        QVERIFY(QString::fromStdString(ReadAll(*dir / "out.jobs")).contains("// $numjobs 2\r\n"));
    }

#endif

    void columnsAndTotalsShowLargeNumbersWhole() {
        Open();
        QHeaderView* header = form->ListView1->header();
        QCOMPARE(header->sectionSize(1), 70);
        QCOMPARE(header->sectionSize(2), 70);
        // A sparse file reports its full length but takes up hardly any disk space, so sizes like
        // this can be tested anywhere.
        QString huge = Q(dir->Sparse("capture.avi", 200'000'000'000LL));
        std::string codec = Avi("divx");
        // In an AVI header the stream's type is at offset 108 and the handler in the four bytes at
        // 112. Three of the new bytes are outside ASCII.
        codec.replace(112, 4, "\xe9\xe8\xb5x");
        QString accented = File("accented.avi", codec);
        Drop(form->ListView1->viewport(), {huge, accented});
        QCOMPARE(Rows().back(), accented + "|2,048|vids\u00e9\u00e8\u00b5x");  // one character per byte
        const QFontMetrics metrics(form->ListView1->font());
        QVERIFY(header->sectionSize(1) > metrics.horizontalAdvance("200,000,000,000"));
        QVERIFY(header->sectionSize(2) > metrics.horizontalAdvance("vids\u00e9\u00e8\u00b5x"));
        // The columns have grown by themselves, yet the user can still drag them: a mode that fits
        // the contents all the time would take that away.
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Interactive);
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Interactive);

        // 990 TB in all: the total is shown whole inside the panel.
        const std::string archive = dir->Sparse("archive.avi", 15'000'000'000'000LL);
        // The same file 66 times: 66 x 15,000,000,000,000 is 990,000,000,000,000, and the two
        // files dropped before add 200,000,002,048. The list is called directly, so the total is
        // there on the next line.
        form->VideoList().AddFiles(std::vector<std::string>(66, archive));
        QCOMPARE(form->bytescount->text(), QString("Bytes to process: 990,200,000,002,048"));
        const QRect shown = form->bytescount->geometry();
        QVERIFY(shown.right() < form->Panel1->width());
        QVERIFY(shown.bottom() < form->MakeJobsFile->y());
        const QFontMetrics labelMetrics(form->bytescount->font());
        // The text may wrap at its blank but not be cut: the widest wrapped line has to fit the
        // label, and the label has to end above the button below it.
        QVERIFY(labelMetrics.boundingRect(shown, Qt::TextWordWrap, form->bytescount->text()).width() <= shown.width());
    }

    // One face and size in every control of the window and in its dialogs.
    void oneFaceEverywhere() {
        Open(true);
        // The font info gives the font really in use, which can differ from the one that was asked
        // for.
        const QFontInfo face(form->font());
        QCOMPARE(face.pixelSize(), 11);
        auto check = [&](QWidget* top) {
            // Goes through the widgets at every depth, so a control with a font of its own is
            // found and named in the failure.
            for (QWidget* w : top->findChildren<QWidget*>()) {
                const QFontInfo info(w->font());
                QVERIFY2(info.family() == face.family() && info.pixelSize() == 11 && info.style() == face.style(),
                         qPrintable(w->objectName() + " " + w->metaObject()->className() + ": " + info.family() + " " +
                                    QString::number(info.pixelSize())));
            }
        };
        check(form.get());
        // The handlers are called directly, without a click. Each opens a modal dialog, which the
        // answer below checks and closes with Escape.
        for (auto open : {&TForm1::bAboutClick, &TForm1::bAddFolderClick}) {
            ModalAnswer answer([&](QWidget* dialog) {
                const QFontInfo info(dialog->font());
                QCOMPARE(info.family(), face.family());
                QCOMPARE(info.pixelSize(), 11);
                check(dialog);
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            (form.get()->*open)();
        }
    }

    void openByDoubleClickAndEnter() {
        Open();
        // The blank in the name shows that the path reaches the desktop as a proper file URL.
        QString a = File("a b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        QTest::keyClick(form->ListView1, Qt::Key_Return);  // nothing selected yet
        QCOMPARE(urls.opened.size(), 0);
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Return);
        QRect cell = form->ListView1->visualRect(form->ListView1->model()->index(0, 0));
        // A user's double-click: a click, then the second press that the system reports as double.
        QTest::mouseClick(form->ListView1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(form->ListView1->viewport(), Qt::LeftButton, {}, cell.center());
        // One entry comes from Enter and one from the double-click. The single click that begins
        // the double-click opens nothing, or there would be three.
        QCOMPARE(urls.opened, QList<QUrl>({QUrl::fromLocalFile(a), QUrl::fromLocalFile(a)}));
        QVERIFY(scripted->errors.isEmpty());
    }

    // No program to open the file with: the box says so and names it.
    void openingWithoutAProgramSaysSo() {
        Open();
        QString a = File("a b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        Select(0);
        // Without the recorder the request goes to the real desktop services.
        QDesktopServices::unsetUrlHandler("file");
        {
            // The search path points to a folder that does not exist, so no helper program can be
            // found. The guard covers just the key press, and the old value is back after it.
            EnvironmentGuard noPrograms("PATH", std::string(*dir / "no programs"));
            QTest::keyClick(form->ListView1, Qt::Key_Return);
        }
        QCOMPARE(scripted->errors, QStringList({"No program could be started to open \"" + a + "\""}));
    }

    void inPlaceEditLogsAndOwnsItsKeys() {
        Open();
        QString a = File("a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        Select(0);
        // A click on the selected row opens the editor.
        QRect cell = form->ListView1->visualRect(form->ListView1->model()->index(0, 0));
        // The row is selected already, so this click means edit and not select. The editor appears
        // after a short delay, because a second press could still make it a double-click; hence
        // the wait.
        QTest::mouseClick(form->ListView1->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(form->ListView1->viewport()->findChild<QLineEdit*>());
        auto* editor = form->ListView1->viewport()->findChild<QLineEdit*>();
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClick(editor, Qt::Key_Delete);  // takes the editor's first character only
        // Delete went to the editor: the list's own Delete would have moved the file to the trash
        // and taken the row.
        QVERIFY(QFile::exists(a));
        QCOMPARE(Rows().size(), 1);
        const QString typed = editor->text();
        // One character is gone at each end. The text from position 1 with two characters fewer is
        // what is left of the path.
        QCOMPARE(typed, a.mid(1, a.size() - 2));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(Rows().front().section('|', 0, 0), typed);
        QCOMPARE(urls.opened.size(), 0);  // Enter ended the edit, it opened nothing
        // The log notes the edit as the old text, a slash between blanks, and the new text.
        QCOMPARE(form->Memo1->toPlainText(), a + " / " + typed);
        QCOMPARE(Rows().front().section('|', 1), QString("2,048|vidsdivx"));
        // Editing in place changes the row and leaves the file under its old name, unlike F2,
        // which renames it on disk.
        QVERIFY(QFile::exists(a));
    }

    // With a shared list, every file is named as the other machines see it, through the path
    // map; a file the map cannot name is refused by name and nothing is written.
    void aSharedListNamesFilesThroughThePathMap() {
        Open();
        dir->Mkdir("nas");
        dir->Mkdir("nas/in");
        dir->Mkdir("local");
        const QString mapped = File("nas/in/a.avi", Avi("divx")), outside = File("local/b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {mapped, outside});
        form->ListBox2->clear();
        form->ListBox2->addItem(File("p.vcf", "VirtualDub.audio.SetMode(0);"));
        // Several instances cannot share the list VirtualDub keeps beside itself.
        if (MaxInstances() > 1) {
            // The program is a file of two bytes; it has to be there beside the job list for this
            // check and is not started.
            form->vdubPath->setText(File("nas/VirtualDub.exe", "MZ"));
            form->virtualdubjobs->setText(Q(*dir / "nas/virtualdub.jobs"));
            form->editInstances->setValue(2);
            QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
            Idle();
            QCOMPARE(
                scripted->errors,
                QStringList("Several VirtualDub instances cannot share VirtualDub's own job list \"" +
                            Q(*dir / "nas/virtualdub.jobs") + "\". Name a \"Shared job list\" on the Settings page."));
            // Emptied so that the next check counts the errors of the next attempt alone.
            scripted->errors.clear();
        }
        const std::string list = *dir / "nas/shared.jobs";
        form->sharedJobs->setText(Q(list));
        // A line of the map gives the local folder, an equals sign, and the name other machines
        // use for it.
        form->pathMap->setPlainText(Q(*dir / "nas") + " = \\\\nas\\video\n");
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        // The first file can be named through the map and the second cannot. One such file stops
        // the whole list, so nothing is written for the first one either.
        QCOMPARE(scripted->errors.size(), 1);
        QVERIFY2(scripted->errors.front().startsWith("The file \"" + outside + "\" is in no folder of the path map"),
                 qPrintable(scripted->errors.front()));
        QVERIFY(!QFile::exists(Q(list)));

        scripted->errors.clear();
        form->ListView1->selectionModel()->select(form->ListView1->model()->index(1, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Row 1 is the file outside the mapped folder. With it gone, every file left has a name on
        // the share.
        form->VideoList().RemoveEntry(1);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        const std::string text = ReadAll(list);
        // The local folder is replaced by the share's name and the slashes are turned:
        // nas/in/a.avi becomes \\nas\video\in\a.avi. In the script's call the same path has each
        // backslash doubled, because it is a string there.
        QVERIFY(text.find("// $input \"\\\\nas\\video\\in\\a.avi\"\r\n") != std::string::npos);
        QVERIFY(text.find("VirtualDub.Open(\"\\\\\\\\nas\\\\video\\\\in\\\\a.avi\",\"\",0);") != std::string::npos);
        QVERIFY(text.find("// $id ") != std::string::npos &&
                text.find("// $revision 00000001 00000001") != std::string::npos);
        // Found again by id: made twice, the file is queued once.
        QTRY_COMPARE(form->ListView1->model()->index(0, 4).data().toString(), QString("Waiting"));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        // The list is merged with what is already in it, so the count is that of the jobs really
        // queued.
        QCOMPARE(ReadJobStates(ReadAll(list))->size(), std::size_t(1));
        QTRY_COMPARE(form->ListView1->model()->index(0, 4).data().toString(), QString("Waiting"));
    }

    // The Status column from the list VirtualDub rewrote, for every state; a torn write is not
    // believed; "Retry failed" puts back exactly the failed jobs and the later passes of their files.
    void statusFromTheRewrittenListAndRetryFailed() {
        Open();
        dir->Mkdir("run");
        QStringList files;
        for (int i = 0; i < 8; ++i) files << File(("run/v" + std::to_string(i) + ".avi").c_str(), Avi("divx"));
        Drop(form->ListView1->viewport(), files);
        form->ListBox2->clear();
        // Eight videos with two sources make 16 jobs, two in a row for each video. The tables
        // below are read in pairs for that reason.
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string list = *dir / "run/VirtualDub.jobs";
        form->virtualdubjobs->setText(Q(list));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        // The fourth column after the file name; read anew at each call, because the watch changes
        // it in the background.
        auto statuses = [&] {
            QStringList all;
            for (int r = 0; r < 8; ++r) all << form->ListView1->model()->index(r, 4).data().toString();
            return all;
        };
        QCOMPARE(form->ListView1->model()->headerData(4, Qt::Horizontal).toString(), QString("Status"));
        QTRY_COMPARE(statuses(), QStringList(8, "Waiting"));
        // Outputs for the files whose jobs are done; the last one's are missing.
        for (int i = 0; i < 3; ++i)
            for (const char* pass : {" - 0.avi", " - 1.avi"}) dir->Write("run/v" + std::to_string(i) + pass, "output");

        // One line for each video with its two passes. The quotes inside the error are escaped
        // here as they are in the file, and the column shows them without the backslashes.
        const std::vector<RewrittenJob> jobs = {
            {2, ""},       {2, ""},                             // Done
            {2, "", true}, {2, ""},                             // Done (warnings)
            {2, ""},       {5, "Cannot open file \\\"x\\\"."},  // Error in pass 2
            {4, ""},       {0, ""},                             // Aborted
            {3, ""},       {3, ""},                             // Postponed
            {1, ""},       {0, ""},                             // Interrupted: no VirtualDub runs
            {0, ""},       {0, ""},                             // Waiting
            {2, ""},       {2, ""},                             // Done, but nothing was written
        };
        dir->Write("run/VirtualDub.jobs", RewrittenList(jobs, true));
        form->RunWatch().Refresh();
        // There is no event to wait for when nothing is meant to happen, so the watch gets 300
        // milliseconds to make the mistake.
        QTest::qWait(300);
        QCOMPARE(statuses(), QStringList(8, "Waiting"));  // a torn write changes nothing
        dir->Write("run/VirtualDub.jobs", RewrittenList(jobs));
        form->RunWatch().Refresh();
        const QStringList expected = {"Done",
                                      "Done (warnings)",
                                      "Error in pass 2: Cannot open file \"x\".",
                                      "Aborted",
                                      "Postponed",
                                      "Interrupted",
                                      "Waiting",
                                      "Error: output missing"};
        QTRY_COMPARE(statuses(), expected);
        // Done with warnings counts as done. Failed are the error, the aborted, the interrupted
        // and the one without output; postponed counts as waiting: 2 + 4 + 2 = 8 files.
        QCOMPARE(form->runSummary->text(), QString("2 done, 4 failed, 2 waiting"));

        // A program that does nothing stands in for VirtualDub.
        const std::string script = dir->Write("run/VirtualDub", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        QTest::mouseClick(form->bRetry, Qt::LeftButton);
        QVERIFY(scripted->errors.isEmpty());
        const auto back = ReadJobStates(ReadAll(list));
        QVERIFY(back.has_value());
        QStringList states;
        for (const auto& j : *back) states << QString::number(static_cast<int>(j.state));
        // In the third video the first pass stays done and the failed second goes back to 0. The
        // aborted and the interrupted one go back from their first pass, and the last one has both
        // passes put back, as its output is missing. The postponed pair stays at 3.
        QCOMPARE(states, QStringList({"2", "2", "2", "2", "2", "0", "0", "0", "3", "3", "0", "0", "0", "0", "0", "0"}));
        // The error text of the retried job is gone, while the warning of a job that is not
        // retried is still recorded.
        QVERIFY((*back)[5].error.empty() && (*back)[2].warnings);  // kept where nothing is retried
        QTRY_COMPARE(statuses().mid(2, 2), QStringList({"Waiting", "Waiting"}));
    }

    // "Run the batch" says what is wrong before it starts anything, and asks when the list made
    // is not the one VirtualDub will run; "Make virtualdub.jobs" with no readable source writes
    // nothing.
    void runAndMakeChecks() {
        Open();
        // Blanks alone count as no path.
        form->vdubPath->setText("  ");
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QCOMPARE(scripted->errors,
                 QStringList(
                     {"The VirtualDub path is empty. Set it on the Settings page, or let \"wiz\" find VirtualDub."}));
        scripted->errors.clear();

        const std::string record = *dir / "ran.txt";
        dir->Mkdir("vd");
        // The script leaves a file behind when it runs, so its absence shows that nothing was
        // started.
        const std::string script = dir->Write("vd/VirtualDub", "#!/bin/sh\ntouch '" + record + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        form->virtualdubjobs->setText(Q(*dir / "elsewhere.jobs"));
        scripted->confirmAnswer = false;  // answered No: nothing runs
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        scripted->confirmAnswer = true;
        QCOMPARE(scripted->asked.size(), 1);
        // The question names both lists: the one made and the one beside the program, which is the
        // one that would run.
        QVERIFY2(scripted->asked.front().startsWith("The job list \"" + Q(*dir / "elsewhere.jobs") +
                                                    "\" is not the one VirtualDub will run: it runs \"" +
                                                    Q(*dir / "vd/VirtualDub.jobs") + "\""),
                 qPrintable(scripted->asked.front()));
        // Gives a program that was started in spite of the No enough time to leave its file.
        QTest::qWait(300);
        QVERIFY(!std::filesystem::exists(record));
        // Beside the program, nothing is asked.
        form->virtualdubjobs->setText(Q(*dir / "vd/virtualdub.JOBS"));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QCOMPARE(scripted->asked.size(), 1);
        // The program runs on its own after the click, so its file is waited for.
        QTRY_VERIFY(std::filesystem::exists(record));

        // No source can be read: an error, the sources' rows emptied, the list on disk as it was.
        const std::string out = dir->Write("keep.jobs", "the user's list\r\n");
        form->virtualdubjobs->setText(Q(out));
        form->ListBox2->clear();
        // The one source is missing, so no job could be made. Writing an empty list here would
        // destroy the one the user has.
        form->ListBox2->addItems({Q(*dir / "missing.vcf")});
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors, QStringList({"No settings source could be read, so no job list was written. Name a "
                                                "VirtualDub settings file (.vcf) or a job list (.jobs) on the Settings "
                                                "page."}));
        QCOMPARE(form->ListBox2->item(0)->text(), QString());
        QCOMPARE(ReadAll(out), std::string("the user's list\r\n"));
    }

    void runTheBatchStartsTheProgramWithItsOptions() {
        Open();
        std::string record = *dir / "args.txt";
        // The script writes each argument followed by a bar, so "/r|/x|" means exactly two
        // arguments. The blank in its name shows that the path is not split when the program is
        // started.
        std::string script = dir->Write("fake vdub.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        // The shell creates the file before it writes to it, so its existence alone is not enough;
        // the size has to be above zero.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Q(record)) && QFile(Q(record)).size() > 0, 10000);
        QCOMPARE(QString::fromStdString(ReadAll(record)), QString("/r|/x|"));
        QVERIFY(scripted->errors.isEmpty());
        form->vdubPath->setText(Q(*dir / "no such program"));
        // The path is checked before the start, so the error comes at once and names it.
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QCOMPARE(scripted->errors,
                 QStringList({"VirtualDub was not found at \"" + Q(*dir / "no such program") + "\""}));
    }

    void settingsListTakesDropsAndDelete() {
        Open();
        QString v1 = File("one.vcf", "x"), v2 = File("two.vcf", "y");
        form->ListBox2->setCurrentRow(0);
        // One source at the start and three dropped make four rows; a repeated file is not
        // filtered out here.
        Drop(form->ListBox2->viewport(), {v1, v2, v1});
        QCOMPARE(form->ListBox2->count(), 4);
        QCOMPARE(form->ListBox2->item(3)->text(), v1);
        QCOMPARE(form->ListBox2->currentRow(), 0);
        form->ListBox2->setCurrentRow(1);
        QTest::keyClick(form->ListBox2, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(form->ListBox2->count(), 3);
        QCOMPARE(form->ListBox2->item(1)->text(), v2);
        // After a deletion no row is current, so a second press takes nothing. Holding the key
        // down cannot empty the list.
        QTest::keyClick(form->ListBox2, Qt::Key_Delete);  // no row was picked after the deletion
        QCOMPARE(form->ListBox2->count(), 3);

        // With dropping turned off the list takes nothing.
        form->FileDrop2->SetEnableDrop(false);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(v1)});
        // Events are built by hand, with the enter before the drop as in a real drag, since the
        // Drop helper insists on a target that accepts.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->ListBox2->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->ListBox2->viewport(), &drop);
        QCOMPARE(form->ListBox2->count(), 3);
    }

#ifndef _WIN32
    void aStoreThatIsNoFileIsLeftAloneAndSaidOnce() {
        const std::string pipe = dir->Fifo("user.reg");
        {
            AlarmGuard bounded(30);  // reading the pipe would hold the window before it shows
            // The path is the default one, but passed explicitly; the scripted dialogs are in use,
            // so the error can be read.
            Open(false, pipe);
        }
        QTRY_COMPARE(scripted->errors.size(), 1);
        QCOMPARE(scripted->errors.front(), "The settings file \"" + Q(pipe) +
                                               "\" could not be read (Not a regular file). It is left as it is, "
                                               "and the settings will not be saved.");
        QCOMPARE(form->virtualdubjobs->text(), QString("c:\\program files\\virtualdub\\virtualdub.jobs"));
        form->close();
        form.reset();
        // Runs the event loop for a moment, so that a second notice which was already on its way
        // would still be counted.
        QTest::qWait(20);
        QCOMPARE(everyError.size(), 1);
        // Shows that saving has neither removed the pipe nor put a regular file in its place.
        QVERIFY(std::filesystem::is_fifo(pipe));
    }
#endif

    void anotherWritersSettingsSurviveTheClose() {
        Open();
        RegFileStore other(*dir / "user.reg");
        // Written after the window has read its settings. A save that wrote out only what the
        // window knew would lose this key.
        other.SetString("Software\\Other", "kept", "yes");
        form->vdubPath->setText("/vd/VirtualDub.exe");
        form->close();
        // A new store object reads the file afresh, so the values come from the disk.
        RegFileStore after(*dir / "user.reg");
        QCOMPARE(QString::fromStdString(ReadString(after, "Software\\Other", "kept")), QString("yes"));
        QCOMPARE(QString::fromStdString(ReadString(after, "Software\\ostrevin\\Ostrevin", "vdubPath_Text")),
                 QString("/vd/VirtualDub.exe"));
    }

    void anUnreadableStoreIsKeptAsideAndSaidOnce() {
        dir->Write("user.reg", "not a registry export");
        Open();
        QTRY_COMPARE(scripted->errors.size(), 1);
        QVERIFY(scripted->errors.front().contains("It was kept as \"" + Q(*dir / "user.reg.unreadable") + "\""));
        // The old contents are moved aside whole, before a save could write over them.
        QCOMPARE(QString::fromStdString(ReadAll(*dir / "user.reg.unreadable")), QString("not a registry export"));
        form->close();
        Open();
        QTest::qWait(20);
        // This looks at the dialogs of the second window, which have recorded nothing: the
        // complaint is not repeated at the next start.
        QVERIFY(scripted->errors.isEmpty());
    }

    // A store that may not be written fails the save at close and again at destruction: the
    // user hears it once.
    void aReadOnlyStoreIsSaidOnce() {
        // Overrides just the saving, so the window starts normally and meets the error when it
        // closes.
        struct ReadOnly : RegFileStore {
            using RegFileStore::RegFileStore;
            void Transact(const std::function<void()>&) override {
                throw ReadOnlyStoreError("The settings file \"/x/user.reg\" is read-only; the settings were not saved");
            }
        };
        modelTester.reset();
        form.reset();
        auto d = std::make_unique<ScriptedDialogs>();
        scripted = d.get();
        d->everyError = &everyError;
        // The store object is passed in directly, so this test sets up the dialogs by itself in
        // the same way Open does.
        form = OpenWindow(std::make_shared<ReadOnly>(*dir / "user.reg"), std::move(d));
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->close();
        form.reset();
        // Two failed saves give one entry. The period at its end comes from the rule for error
        // texts, since the thrown message ends in a letter.
        QCOMPARE(everyError,
                 QStringList({"The settings file \"/x/user.reg\" is read-only; the settings were not saved."}));
    }

    void aSaveThatFailsAtCloseIsShownAndTriedAgainAtDestruction() {
        Open();
        std::filesystem::remove(*dir / "user.reg");
        // A folder under the store's name makes the final replacing fail on any system, without
        // touching access rights.
        std::filesystem::create_directories(*dir / "user.reg");  // nothing can replace a folder
        form->close();
        QVERIFY(!form->isVisible());
        const QString failed = "Failed to create key Software\\ostrevin\\Ostrevin.";
        QCOMPARE(everyError, QStringList({failed}));
        form.reset();
        // The first entry is from the close and the second from the destruction, so the save was
        // really tried again.
        QCOMPARE(everyError, QStringList({failed, failed}));
    }

    void wizFillsBothPathsFromTheStore() {
        dir->Write("user.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n"
                   "\"c:\\\\tools\\\\vd.exe\"=\"VirtualDub\"\r\n");
        Open();
        // The program is found through the entry whose data is "VirtualDub", and the entry's name
        // is its path. Both fields are filled from it, the second with .jobs in place of .exe.
        QTest::mouseClick(form->bWiz, Qt::LeftButton);
        QCOMPARE(form->vdubPath->text(), QString("c:\\tools\\vd.exe"));
        QCOMPARE(form->virtualdubjobs->text(), QString("c:\\tools\\vd.jobs"));
    }

    void settingsSurviveARestart() {
        Open();
        QString v1 = File("one.vcf", "x"), v2 = File("two.vcf", "y");
        form->ListBox2->clear();
        Drop(form->ListBox2->viewport(), {v1, v2});
        // The text goes in at the end of the default path. The blanks before it are kept in the
        // store and the one after it is trimmed.
        QTest::keyClicks(form->vdubPath, "  typed ");
        form->virtualdubjobs->selectAll();
        QTest::keyClicks(form->virtualdubjobs, "/out/virtualdub.jobs");
        form->setGeometry(20, 30, 740, 450);
        form->close();
        QVERIFY(scripted->errors.isEmpty());
        Open();
        QCOMPARE(form->ListBox2->count(), 2);
        QCOMPARE(form->ListBox2->item(0)->text(), v1);
        QCOMPARE(form->ListBox2->item(1)->text(), v2);
        QCOMPARE(form->vdubPath->text(), QString("c:\\program files\\virtualdub\\virtualdub.exe  typed"));
        QCOMPARE(form->virtualdubjobs->text(), QString("/out/virtualdub.jobs"));
        QCOMPARE(form->geometry(), QRect(20, 30, 740, 450));
        // Holds what the first close saved, since the file is read again nowhere below.
        std::string stored = ReadAll(*dir / "user.reg");
        // Right and bottom are stored instead of width and height: 20 + 740 = 760, 30 + 450 = 480.
        QVERIFY(stored.find("\"NormPos\"=\"20,30,760,480\"\r\n") != std::string::npos);
        QVERIFY(stored.find("\"ShowCmd\"=\"1\"\r\n") != std::string::npos);

        // Maximised at close, maximised at the next start.
        form->showMaximized();
        form->close();
        Open();
        // The maximised state is kept apart from the place: the stored value ShowCmd was 1 for the
        // normal window.
        QVERIFY(form->isMaximized());
        QVERIFY(stored.find("[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n\"FormVersion\"=\"0\"") !=
                std::string::npos);
    }

    // A stored place off the screen, or larger than it, gives the window its designed place.
    void aPlaceOffTheScreenIsNotTaken() {
        Open();
        const QRect designed = form->geometry();
        form->close();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The second place is 1000 wide and 500 high but wholly off the screen; the other two are
        // larger than a screen in at least one direction.
        for (const char* norm : {"-32768,-32768,32767,32767", "-5000,-5000,-4000,-4500", "0,0,20000,300"}) {
            std::filesystem::remove(*dir / "user.reg");
            dir->Write("user.reg",
                       "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
                       "\"NormPos\"=\"" +
                           std::string(norm) + "\"\r\n\"ShowCmd\"=\"1\"\r\n");
            Open();
            QCOMPARE(form->geometry(), designed);
            // Equal to the designed place is not enough by itself: the designed place must also
            // lie on this screen in full. A failure prints position and size.
            QVERIFY2(screen.contains(form->geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                       .arg(form->geometry().x())
                                                                       .arg(form->geometry().y())
                                                                       .arg(form->geometry().width())
                                                                       .arg(form->geometry().height())));
        }
    }
};

// Runs the slots in the order in which they are declared, with init and cleanup around each one
// and the two test case slots around the whole run.
QTEST_MAIN(WindowTest)
#include "window_tests.moc"
