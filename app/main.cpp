#include <QApplication>

#include "app/cli.h"
#include "common/appinfo.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
    // A command runs without the window, and without a display.
    if (ost::WantsCommandLine(argc, argv)) return ost::RunCommandLine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ost::kAppTitle));
    ost::TForm1 form;
    form.show();
    return app.exec();
}
