// Shows the main window with a few video files listed and its own settings store, for
// screenshots; it closes itself after the given number of seconds (default 5) and shows the page
// with the given index (default the first); a third argument "about" opens the About message.

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/platform.h"
#include "settings/regfile.h"
#include "support/avi.h"
#include "support/tempdir.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/runwatch.h"
#include "ui/windowslook.h"
#include "window/harness.h"

namespace {

std::string Avi(const char* type, const char* handler, std::size_t size) {
    return ost::test::AviHeader(type, handler, size);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ost::FollowSystemColours();
    ost::test::TempDir dir;
    dir.Mkdir("Holiday 2026");
    std::vector<std::string> files = {
        dir.Write("Holiday 2026/beach.avi", Avi("vids", "divx", 734003)),
        dir.Write("Holiday 2026/harbour at night.avi", Avi("vids", "xvid", 1048576)),
        dir.Write("Holiday 2026/market.avi", Avi("vids", "mjpg", 52428)),
        dir.Write("interview.avi", Avi("vids", "dvsd", 2097152)),
    };
    for (const char* name : {"h264-end.mp4", "audio-first.mkv", "vp9.webm"}) {
        files.push_back(dir / (std::string("Holiday 2026/") + name));
        std::filesystem::copy_file(std::string(OSTREVIN_MEDIA_DIR) + "/" + name, files.back());
    }
    if (argc > 3 && std::string(argv[3]) == "huge") {
        // Sizes and totals far beyond the designed column and panel widths.
        files.push_back(dir.Sparse("Holiday 2026/capture.avi", 200'000'000'000LL));
        files.insert(files.end(), 66, dir.Sparse("Holiday 2026/archive.avi", 15'000'000'000'000LL));
    }
    auto window = ost::test::OpenWindow(dir / "user.reg");
    ost::TForm1& form = *window;
    form.PageControl1->setCurrentIndex(argc > 2 ? std::atoi(argv[2]) : 0);
    form.VideoList().AddFiles(files);
    form.LogLine("process Jobs File (" + dir / "earlier.jobs" + ") -------------------");
    if (argc > 3 && std::string(argv[3]) == "busy") {
        // A large drop still being read, to show the progress in the status bar.
        dir.Mkdir("many");
        std::vector<std::string> many;
        for (int i = 0; i < 3000; ++i)
            many.push_back(dir.Write("many/clip " + std::to_string(i) + ".avi", Avi("vids", "xvid", 2048)));
        form.ListRunner().SetFileHook([](std::size_t done) {
            if (done > 1234) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QTimer::singleShot(200, &form, [&form, many] { form.ListRunner().AddFiles(many); });
    }
    if (argc > 3 && std::string(argv[3]) == "sortstop") {
        // A sort of 20,000 files on a slow disk, stopped halfway: nothing may go from the list.
        dir.Mkdir("many");
        std::vector<std::string> many;
        for (int i = 0; i < 20000; ++i)
            many.push_back(dir.Write("many/clip " + std::to_string(19999 - i) + ".avi", Avi("vids", "xvid", 2048)));
        form.VideoList().AddFiles(many);
        form.ListRunner().SetFileHook([](std::size_t done) {
            if (done > 4000) std::this_thread::sleep_for(std::chrono::microseconds(300));
        });
        QTimer::singleShot(300, form.bsort, &QPushButton::click);
        QTimer::singleShot(2500, form.stopButton, &QPushButton::click);
    }
    const bool menu = argc > 3 && std::string(argv[3]) == "menu";
    if (argc > 3 && (std::string(argv[3]) == "statuses" || menu)) {
        // A run under way: files in every state, VirtualDub (here a stand-in that waits) running.
        form.VideoList().ClearFiles();
        std::vector<std::string> clips;
        const char* names[] = {"beach",  "harbour at night", "market", "interview",
                               "parade", "concert",          "garden", "finale"};
        for (const char* n : names)
            clips.push_back(dir.Write(std::string("Holiday 2026/") + n + ".avi", Avi("vids", "xvid", 4096)));
        form.VideoList().AddFiles(clips);
        for (int i : {0, 1, 2, 3})
            for (const char* pass : {" - 0.avi", " - 1.avi"})
                dir.Write("Holiday 2026/" + std::string(names[i]) + pass, "output");
        const int states[][2] = {{2, 2}, {2, 2}, {2, 5}, {2, 1}, {0, 0}, {4, 0}, {3, 3}, {0, 0}};
        std::string list = "// VirtualDub job list (Sylia script format)\r\n// $numjobs 16\r\n//\r\n\r\n";
        for (int f = 0; f < 8; ++f)
            for (int k = 0; k < 2; ++k) {
                list += "// $job \"Auto-Job " + std::to_string(f * 2 + k + 1) + "\"\r\n// $state " +
                        std::to_string(states[f][k]) + "\r\n// $start_time 01d9a1b2 00000000\r\n" +
                        "// $end_time 01d9a1b2 " + (states[f][k] == 2 ? "23c34600" : "00000000") + "\r\n";
                if (f == 1 && k == 0) list += "// $logent 2 The audio stream ends early.\r\n";
                if (states[f][k] == 5)
                    list +=
                        "// $error \"Cannot open file \\\"C:\\\\video\\\\market - 0.avi\\\": The file is "
                        "damaged.\"\r\n";
                list += "// $script\r\n// $endjob\r\n";
            }
        list += "// $done\r\n";
        const std::string path = dir.Write("VirtualDub.jobs", list);
        form.RunWatch().Track(path, clips, 2);
        auto sleeper = std::make_shared<ost::sys::Process>();
        std::string why;
        ost::sys::ProcessSpec launch;
#ifdef _WIN32
        launch.program = "C:\\windows\\system32\\ping.exe";  // waits a second between its tries
        launch.arguments = {"-n", "30", "127.0.0.1"};
#else
        launch.program = "/bin/sleep";
        launch.arguments = {"30"};
#endif
        ost::sys::StartProcess(launch, *sleeper, why);
        form.RunWatch().Started(sleeper);
    }
    if (menu)
        // The rows' context menu, opened on the aborted file's row as a right click opens it.
        QTimer::singleShot(800, &form, [&form] {
            const QRect cell = form.ListView1->visualRect(form.ListView1->model()->index(5, 0));
            QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                                    form.ListView1->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(form.ListView1->viewport(), &event);
        });
    if (argc > 3 && std::string(argv[3]) == "minimum") {
        // The window at its smallest, with names far longer than their column and the tooltip
        // that shows one whole.
        dir.Mkdir("Holiday 2026/Recordings from the summer trip to the northern coast");
        const std::string longName = dir.Write(
            "Holiday 2026/Recordings from the summer trip to the northern coast/"
            "2026-07-14 evening at the lighthouse, second camera, uncut.avi",
            Avi("vids", "xvid", 4096));
        form.VideoList().AddFiles({longName});
        window->move(0, 0);
        window->resize(window->minimumSize());
        QTimer::singleShot(800, &form, [&form] {
            const QModelIndex last = form.ListView1->model()->index(form.ListView1->model()->rowCount() - 1, 0);
            const QRect cell = form.ListView1->visualRect(last);
            QToolTip::showText(form.ListView1->viewport()->mapToGlobal(cell.center()),
                               last.data(Qt::ToolTipRole).toString(), form.ListView1);
        });
    }
    if (argc > 3 && std::string(argv[3]) == "outputs") {
        // The Settings page with its output options in use.
        form.outputFolder->setText(QStringLiteral("/srv/video/encoded"));
        form.keepLastOnly->setChecked(true);
    }
    if (argc > 3 && std::string(argv[3]) == "minimum") {
        // Long texts in the Settings page's fields, for a look at that page at this size.
        form.outputFolder->setText(QString::fromStdString(dir / "Holiday 2026/Recordings from the summer trip"));
        form.sharedJobs->setText(QStringLiteral("/srv/video/shared/every machine works this list.jobs"));
        form.vdubPath->setText(QStringLiteral("/opt/VirtualDub2 with a long folder name/VirtualDub64.exe"));
        // The page scrolled to its right-hand fields, as Tab brings them.
        if (form.PageControl1->currentWidget() == form.tsSettings)
            QTimer::singleShot(400, &form, [&form] {
                form.findChild<QScrollArea*>(QStringLiteral("settingsScroll"))->ensureWidgetVisible(form.bOutputFolder);
            });
    }
    if (argc > 3 && std::string(argv[3]) == "about") QTimer::singleShot(300, form.bAbout, &QPushButton::click);
    QTimer::singleShot((argc > 1 ? std::atoi(argv[1]) : 5) * 1000, &app, &QApplication::quit);
    return app.exec();
}
