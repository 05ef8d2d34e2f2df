// What the main window keeps and where it stands: its designed layout, the settings sources, the
// store it keeps its settings in and what happens when that store cannot be read or written, and
// the window's place on the screen.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "common/errors.h"
#include "common/platform.h"
#include "settings/regfile.h"
#include "support/guards.h"
#include "support/tempdir.h"
#include "ui/filedrop.h"
#include "window/window_fixture.h"

using namespace ost;
using ost::test::ReadAll;
using namespace ost::test;

namespace {

// A text as the store file spells it between quotes.
std::string Escaped(const std::string& text) {
    // Puts a backslash before each backslash and each double quote and leaves the rest as it is,
    // so C:\a "b" comes out as C:\\a \"b\". An empty text stays empty.
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Opens real windows on a settings file, user.reg in the test's folder, and checks what they show,
// store and complain about. A test that calls Open a second time starts a new window on what the
// first one saved at its close, which is how a restart is played. Errors are read in two places:
// scripted->errors belongs to the window now open, while everyError goes on collecting through a
// window's close and destruction, so checks made after form.reset() must use everyError.
class WindowSettingsTest : public WindowTest {
    Q_OBJECT

private slots:
    void layoutAtStart() {
        Open();
        QCOMPARE(form->windowTitle(), QString("Ostrevin"));
        QCOMPARE(form->objectName(), QString("Form1"));
        // The path map's example is a folder as this system writes it.
#ifdef _WIN32
        QCOMPARE(form->pathMap->placeholderText(), QString("D:\\video = \\\\nas\\video"));
#else
        QCOMPARE(form->pathMap->placeholderText(), QString("/srv/video = \\\\nas\\video"));
#endif
        const std::pair<const char*, const char*> captions[] = {
            {"bAbout", "About"},
            {"bClear", "Clear list"},
            {"bRemove", "Remove files with codec:                  "},
            {"bsort", "Sort and remove duplicates"},
            {"MakeJobsFile", "Make virtualdub.jobs"},
            {"runTheBatch", "Run the batch"},
            {"bWiz", "wiz"},
            {"bOutputFolder", "Browse..."},
        };
        // The children are looked up by object name, so renaming one breaks the lookup. QVERIFY2
        // ends the test with the missing name before the null pointer could be used.
        for (auto [name, caption] : captions) {
            auto* b = form->findChild<QPushButton*>(name);
            QVERIFY2(b, name);
            QCOMPARE(b->text(), QString(caption));
        }
        // The words take 24 characters and the blanks after them 18. Those blanks belong to the
        // caption and must not be trimmed.
        QCOMPARE(form->bRemove->text().size(), 42);
        QCOMPARE(form->findChild<QLineEdit*>("editCodec")->text(), QString("vidsdivx"));
        QCOMPARE(form->findChild<QLabel*>("filecount")->text(), QString("Files to process: "));
        QCOMPARE(form->findChild<QLabel*>("bytescount")->text(), QString("Bytes to process"));
        QCOMPARE(form->findChild<QLabel*>("Label3")->text(), QString("Drop video files here:"));
        // The line breaks inside this caption are carriage return and line feed, and the
        // comparison is exact, so plain line feeds would fail.
        QCOMPARE(form->findChild<QLabel*>("Label4")->text(),
                 QString("I can read settings either from a vcf or directly from a jobs list.\r\n"
                         "In case of a jobs list, all filters used will be queued.\r\n"
                         "In case of vcf files, multiple files can be selected for multiple pass."));
        QCOMPARE(form->findChild<QLabel*>("Label1")->text(),
                 QString("VCF files / job list (INPUT : this is used to read settings from)"));
        QCOMPARE(form->findChild<QLabel*>("Label6")->text(), QString("Virtualdub jobs file (OUTPUT)"));
        QCOMPARE(form->findChild<QLabel*>("Label5")->text(), QString("Virtualdub path"));
        QCOMPARE(form->findChild<QLabel*>("Label10")->text(), QString("Output folder (optional)"));
        QCOMPARE(form->findChild<QLineEdit*>("outputFolder")->text(), QString());
        // Check boxes: caption, and whether checked at first.
        const std::tuple<const char*, const char*, bool> boxes[] = {{"keepLastOnly", "Keep only the result", false},
                                                                    {"skipDone", "Skip what is done", true}};
        for (auto [name, caption, checked] : boxes) {
            auto* box = form->findChild<QCheckBox*>(name);
            QVERIFY2(box, name);
            QCOMPARE(box->text(), QString(caption));
            QCOMPARE(box->isChecked(), checked);
        }
        auto* list = form->findChild<QListWidget*>("ListBox2");
        QCOMPARE(list->count(), 1);
        // The first paths are Windows paths on whatever system the test runs, unlike the path
        // map's example above.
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
        // From left to right: 4 before the words, the words, a gap of 6, the edit's 54, and 3
        // after it. Words 118 wide give 4 + 118 + 6 + 54 + 3 = 185, the least width; words 130
        // wide give 197. The width depends on the font, so it is measured here and not written as
        // a number.
        const int width = std::max(185, 4 + words + 6 + 54 + 3);
        QCOMPARE(form->bAbout->geometry(), QRect(8, 40, width, 33));
        // The 57 is the edit's 54 and the 3 after it. With a width of 185 the edit starts at 136
        // and ends 3 short of the button's right end.
        QCOMPARE(form->editCodec->geometry(), QRect(8 + width - 57, 182, 54, 21));
        QVERIFY(form->editCodec->x() >= form->bRemove->x() + 4 + words);
        QCOMPARE(form->runTheBatch->geometry(), QRect(8, 354, width, 33));
        QCOMPARE(form->Panel1->width(), width + 12);
        QCOMPARE(form->ListBox2->geometry(), QRect(16, 96, 457, 97));
        // The row height is fixed at 13, so a style or font that sets its own row height shows up
        // here.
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

    // At the window's smallest the Settings page scrolls sideways only, and every field on it is
    // whole, with long texts in its boxes.
    void theSettingsPageIsWholeAtTheMinimumSize() {
        Open();
        // A page that is not the current one is hidden and its layout is not brought up to date,
        // so the page has to be shown before anything on it is measured.
        form->PageControl1->setCurrentWidget(form->tsSettings);
        // 220 characters, far more than the box can show: the text must not push the box or its
        // neighbours wider.
        form->outputFolder->setText(QString("/srv/video/").repeated(20));
        form->resize(form->minimumSize());
        // A resize may be carried out later by the window system, so the size is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(form->size(), form->minimumSize(), kPatience);
        auto* scroll = form->findChild<QScrollArea*>("settingsScroll");
        auto* content = form->findChild<QWidget*>("settingsContent");
        // maximumViewportSize() is the room there would be without scroll bars. A viewport lower
        // than that by just the height of the horizontal bar means that this bar is showing and
        // the layout has settled; measuring earlier could catch the page halfway.
        QTRY_COMPARE_WITH_TIMEOUT(
            scroll->viewport()->height(),
            scroll->maximumViewportSize().height() - scroll->horizontalScrollBar()->sizeHint().height(), kPatience);
        // Content no higher than the viewport leaves nothing to scroll up or down.
        QVERIFY2(content->height() <= scroll->viewport()->height(),
                 qPrintable(QString("%1 > %2").arg(content->height()).arg(scroll->viewport()->height())));
        // A widget's geometry is given in its parent's coordinates, so the comparison with the
        // content's own rectangle holds for direct children and not for widgets nested deeper.
        for (QWidget* field : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(content->rect().contains(field->geometry()), qPrintable(field->objectName()));
        // Side by side, none over another.
        const QList<QWidget*> right = {form->Label10, form->outputFolder, form->bOutputFolder, form->keepLastOnly,
                                       form->skipDone};
        // The inner loop starts after i, so the five fields make ten pairs and none is compared
        // with itself. Fields that merely touch do not count as intersecting.
        for (int i = 0; i < right.size(); ++i)
            for (int j = i + 1; j < right.size(); ++j)
                QVERIFY2(!right[i]->geometry().intersects(right[j]->geometry()),
                         qPrintable(right[i]->objectName() + " and " + right[j]->objectName()));
        QVERIFY(!form->pathMap->geometry().intersects(form->Label10->geometry()));
    }

    void settingsListTakesDropsAndDelete() {
        Open();
        QString v1 = File("one.vcf", "x"), v2 = File("two.vcf", "y");
        form->ListBox2->setCurrentRow(0);
        // The list keeps its first row and takes the three files in order, the repeated one too: 1
        // + 3 = 4 rows, with v1 at rows 1 and 3. The drop leaves the current row where it was.
        Drop(form->ListBox2->viewport(), {v1, v2, v1});
        QCOMPARE(form->ListBox2->count(), 4);
        QCOMPARE(form->ListBox2->item(3)->text(), v1);
        QCOMPARE(form->ListBox2->currentRow(), 0);
        form->ListBox2->setCurrentRow(1);
        // Deleting row 1 leaves the designed entry, v2 and v1, so v2 moves up to row 1. Shift held
        // down does not stop the key from working.
        QTest::keyClick(form->ListBox2, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(form->ListBox2->count(), 3);
        QCOMPARE(form->ListBox2->item(1)->text(), v2);
        QTest::keyClick(form->ListBox2, Qt::Key_Delete);  // no row was picked after the deletion
        QCOMPARE(form->ListBox2->count(), 3);

        // With dropping turned off the list takes nothing.
        form->FileDrop2->SetEnableDrop(false);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(v1)});
        // The events go to the viewport, where an item view receives its drags, and the enter
        // comes before the drop as in a real drag. With both sent, the unchanged count shows that
        // the drop was turned away and not that it never arrived.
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
            // Opening a pipe for reading blocks until somebody writes to it, and no timeout inside
            // the event loop could end that. kPatience is in milliseconds and the alarm in
            // seconds, hence the division. The block ends the guard as soon as the window is open.
            AlarmGuard bounded(2 * kPatience / 1000);  // reading the pipe would hold the window before it shows
            Open(false, pipe);
        }
        QTRY_COMPARE_WITH_TIMEOUT(scripted->errors.size(), 1, kPatience);
        QCOMPARE(scripted->errors.front(), "The settings file \"" + Q(pipe) +
                                               "\" could not be read (Not a regular file). It is left as it is, "
                                               "and the settings will not be saved.");
        QCOMPARE(form->virtualdubjobs->text(), QString("c:\\program files\\virtualdub\\virtualdub.jobs"));
        // Closing and destroying are both moments at which settings are saved. Neither may add a
        // second notice or put a regular file in the pipe's place.
        form->close();
        form.reset();
        // A notice still on its way would come as a queued call.
        QCoreApplication::processEvents();
        QCOMPARE(everyError.size(), 1);
        QVERIFY(std::filesystem::is_fifo(pipe));
    }
#endif

    // What killed writes left beside the store and the stored list goes once the window is up,
    // and nothing else there.
    void leftoversOfKilledWritesGoAtStart() {
        // The stored path names VirtualDub.jobs, but the leftover put beside it is one of
        // other.jobs. The cleaning therefore has to go by the stored list's folder and the form of
        // the temporary name, not by the list's own name. mine.txt stands for the user's files,
        // which must stay.
        const std::string lists = dir->Mkdir("lists");
        dir->Write("user.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\ostrevin\\"
                   "Ostrevin]\r\n\"virtualdubjobs_Text\"=\"" +
                       Escaped(lists + "/VirtualDub.jobs") + "\"\r\n");
        // TemporaryName takes a whole path but gives back a bare file name, so the folder is put
        // in front again wherever the file is looked for.
        const std::string besideStore = sys::TemporaryName(*dir / "user.reg");
        const std::string besideList = sys::TemporaryName(lists + "/other.jobs", 2);
        dir->Write(besideStore, "half a store");
        dir->Write("lists/" + besideList, "half a li");
        dir->Write("lists/mine.txt", "x");
        Open();
        QTRY_VERIFY_WITH_TIMEOUT(
            !std::filesystem::exists(*dir / besideStore) && !std::filesystem::exists(lists + "/" + besideList),
            kPatience);
        QCOMPARE(NamesIn(lists), std::vector<std::string>{"mine.txt"});
    }

    void anotherWritersSettingsSurviveTheClose() {
        Open();
        // This second store writes to the file while the window is open. If the window saved the
        // whole file as it had read it at the start, this value would be lost at the close.
        RegFileStore other(*dir / "user.reg");
        other.SetString("Software\\Other", "kept", "yes");
        form->vdubPath->setText("/vd/VirtualDub.exe");
        form->close();
        // A new store object reads the file as the close left it, so neither value can come from
        // what the earlier object still holds.
        RegFileStore after(*dir / "user.reg");
        QCOMPARE(QString::fromStdString(ReadString(after, "Software\\Other", "kept")), QString("yes"));
        QCOMPARE(QString::fromStdString(ReadString(after, "Software\\ostrevin\\Ostrevin", "vdubPath_Text")),
                 QString("/vd/VirtualDub.exe"));
    }

    void anUnreadableStoreIsKeptAsideAndSaidOnce() {
        dir->Write("user.reg", "not a registry export");
        Open();
        QTRY_COMPARE_WITH_TIMEOUT(scripted->errors.size(), 1, kPatience);
        QVERIFY(scripted->errors.front().contains("It was kept as \"" + Q(*dir / "user.reg.unreadable") + "\""));
        QCOMPARE(QString::fromStdString(ReadAll(*dir / "user.reg.unreadable")), QString("not a registry export"));
        // The close saves the settings in a readable file, which is why the next start has nothing
        // to report.
        form->close();
        Open();
        // The notice comes as a queued call once the window is shown.
        QCoreApplication::processEvents();
        QVERIFY(scripted->errors.isEmpty());
    }

    // A store that may not be written fails the save at close and again at destruction: the
    // user hears it once.
    void aReadOnlyStoreIsSaidOnce() {
        struct ReadOnly : RegFileStore {
            using RegFileStore::RegFileStore;
            // Throws without running the work it is handed, so a save made through this store
            // fails however often it is tried.
            void Transact(const std::function<void()>&) override {
                throw ReadOnlyStoreError("The settings file \"/x/user.reg\" is read-only; the settings were not saved");
            }
        };
        // The window needs a store of its own kind here, so it is made by hand and not with
        // Open(). What the fixture still holds is let go first, the tester before the window.
        modelTester.reset();
        form.reset();
        auto d = std::make_unique<ScriptedDialogs>();
        // The plain pointer is taken before the dialogs are moved into the window, which owns them
        // from then on. It must not be used after form.reset(); everyError belongs to the test and
        // outlives the window.
        scripted = d.get();
        d->everyError = &everyError;
        form = OpenWindow(std::make_shared<ReadOnly>(*dir / "user.reg"), std::move(d));
        QVERIFY(QTest::qWaitForWindowExposed(form.get(), kPatience));
        form->close();
        form.reset();
        // The full stop is added by the notice: the exception's text ends without one.
        QCOMPARE(everyError,
                 QStringList({"The settings file \"/x/user.reg\" is read-only; the settings were not saved."}));
    }

    void aSaveThatFailsAtCloseIsShownAndTriedAgainAtDestruction() {
        Open();
        // The file is swapped for a folder after the window has opened, so the start is normal and
        // the saves are what fails.
        std::filesystem::remove(*dir / "user.reg");
        std::filesystem::create_directories(*dir / "user.reg");  // nothing can replace a folder
        form->close();
        // A failed save does not keep the window open.
        QVERIFY(!form->isVisible());
        const QString failed = "Failed to create key Software\\ostrevin\\Ostrevin.";
        QCOMPARE(everyError, QStringList({failed}));
        form.reset();
        // Unlike the read-only store, this failure is reported at both attempts, because the
        // second one might have succeeded.
        QCOMPARE(everyError, QStringList({failed, failed}));
    }

    void wizFillsBothPathsFromTheStore() {
        // The program's path is the name of the value, and "VirtualDub" is its data. In the file
        // the value's name has doubled backslashes while the key's line has single ones. The jobs
        // file gets the same path with .exe changed to .jobs.
        dir->Write("user.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n"
                   "\"c:\\\\tools\\\\vd.exe\"=\"VirtualDub\"\r\n");
        Open();
        QTest::mouseClick(form->bWiz, Qt::LeftButton);
        QCOMPARE(form->vdubPath->text(), QString("c:\\tools\\vd.exe"));
        QCOMPARE(form->virtualdubjobs->text(), QString("c:\\tools\\vd.jobs"));
    }

    void settingsSurviveARestart() {
        Open();
        QString v1 = File("one.vcf", "x"), v2 = File("two.vcf", "y");
        // The designed entry goes first, so the two files are the whole list after the restart.
        form->ListBox2->clear();
        Drop(form->ListBox2->viewport(), {v1, v2});
        // The typing goes on at the end of the designed path. The last blank is lost over the
        // restart and the two inner ones are kept, as the comparison below expects.
        QTest::keyClicks(form->vdubPath, "  typed ");
        form->virtualdubjobs->selectAll();
        QTest::keyClicks(form->virtualdubjobs, "/out/virtualdub.jobs");
        form->setGeometry(20, 30, 740, 620);
        // Each check box the other way from how it starts.
        form->outputFolder->setText(Q(*dir / "out"));
        form->keepLastOnly->setChecked(true);
        form->skipDone->setChecked(false);
        form->whenDone->setCurrentIndex(2);
        form->doneCommand->setText("mail -s 'batch' me");
        form->close();
        QVERIFY(scripted->errors.isEmpty());
        Open();
        QCOMPARE(form->ListBox2->count(), 2);
        QCOMPARE(form->ListBox2->item(0)->text(), v1);
        QCOMPARE(form->ListBox2->item(1)->text(), v2);
        QCOMPARE(form->vdubPath->text(), QString("c:\\program files\\virtualdub\\virtualdub.exe  typed"));
        QCOMPARE(form->virtualdubjobs->text(), QString("/out/virtualdub.jobs"));
        QCOMPARE(form->geometry(), QRect(20, 30, 740, 620));
        QCOMPARE(form->outputFolder->text(), Q(*dir / "out"));
        QVERIFY(form->keepLastOnly->isChecked() && !form->skipDone->isChecked());
        QCOMPARE(form->whenDone->currentText(), QString("Run a command"));
        QCOMPARE(form->doneCommand->text(), QString("mail -s 'batch' me"));
        QVERIFY(form->doneCommand->isEnabled());
        std::string stored = ReadAll(*dir / "user.reg");
        // Under the names the command line reads.
        for (const std::string& value : std::initializer_list<std::string>{
                 "\"KeepLastOnly_Checked\"=\"1\"\r\n", "\"SkipDone_Checked\"=\"0\"\r\n",
                 "\"WhenDone_ItemIndex\"=\"2\"\r\n", "\"OutputFolder_Text\"=\"" + Escaped(*dir / "out") + "\"\r\n"})
            QVERIFY2(stored.find(value) != std::string::npos, value.c_str());
        // The place is stored as left, top, right and bottom, not as a size: 20 + 740 = 760 and 30
        // + 620 = 650.
        QVERIFY(stored.find("\"NormPos\"=\"20,30,760,650\"\r\n") != std::string::npos);
        QVERIFY(stored.find("\"ShowCmd\"=\"1\"\r\n") != std::string::npos);

        // Maximised at close, maximised at the next start.
        form->showMaximized();
        form->close();
        Open();
        QVERIFY(form->isMaximized());
        // The text checked here was read before the window was maximised. FormVersion must be the
        // first value straight under the key's line.
        QVERIFY(stored.find("[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n\"FormVersion\"=\"0\"") !=
                std::string::npos);
    }

    // A stored place off the screen, or larger than it, gives the window its designed place.
    void aPlaceOffTheScreenIsNotTaken() {
        Open();
        const QRect designed = form->geometry();
        form->close();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The first place covers the screen but is 65535 wide and high. The second is 1000 by 500,
        // a size that could fit, but lies wholly off to the upper left. The third starts in the
        // screen's corner and is 20000 wide. A check of the corner alone, or of the size alone,
        // would let one of them through.
        for (const char* norm : {"-32768,-32768,32767,32767", "-5000,-5000,-4000,-4500", "0,0,20000,300"}) {
            std::filesystem::remove(*dir / "user.reg");
            dir->Write("user.reg",
                       "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\ostrevin\\Ostrevin]\r\n"
                       "\"NormPos\"=\"" +
                           std::string(norm) + "\"\r\n\"ShowCmd\"=\"1\"\r\n");
            // ShowCmd is 1, as a window that is not maximised stores it, so the stored place is
            // what decides here.
            Open();
            QCOMPARE(form->geometry(), designed);
            QVERIFY2(screen.contains(form->geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                       .arg(form->geometry().x())
                                                                       .arg(form->geometry().y())
                                                                       .arg(form->geometry().width())
                                                                       .arg(form->geometry().height())));
        }
    }
};

// Makes the application object and runs the private slots as tests. The class is defined in this
// source file, so its generated code has to be included below.
QTEST_MAIN(WindowSettingsTest)
#include "window_settings_tests.moc"
