// The video list of the main window: drops, totals, removal and sorting, long work in the
// background and its Stop, deleting and opening files.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "support/guards.h"
#include "support/tempdir.h"
#include "ui/listrunner.h"
#include "ui/qtlocale.h"
#include "ui/videomodel.h"
#include "window/window_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace ost;
using ost::test::ReadAll;
using namespace ost::test;

namespace {

// Whether the system's trash takes a file: Wine's never does (its shell's file operations are
// there in name only).
bool TrashTakesFiles() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
    return true;
#endif
}

// What Delete asks where no trash takes the file.
QString ForGood(const QString& path) {
    return "\"" + path + "\" cannot go to the trash, from where it could be taken back. Delete it for good?";
}

}  // namespace

class WindowListTest : public WindowTest {
    Q_OBJECT

private slots:
    void dropsAppendInOrderAndRefreshTheTotals() {
        Open();
        QString a = File("a.avi", Avi("divx", 2000)), b = File("b.avi", Avi("xvid", 3000)),
                c = File("c.avi", Avi("mjpg", 1234567));
        Drop(form->ListView1->viewport(), {a});
        Drop(form->ListView1->viewport(), {c, b, a});
        QCOMPARE(Rows(), QStringList({a + "|2,000|vidsdivx", c + "|1,234,567|vidsmjpg", b + "|3,000|vidsxvid",
                                      a + "|2,000|vidsdivx"}));
        QCOMPARE(form->filecount->text(), QString("Files to process: 4"));
        QCOMPARE(form->bytescount->text(), QString("Bytes to process: 1,241,567"));
        QVERIFY(scripted->errors.isEmpty());
    }

