// The main window's dialogs and keys: the real message boxes, file and folder dialogs and input
// query, answered with keys as a user would; Tab order, F2, Enter and the in-place editor.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <QtTest>
#include <cstdint>
#include <optional>
#include <string>

#include "common/platform.h"
#include "support/guards.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/watchfolders.h"
#include "ui/windowslook.h"
#include "window/window_fixture.h"

using namespace ost;
using ost::test::ReadAll;
using namespace ost::test;

namespace {

// Types a file name into the file dialog's name field and presses Enter, as a user would, until
// the dialog takes it: the field's completer may still be filling its list from the disk and take
// the first Enter for itself. It is given a while, not a number of tries: a busy machine makes
// each try slower.
void TypeIntoFileDialog(QWidget* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    QTest::keyClicks(name, path);
    const QDeadlineTimer patience(kPatience);
    while (dialog->isVisible() && !patience.hasExpired()) {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // A completion taken while typing on a busy machine is typed over.
        if (name->text() != path) name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // Pressed again after a moment if the completer kept it.
        if (QTest::qWaitFor([&] { return !dialog->isVisible(); }, 20)) break;
    }
    if (dialog->isVisible()) {
        const QString typed = name->text();
        qobject_cast<QDialog*>(dialog)->reject();  // never leave the test waiting on it
        QFAIL(qPrintable("the file dialog did not take " + typed));
    }
}

// A text as the store file spells it between quotes.
std::string EscapedForStore(const QString& text) {
    std::string out;
    for (char c : S(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The inputs a job list names.
QStringList FileLinesOf(const std::string& list) {
    QStringList lines;
    for (const QString& line : Q(ReadAll(list)).split("\r\n"))
        if (line.startsWith("// $input ")) lines << line;
    return lines;
}

QStringList ButtonTexts(QWidget* w) {
    QStringList texts;
    for (auto* b : w->findChildren<QAbstractButton*>()) texts << b->text();
    return texts;
}

}  // namespace

namespace {

// `name` in `folder`, as this system writes paths.
std::string In(const std::string& folder, std::string name) {
    for (char& c : name)
        if (c == '/') c = ost::sys::kPathSeparator;
    return folder + ost::sys::kPathSeparator + name;
}

}  // namespace

class WindowDialogTest : public WindowTest {
    Q_OBJECT

    // A click on the selected first row opens its in-place editor, as for a user.
    QLineEdit* EditFirstRow() {
        const QRect cell = form->ListView1->visualRect(form->ListView1->model()->index(0, 0));
        QTest::mouseClick(form->ListView1->viewport(), Qt::LeftButton, {}, cell.center());
        const auto editor = [this] { return form->ListView1->viewport()->findChild<QLineEdit*>(); };
        return QTest::qWaitFor([&] { return editor() != nullptr; }, kPatience) ? editor() : nullptr;
    }

private slots:
    // Tab goes as the screen reads, on every page: the panel from top to bottom, then the page's
    // tabs and its controls from top to bottom, left to right. Enter presses a focused button.
    void theKeyboardFollowsTheScreen() {
        Open();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get(), kPatience));
        QWidget* tabs = form->PageControl1->tabBar();
        const QList<QWidget*> panel = {form->bAbout,    form->bClear, form->bRetry,       form->bRemove,
                                       form->editCodec, form->bsort,  form->MakeJobsFile, form->runTheBatch};
        const std::pair<QWidget*, QList<QWidget*>> pages[] = {
            {form->tsVideo, {tabs, form->bAddFiles, form->bAddFolder, form->ListView1}},
            {form->tsLog, {tabs, form->Memo1}},
            {form->tsSettings,
             {tabs, form->bWiz, form->ListBox2, form->bAddSources, form->virtualdubjobs, form->vdubPath,
              form->editInstances, form->sharedJobs, form->pathMap, form->outputFolder, form->bOutputFolder,
              form->keepLastOnly, form->skipDone, form->whenDone, form->WatchFolders1->lvWatchFolders,
              form->WatchFolders1->bAddWatchFolder, form->WatchFolders1->bRemoveWatchFolder}},
        };
        for (const auto& [page, controls] : pages) {
            form->PageControl1->setCurrentWidget(page);
            const QList<QWidget*> order = panel + controls + QList<QWidget*>{form->bAbout};
            order.front()->setFocus();
            for (int i = 0; i + 1 < order.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QVERIFY2(QApplication::focusWidget() == order[i + 1],
                         qPrintable(page->objectName() + ": " + QString::number(i + 1) + " is " +
                                    QApplication::focusWidget()->objectName()));
            }
            // Shift+Tab goes the same way back.
            for (int i = order.size() - 1; i > 0; --i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                QVERIFY2(QApplication::focusWidget() == order[i - 1],
                         qPrintable(page->objectName() + ": back to " + QString::number(i - 1) + " is " +
                                    QApplication::focusWidget()->objectName()));
            }
        }
        // An empty list with the focus shows it too.
        form->PageControl1->setCurrentWidget(form->tsVideo);
        form->ListView1->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(form->ListView1->viewport()->findChild<QWidget*>("focusMark")->isVisible(), kPatience);
        form->bAbout->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(!form->ListView1->viewport()->findChild<QWidget*>("focusMark")->isVisible(),
                                 kPatience);
        QTest::keyClick(form->bAbout, Qt::Key_Return);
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
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get(), kPatience));
        const QString a = File("typed name.avi", Avi("divx"));
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QString("Add video files"));
                QCOMPARE(dialog->directory(), QDir(Q(dir->path())));  // either separator
                TypeIntoFileDialog(dialog, "typed name.avi");
            });
            QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        }
        QVERIFY(WaitIdle(*form));
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx"}));

        const std::string folder = dir->Mkdir("folder");
        dir->Mkdir("folder/sub");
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
                QTest::keyClicks(mask, "*.avi;*.mkv");
                deep->setFocus();
                QTest::keyClick(deep, Qt::Key_Space);
                QTest::keyClick(w, Qt::Key_Return);
            });
            QTest::mouseClick(form->bAddFolder, Qt::LeftButton);
        }
        QVERIFY(WaitIdle(*form));
        QStringList names;
        for (const QString& row : Rows()) names << row.section('|', 0, 0);
        QCOMPARE(names, QStringList({a, Q(In(folder, "clip 9.AVI")), Q(In(folder, "clip 10.avi")),
                                     Q(In(folder, "sub/deep.mkv"))}));

        const QString source = Q(dir->Write("folder/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n"));
        form->PageControl1->setCurrentWidget(form->tsSettings);
        {
            ModalAnswer answer([&](QWidget* w) { TypeIntoFileDialog(w, "pass.vcf"); });
            QTest::mouseClick(form->bAddSources, Qt::LeftButton);
        }
        QCOMPARE(form->ListBox2->item(form->ListBox2->count() - 1)->text(), source);

        // The output folder, as the system writes it.
        const std::string out = dir->Mkdir("out");
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QString("Output folder"));
                QCOMPARE(dialog->directory(), QDir(Q(folder)));  // the folder used last
                TypeIntoFileDialog(dialog, Q(out));
            });
            QTest::mouseClick(form->bOutputFolder, Qt::LeftButton);
        }
        QCOMPARE(form->outputFolder->text(), Q(out));

        form->close();
        const std::string stored = ReadAll(*dir / "user.reg");
        QVERIFY(stored.find("\"VideoMask_Text\"=\"*.avi;*.mkv\"") != std::string::npos);
        QVERIFY(stored.find("\"LastFolder_Text\"=\"" + EscapedForStore(Q(out)) + "\"") != std::string::npos);
    }

    // A disk too small for the batch: Make asks, naming the volume, the need and the room, with
    // No as the default; No writes nothing, Yes writes the list all the same.
    void aShortDiskIsAskedAbout() {
        Open(true);
        const QString a = File("a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        form->ListBox2->clear();
        const QString source = File("in.jobs", "VirtualDub.Open(x)\nline\nVirtualDub.SaveAVI(y)\nend\n");
        form->ListBox2->addItem(source);
        const std::string list = *dir / "made.jobs";
        form->virtualdubjobs->setText(Q(list));
        // What reading the source did is said once, whatever the answer.
        const QString read = "process Jobs File (" + source + ") -------------------\n... done";
        sys::SetFreeSpaceForTests([](const std::string&) { return std::optional<std::uint64_t>(100); });
        struct Unseam {
            ~Unseam() { sys::SetFreeSpaceForTests({}); }
        } unseam;
        QString text, title, defaultButton, escapeButton;
        QStringList buttons;
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY(box);
                title = box->windowTitle(), text = box->text(), buttons = ButtonTexts(box);
                defaultButton = box->defaultButton()->text();
                escapeButton = box->escapeButton()->text();
                QTest::keyClick(box, Qt::Key_Return);
            });
            QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
            QVERIFY(WaitIdle(*form));
        }
        QCOMPARE(text, "The volume " + Q(sys::VolumeOf(dir->path()).root) +
                           " needs 2.0 KB for this batch but has 100 bytes free.\n\nMake the job list all the same?");
        QCOMPARE(title, QString("Warning"));
        QCOMPARE(buttons, QStringList({"&Yes", "&No"}));
        QCOMPARE(defaultButton, QString("&No"));
        QCOMPARE(escapeButton, QString("&No"));
        QVERIFY(!QFile::exists(Q(list)));
        QTRY_COMPARE_WITH_TIMEOUT(form->Memo1->toPlainText(), read, kPatience);
        {
            ModalAnswer answer([](QWidget* w) { QTest::keyClick(w, Qt::Key_Y, Qt::AltModifier); });
            QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
            QVERIFY(WaitIdle(*form));
        }
        QCOMPARE(FileLinesOf(list), QStringList({"// $input \"" + a + "\""}));
        QTRY_COMPARE_WITH_TIMEOUT(form->Memo1->toPlainText(), read, kPatience);
    }

    void droppingAFolderShowsTheRealErrorBox() {
        Open(true);
        QString a = File("a.avi", Avi("divx")), folder = Q(dir->Mkdir("folder.avi"));
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        {
            ModalAnswer answer([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY(box);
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
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx", folder + "||"}));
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
                title = box->windowTitle(), text = box->text(), icon = box->icon(), buttons = ButtonTexts(box);
                defaultButton = box->defaultButton()->text();
                escapeButton = box->escapeButton()->text();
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
            ModalAnswer answer([](QWidget* w) { QTest::keyClick(w, Qt::Key_Y, Qt::AltModifier); });
            QTest::mouseClick(form->bClear, Qt::LeftButton);
        }
        QCOMPARE(Rows().size(), 0);
        QCOMPARE(form->filecount->text(), QString("Files to process: 2"));  // kept until the next refresh
        QVERIFY(QFile::exists(a));
    }

    void aboutShowsTheRealPlainMessage() {
        Open(true);
        QString text, title;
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
        QCOMPARE(text.split("\r\n").size(), 3);
        QVERIFY(text.startsWith("Ostrevin\r\nby "));
        QVERIFY(text.contains("\r\nHome page: https://"));
    }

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
        scripted->queryAnswers = {{true, "taken.mpg"}, {true, "new.mpg"}};
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        QCOMPARE(scripted->asked, QStringList({"Cambia nome al file|Nuovo nome|clip.part1",
                                               "Cambia nome al file|Il file esiste! Nuovo nome|taken.mpg"}));
        QString renamed = Q(folder + sys::kPathSeparator + "new.avi");
        QVERIFY(QFile::exists(renamed));
        QVERIFY(!QFile::exists(clip));
        QCOMPARE(Rows(), QStringList({renamed + "|2,048|vidsdivx"}));

        // OK on the offered name is the file's own path: it exists, so the prompt comes back.
        scripted->asked.clear();
        scripted->queryAnswers = {{true, "new"}, {false, ""}};
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        QCOMPARE(scripted->asked, QStringList({"Cambia nome al file|Nuovo nome|new",
                                               "Cambia nome al file|Il file esiste! Nuovo nome|new"}));
        QCOMPARE(Rows(), QStringList({renamed + "|2,048|vidsdivx"}));
        // An empty name leaves only the extension.
        scripted->queryAnswers = {{true, ""}};
        QTest::keyClick(form->ListView1, Qt::Key_F2);
        QCOMPARE(Rows().front().section('|', 0, 0), Q(In(folder, ".avi")));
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
        QCOMPARE(maxLength, 255);
        QCOMPARE(buttons, QStringList({"OK", "Cancel"}));
        QVERIFY(QFile::exists(Q(*dir / "renamed.avi")));
    }

    // One face and size in every control of the window and in its dialogs.
    void oneFaceEverywhere() {
        Open(true);
        const QFontInfo face(form->font());
        QCOMPARE(face.pixelSize(), 11);
        auto check = [&](QWidget* top) {
            for (QWidget* w : top->findChildren<QWidget*>()) {
                const QFontInfo info(w->font());
                QVERIFY2(info.family() == face.family() && info.pixelSize() == 11 && info.style() == face.style(),
                         qPrintable(w->objectName() + " " + w->metaObject()->className() + ": " + info.family() + " " +
                                    QString::number(info.pixelSize())));
            }
        };
        check(form.get());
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

    // Windows 10's style stays light when Windows is dark: Fusion draws then, with the system's
    // dark palette, and the style comes back when Windows is light again. Windows 11's style and
    // one asked for are kept in both.
    void theStyleFollowsWindowsColours() {
        struct Case {
            QString start;
            bool dark;
            QString style;
        };
        const Case cases[] = {
            {"windowsvista", false, "windowsvista"},
            {"windowsvista", true, "Fusion"},
            {"WindowsVista", true, "Fusion"},
            {"windows11", false, "windows11"},
            {"windows11", true, "windows11"},
            {"Fusion", false, "Fusion"},
            {"Windows", true, "Windows"},
        };
        QStringList wrong;
        for (const Case& c : cases)
            if (ost::StyleForColours(c.start, c.dark) != c.style)
                wrong << c.start + (c.dark ? " dark: " : " light: ") + ost::StyleForColours(c.start, c.dark);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

    void openByDoubleClickAndEnter() {
        Open();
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
        QCOMPARE(urls.opened, QList<QUrl>({QUrl::fromLocalFile(a), QUrl::fromLocalFile(a)}));
        QVERIFY(scripted->errors.isEmpty());
    }

    // No program to open the file with: the box says so and names it.
    void openingWithoutAProgramSaysSo() {
        Open();
        QString a = File("a b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        Select(0);
        QDesktopServices::unsetUrlHandler("file");
        {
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
        QLineEdit* editor = EditFirstRow();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClick(editor, Qt::Key_Delete);  // takes the editor's first character only
        QVERIFY(QFile::exists(a));
        QCOMPARE(Rows().size(), 1);
        const QString typed = editor->text();
        QCOMPARE(typed, a.mid(1, a.size() - 2));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(Rows().front().section('|', 0, 0), typed, kPatience);
        QCOMPARE(urls.opened.size(), 0);  // Enter ended the edit, it opened nothing
        QCOMPARE(form->Memo1->toPlainText(), a + " / " + typed);
        QCOMPARE(Rows().front().section('|', 1), QString("2,048|vidsdivx"));
        QVERIFY(QFile::exists(a));
    }

    // A rename typed while a drop starts work on the list lands before the work reads the rows,
    // never while it reads them.
    void anEditOpenWhenWorkBeginsLandsFirst() {
        Open();
        QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("xvid"));
        Drop(form->ListView1->viewport(), {a});
        Select(0);
        QLineEdit* editor = EditFirstRow();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, "2");
        DropWithoutWaiting({b});  // a drop takes no focus: the editor would stay open
        QVERIFY(!form->ListView1->IsEditing());
        Idle();
        QCOMPARE(Rows().size(), 2);
        QCOMPARE(Rows().front().section('|', 0, 0), a + "2");
        QCOMPARE(form->Memo1->toPlainText(), a + " / " + a + "2");
    }
};

QTEST_MAIN(WindowDialogTest)
#include "window_dialog_tests.moc"
