// Shows the window during a run of two stand-in VirtualDub instances on a shared list under Wine
// (WINEPREFIX, with the stand-in as its VirtualDub), for screenshots: six files made into jobs
// and run; once a job is done, two rows say how far theirs are (a third of the way) and the status bar says the time
// left, it writes "ready X Y W H" (the window's frame on the screen) and stays until it is ended.

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>

#include "support/avi.h"
#include "support/tempdir.h"
#include "ui/form1.h"
#include "ui/runwatch.h"
#include "ui/videomodel.h"
#include "window/harness.h"
#include "wine/prefix.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ost::test::TempDir dir;
    const std::string prefix = qgetenv("WINEPREFIX").toStdString();
    dir.Mkdir("Holiday 2026");
    std::vector<std::string> files;
    for (const char* name :
         {"beach.avi", "harbour at night.avi", "market.avi", "interview.avi", "sunset.avi", "the long walk.avi"})
        files.push_back(dir.Write(std::string("Holiday 2026/") + name, ost::test::AviHeader("vids", "divx", 734003)));
    const std::string pass = dir.Write("pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
    auto window = ost::test::OpenWindow(dir / "user.reg");
    ost::TForm1& form = *window;
    form.setGeometry(10, 10, 1100, 460);
    form.ListView1->header()->resizeSection(4, 470);
    form.vdubPath->setText(QString::fromStdString(prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe"));
    form.ListBox2->clear();
    form.ListBox2->addItem(QString::fromStdString(pass));
    form.editInstances->setValue(2);
    form.sharedJobs->setText(QString::fromStdString(dir / "batch.jobs"));
    form.pathMap->setPlainText(
        QString::fromStdString(dir.path() + " = " + ost::TWinePrefix(prefix).ToWindows(dir.path())));
    ost::test::DropOn(form.ListView1->viewport(), *ost::test::DraggedFiles(files));
    ost::test::WaitIdle(form);
    QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
    ost::test::WaitIdle(form);
    QTest::mouseClick(form.runTheBatch, Qt::LeftButton);

    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        int running = 0, done = 0;
        for (int r = 0; r < form.VideoList().Count(); ++r) {
            const QModelIndex cell = form.ListView1->model()->index(r, 4);
            // Far enough on that the bars show.
            running += cell.data().toString().contains(QStringLiteral(" fps, ")) &&
                               cell.data(ost::TVideoListModel::kPercentRole).toInt() >= 30
                           ? 1
                           : 0;
            done += cell.data().toString().startsWith(QStringLiteral("Done")) ? 1 : 0;
        }
        if (running < 2 || done < 1 || !form.RunWatch().Summary().contains(QStringLiteral(" left"))) return;
        look.stop();
        QTimer::singleShot(1500, [&form] {  // a reading or two more, painted
            const QRect frame = form.frameGeometry();
            std::printf("ready %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height());
            std::fflush(stdout);
        });
    });
    look.start(250);
    return app.exec();
}