    void removeByCodecAndSortThroughTheButtons() {
        Open();
        QString a = File("a.avi", Avi("divx")), b = File("B.avi", Avi("xvid")), c = File("c.avi", Avi("mjpg"));
        Drop(form->ListView1->viewport(), {c, b, a, c, a});
        form->editCodec->setText("vidsmjpg");
        QTest::mouseClick(form->bRemove, Qt::LeftButton);
        Idle();
        QCOMPARE(Rows().size(), 3);
        QCOMPARE(form->filecount->text(), QString("Files to process: 3"));
        // The user's collation ignores case: "a" before "B", where byte order puts "B" first.
        QTest::mouseClick(form->bsort, Qt::LeftButton);
        Idle();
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
            paths.push_back(dir->Write("many/clip " + std::to_string(i) + ".avi", Avi(i % 3 ? "divx" : "xvid", 600)));
            dropped << Q(paths.back());
        }
        QtLocale locale;
        TVideoList headless(locale);
        headless.AddFiles(paths);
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
        std::atomic<bool> counted = false;
        QStringList progress;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            if (!form->progressText->isVisible()) return;
            progress << form->progressText->text();
            if (progress.back().endsWith(" of 5,000")) counted = true;
        });
        tick.start(1);
        form->ListRunner().SetFileHook([&ticks, &counted](std::size_t done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
            while (done == 2500 && (ticks <= 5 || !counted) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        DropWithoutWaiting(dropped);
        QVERIFY(form->ListRunner().Busy());
        QVERIFY(!form->bsort->isEnabled() && !form->MakeJobsFile->isEnabled() && !form->bClear->isEnabled());
        Idle();
        form->ListRunner().SetFileHook({});
        QVERIFY(ticks > 5);
        QVERIFY(!progress.isEmpty());
        QVERIFY2(
            std::any_of(progress.begin(), progress.end(),
                        [](const QString& p) { return p.startsWith("Reading files: ") && p.endsWith(" of 5,000"); }),
            qPrintable(progress.back()));
        QCOMPARE(Rows(), expected(5000));
        QCOMPARE(form->bytescount->text(), Q(headless.ByteCountText()));
        QVERIFY(form->bsort->isEnabled() && !form->stopButton->isVisible());

        // Stopped halfway: the rows read so far stay, and the log says how far it got. The file
        // system turns slow at the 1,000th file until the user has pressed Stop.
        form->VideoList().ClearFiles();
        TListRunner& runner = form->ListRunner();
        runner.SetFileHook([&runner](std::size_t done) {
            while (done == 1000 && !runner.StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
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
        QCOMPARE(kept, 1000);
        QCOMPARE(Rows(), expected(kept));
        QCOMPARE(form->Memo1->toPlainText().split('\n').last(),
                 QString("Stopped after reading %1 of 5,000 files").arg(QLocale().toString(kept)));
        QVERIFY(scripted->errors.isEmpty());

        // A failing file halfway: the error box, and the rows up to it.
        form->VideoList().ClearFiles();
        QStringList withFolder = dropped;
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
        QStringList dropped;
        for (int i = 0; i < 3000; ++i)
            dropped << File(("stop/clip " + std::to_string(2999 - i) + ".avi").c_str(),
                            Avi(i % 2 ? "divx" : "xvid", 1024 + static_cast<std::size_t>(i % 7)));
        dropped << dropped[5] << dropped[7] << Q(*dir / "stop/gone.avi");  // duplicates and a file deleted since
        QFile::copy(dropped[0], dropped.back());
        DropWithoutWaiting(dropped);
        Idle();
        QFile::remove(dropped.back());
        const QStringList before = Rows();
        QCOMPARE(before.size(), 3003);

        TListRunner& runner = form->ListRunner();
        auto stopAt = [&](std::size_t call) {
            // The file system turns slow at the call'th file until the user has pressed Stop.
            auto calls = std::make_shared<std::atomic<std::size_t>>(0);
            runner.SetFileHook([&runner, calls, call](std::size_t) {
                if ((*calls)++ != call) return;
                while (!runner.StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            return calls;
        };
        auto pressStopWhenStuck = [&](const std::shared_ptr<std::atomic<std::size_t>>& calls, std::size_t call) {
            QTRY_VERIFY2_WITH_TIMEOUT(calls->load() > call, qPrintable(QString("never reached file %1").arg(call)),
                                      kPatience);
            QTest::mouseClick(form->stopButton, Qt::LeftButton);
            Idle();
            runner.SetFileHook({});
        };
        auto totalsMatch = [&](const QStringList& rows) {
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
            QCOMPARE(Rows(), before);
            totalsMatch(before);
            const QString said = form->StatusBar1->currentMessage();
            QVERIFY2(said.startsWith("Stopped after reading ") && said.endsWith(" files"), qPrintable(said));
            QCOMPARE(form->Memo1->toPlainText().split('\n').last(), said);
            QVERIFY(!form->stopButton->isVisible());
        }

        // The removal takes out only the matching rows it tested before the stop.
        for (std::size_t call : {0u, 1500u, 2990u}) {
            form->VideoList().ClearFiles();
            DropWithoutWaiting(dropped.mid(0, 3002));
            Idle();
            const QStringList all = Rows();
            auto calls = stopAt(call);
            form->editCodec->setText("vidsxvid");
            QTest::mouseClick(form->bRemove, Qt::LeftButton);
            pressStopWhenStuck(calls, call);
            QStringList expected;
            for (int r = 0; r < all.size(); ++r)
                if (static_cast<std::size_t>(r) >= call || !all[r].endsWith("|vidsxvid")) expected << all[r];
            QCOMPARE(Rows(), expected);
            totalsMatch(expected);
            QCOMPARE(
                form->StatusBar1->currentMessage(),
                QString("Stopped after reading %1 of 3,002 files").arg(QLocale().toString(static_cast<int>(call))));
        }

        // Stopped late in its totals, a drop keeps every row it read, and the totals count them.
        form->VideoList().ClearFiles();
        auto calls = stopAt(3002 + 2000);
        DropWithoutWaiting(dropped.mid(0, 3002));
        pressStopWhenStuck(calls, 3002 + 2000);
        QCOMPARE(Rows().size(), 3002);
        totalsMatch(Rows());
        QVERIFY(scripted->errors.isEmpty());
    }

#ifndef _WIN32  // Windows names are UTF-16 text: no name there is bytes that are not text
    // A file name that is not valid text keeps its bytes from the drop to the row; since VirtualDub
    // could not read it back, the job list is not written and the box names the file.
    void undecodableNamesKeepTheirBytes() {
        Open();
        const std::string bad = dir->Write("bad\xff\xfe.avi", Avi("divx"));
        QMimeData mime;
        mime.setData("text/uri-list", QByteArray::fromStdString("file://" + dir->path() + "/bad%FF%FE.avi\r\n"));
        QWidget* target = form->ListView1->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        QCOMPARE(form->VideoList().Count(), 1);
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
        QCOMPARE(ReadAll(out), std::string("old\r\n"));
    }
#endif

    void formatColumnAndRemovalByItsCodec() {
        Open();
        QStringList files;
        for (const char* name : {"h264-front.mp4", "xvid.avi", "hevc.mp4", "h264-end.mp4", "vp9.webm", "audio.mp3"}) {
            const std::string copy = *dir / name;
            std::filesystem::copy_file(std::string(OSTREVIN_MEDIA_DIR) + "/" + name, copy);
            files << Q(copy);
        }
        Drop(form->ListView1->viewport(), files);
        auto* m = form->ListView1->model();
        QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QString("Format"));
        QStringList formats;
        for (int r = 0; r < m->rowCount(); ++r) formats << m->index(r, 3).data().toString();
        QCOMPARE(formats, QStringList({"MP4 avc1", "AVI XVID", "MP4 hvc1", "MP4 avc1", "WebM V_VP9", ""}));
        QVERIFY(form->ListView1->header()->sectionSize(3) >
                QFontMetrics(form->ListView1->font()).horizontalAdvance("WebM V_VP9"));
        // Only AVI files show the header's codec bytes; elsewhere they are noise.
        QStringList codecs;
        for (int r = 0; r < m->rowCount(); ++r) codecs << m->index(r, 2).data().toString();
        QCOMPARE(codecs, QStringList({"", QString::fromLatin1("vidsXVID"), "", "", "", ""}));
        auto left = [&] {
            QStringList rows;
            for (int r = 0; r < m->rowCount(); ++r) rows << m->index(r, 0).data().toString();
            return rows;
        };
        // A Format code compares with case, as the header search does.
        form->editCodec->setText("AVC1");
        QTest::mouseClick(form->bRemove, Qt::LeftButton);
        Idle();
        QCOMPARE(left(), files);
        form->editCodec->setText("avc1");
        QTest::mouseClick(form->bRemove, Qt::LeftButton);
        Idle();
        QCOMPARE(left(), QStringList({files[1], files[2], files[4], files[5]}));
        QCOMPARE(m->index(0, 0).data(Qt::ToolTipRole).toString(), files[1]);
        QVERIFY(scripted->errors.isEmpty());
    }

    void theUsersSortIgnoresCaseInEveryLocale() {
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
            DefaultLocaleGuard inLocale(locale);
            QtLocale user;
            std::vector<std::string> paths = {"/v/b.avi", "/v/B.avi", "/v/a.avi", "/v/C.avi"};
            user.SortNoCase(paths);
            QCOMPARE(QString::fromStdString(paths[0]), QString("/v/a.avi"));
            QCOMPARE(QString::fromStdString(paths[3]), QString("/v/C.avi"));
            QCOMPARE(user.CompareNoCase("/v/b.avi", "/v/B.avi"), 0);
            if (locale.language() == QLocale::German) QCOMPARE(user.ThousandSeparator(), std::string("."));
        }
    }

#ifndef _WIN32  // the desktop's trash and its records; Windows has the Recycle Bin
    // The trash records where a file came from escaped as in URLs, so a file manager can put it back.
    void theTrashKeepsTheOriginalPathEscaped() {
        Open();
        const std::string name = "100% sure, caf\xC3\xA9 [1].avi";
        QString a = File(name.c_str(), Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QVERIFY(!QFile::exists(a));
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        const std::string info = ReadAll(S(trash + "/info/" + Q(name) + ".trashinfo"));
        const QByteArray escaped = a.toUtf8().toPercentEncoding("/");
        QVERIFY2(info.find("\nPath=" + escaped.toStdString() + "\n") != std::string::npos, info.c_str());
        QVERIFY(escaped.contains("100%25%20sure%2C%20caf%C3%A9%20%5B1%5D.avi"));
        QCOMPARE(QString::fromStdString(ReadAll(S(trash + "/files/" + Q(name)))), QString::fromStdString(Avi("divx")));
    }
#endif

    // The rows' context menu, opened on a row as a right click opens it: "Open" hands the file to
    // the desktop, "Rename..." renames it, "Remove from list" takes the row and keeps the file,
    // "Move to trash" does what Delete does; off the rows there is no menu.
    void theRowsMenuActsOnItsRow() {
        Open();
        const QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("xvid")), c = File("c.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, b, c});
        auto choose = [&](int row, QAction* action) {
            const QRect at = form->ListView1->visualRect(form->ListView1->model()->index(row, 0));
            QContextMenuEvent event(QContextMenuEvent::Mouse, at.center(),
                                    form->ListView1->viewport()->mapToGlobal(at.center()));
            QApplication::sendEvent(form->ListView1->viewport(), &event);
            QTRY_VERIFY_WITH_TIMEOUT(form->ListView1Menu->isVisible(), kPatience);
            QVERIFY(action->isEnabled());
#ifdef _WIN32
            // Under Wine a popup's place on the screen is the window manager's, where a click the
            // test computes may miss it: the action is taken as the menu would take it.
            form->ListView1Menu->setActiveAction(action);
            QTest::keyClick(form->ListView1Menu, Qt::Key_Return);
#else
            QTest::mouseClick(form->ListView1Menu, Qt::LeftButton, {},
                              form->ListView1Menu->actionGeometry(action).center());
#endif
            QTRY_VERIFY_WITH_TIMEOUT(!form->ListView1Menu->isVisible(), kPatience);
        };
        choose(0, form->miOpen);
        QCOMPARE(urls.opened, QList<QUrl>({QUrl::fromLocalFile(a)}));
        QVERIFY(!form->miRetryFile->isEnabled());  // no job list was made for it
        scripted->queryAnswers.push_back({true, "renamed"});
        choose(1, form->miRename);
        const QString renamed = b.left(b.size() - 5) + "renamed.avi";
        QVERIFY(QFile::exists(renamed) && !QFile::exists(b));
        choose(0, form->miRemoveFromList);
        QVERIFY(QFile::exists(a));
        QCOMPARE(Rows(), QStringList({renamed + "|2,048|vidsxvid", c + "|2,048|vidsdivx"}));
        scripted->defaultNoAnswer = true;  // under Wine, Delete asks first
        choose(1, form->miTrash);
        QVERIFY(!QFile::exists(c));
        QCOMPARE(Rows(), QStringList({renamed + "|2,048|vidsxvid"}));
        QVERIFY(scripted->errors.isEmpty());

        const QPoint below(10, form->ListView1->viewport()->height() - 5);
        QContextMenuEvent off(QContextMenuEvent::Mouse, below, form->ListView1->viewport()->mapToGlobal(below));
        QApplication::sendEvent(form->ListView1->viewport(), &off);
        QCoreApplication::processEvents();
        QVERIFY(!form->ListView1Menu->isVisible());
    }

    // Delete sends the file to the trash and asks nothing; under Wine, whose trash takes nothing,
    // it asks first (the next test), and Yes deletes the file for good.
    void deleteRemovesFileAndRowWithoutAsking() {
        Open();
        scripted->defaultNoAnswer = true;
        QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("xvid"));
        Drop(form->ListView1->viewport(), {a, b, b});
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QVERIFY(!QFile::exists(a));
        QCOMPARE(Rows(), QStringList({b + "|2,048|vidsxvid", b + "|2,048|vidsxvid"}));
#ifndef _WIN32  // on Windows the Recycle Bin has it, out of the test's sight
        // The file went to the trash, from where the user can take it back.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        QVERIFY2(trash.startsWith(Q(home->path())), qPrintable(trash));
        QCOMPARE(QString::fromStdString(ReadAll(S(trash + "/files/a.avi"))), QString::fromStdString(Avi("divx")));
        QVERIFY(QFile::exists(trash + "/info/a.avi.trashinfo"));
#endif
        // No row is selected after a deletion: a second press deletes nothing.
        QVERIFY(form->ListView1->selectionModel()->selectedRows().isEmpty());
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        QCOMPARE(Rows().size(), 2);
        QVERIFY(QFile::exists(b));
        Select(1);
        QTest::keyClick(form->ListView1, Qt::Key_Delete, Qt::ShiftModifier);
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);  // the file is already gone
        QCOMPARE(Rows(), QStringList());
        QCOMPARE(form->filecount->text(), QString("Files to process: 3"));
        QVERIFY(scripted->errors.isEmpty());
        QCOMPARE(scripted->asked, TrashTakesFiles() ? QStringList() : QStringList({ForGood(a), ForGood(b)}));
        QTest::keyClick(form->ListView1, Qt::Key_Delete);  // nothing selected: nothing happens
        QVERIFY(!QFile::exists(Q(*dir / "files")) && !QFile::exists(Q(*dir / "info")));
    }

    // Where no trash takes the file (under Wine, or with no trash folder to be had), Delete asks
    // before deleting it for good: No leaves the file and its row, Yes deletes it; a file already
    // gone is asked nothing about; a Yes after other work changed the rows does nothing.
    void deleteWhereNoTrashTakesTheFileAsksFirst() {
        std::optional<EnvironmentGuard> noTrash;
        if (TrashTakesFiles()) {
#ifdef _WIN32
            QSKIP("the Recycle Bin takes every file here");
#endif
            // A home whose trash folder would be made where a file is.
            noTrash.emplace("HOME", dir->Mkdir("home without a trash"));
            const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            QVERIFY(data.startsWith(Q(*dir / "home without a trash")) && QDir().mkpath(QFileInfo(data).path()));
            QFile file(data);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Open();
        const QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("xvid")), c = File("c.avi", Avi("mjpg"));
        Drop(form->ListView1->viewport(), {a, b, c});
        const QString ra = a + "|2,048|vidsdivx", rb = b + "|2,048|vidsxvid", rc = c + "|2,048|vidsmjpg";
        QVERIFY(QFile::remove(c));  // gone behind the window's back
        const struct {
            int row;
            bool yes;
            QStringList asked, rows, left;  // what was asked, the rows after, the files still there
        } steps[] = {
            {0, false, {ForGood(a)}, {ra, rb, rc}, {a, b}},
            {0, true, {ForGood(a)}, {rb, rc}, {b}},
            {1, false, {}, {rb}, {b}},
            {0, true, {ForGood(b)}, {}, {}},
        };
        for (const auto& step : steps) {
            scripted->asked.clear();
            scripted->defaultNoAnswer = step.yes;
            Select(step.row);
            QTest::keyClick(form->ListView1, Qt::Key_Delete);
            QCOMPARE(scripted->asked, step.asked);
            QCOMPARE(Rows(), step.rows);
            QStringList left;
            for (const QString& f : {a, b, c})
                if (QFile::exists(f)) left << f;
            QCOMPARE(left, step.left);
        }
        // Work the question let in first (a sort, here) changes the rows: the Yes then does nothing.
        const QString d = File("d.avi", Avi("divx")), e = File("e.avi", Avi("xvid"));
        Drop(form->ListView1->viewport(), {e, d});
        scripted->asked.clear();
        scripted->whileAsking = [&] { QTest::mouseClick(form->bsort, Qt::LeftButton); };
        Select(0);
        QTest::keyClick(form->ListView1, Qt::Key_Delete);
        Idle();
        QCOMPARE(scripted->asked, QStringList({ForGood(e)}));
        QCOMPARE(Rows(), QStringList({d + "|2,048|vidsdivx", e + "|2,048|vidsxvid"}));
        QVERIFY(QFile::exists(d) && QFile::exists(e));
        QVERIFY(scripted->errors.isEmpty());
    }

#ifndef _WIN32  // pipes in the file system are POSIX's
    void specialFilesNeverHoldTheWindow() {
        Open();
        QString a = File("a.avi", Avi("divx"));
        QString pipe = Q(dir->Fifo("capture.avi"));
        AlarmGuard bounded(2 * kPatience / 1000);  // a blocking open ends the test instead of hanging it
        Drop(form->ListView1->viewport(), {a, pipe, a});
        QCOMPARE(scripted->errors,
                 QStringList({"File access denied.\n\"" + pipe + "\"\n1 file given after it was not added."}));
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx", pipe + "||"}));
        // A pipe as a settings source counts as a missing file.
        QString vcf = File("p.vcf", "x");
        form->ListBox2->clear();
        form->ListBox2->addItems({Q(dir->Fifo("pass.vcf")), vcf});
        form->virtualdubjobs->setText(Q(*dir / "out.jobs"));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors.size(), 1);
        QCOMPARE(form->ListBox2->item(0)->text(), QString());
        // The pipe's row stays, but no job is made for it: the Log says so.
        QVERIFY(QString::fromStdString(ReadAll(*dir / "out.jobs")).contains("// $numjobs 1\r\n"));
        QCOMPARE(form->Memo1->toPlainText().split('\n').last(), "Left out \"" + pipe + "\": Not a regular file");
    }
#endif

    void columnsAndTotalsShowLargeNumbersWhole() {
        Open();
        QHeaderView* header = form->ListView1->header();
        QCOMPARE(header->sectionSize(1), 70);
        QCOMPARE(header->sectionSize(2), 70);
        QString huge = Q(dir->Sparse("capture.avi", 200'000'000'000LL));
        std::string codec = Avi("divx");
        codec.replace(112, 4, "\xe9\xe8\xb5x");
        QString accented = File("accented.avi", codec);
        Drop(form->ListView1->viewport(), {huge, accented});
        QCOMPARE(Rows().back(), accented + "|2,048|vids\u00e9\u00e8\u00b5x");  // one character per byte
        const QFontMetrics metrics(form->ListView1->font());
        QVERIFY(header->sectionSize(1) > metrics.horizontalAdvance("200,000,000,000"));
        QVERIFY(header->sectionSize(2) > metrics.horizontalAdvance("vids\u00e9\u00e8\u00b5x"));
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Interactive);
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Interactive);

        // 990 TB in all: the total is shown whole inside the panel.
        const std::string archive = dir->Sparse("archive.avi", 15'000'000'000'000LL);
        form->VideoList().AddFiles(std::vector<std::string>(66, archive));
        QCOMPARE(form->bytescount->text(), QString("Bytes to process: 990,200,000,002,048"));
        const QRect shown = form->bytescount->geometry();
        QVERIFY(shown.right() < form->Panel1->width());
        QVERIFY(shown.bottom() < form->MakeJobsFile->y());
        const QFontMetrics labelMetrics(form->bytescount->font());
        QVERIFY(labelMetrics.boundingRect(shown, Qt::TextWordWrap, form->bytescount->text()).width() <= shown.width());
    }
};

QTEST_MAIN(WindowListTest)
#include "window_list_tests.moc"
