#include <QApplication>

#include "common/appinfo.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ost::kAppTitle));
    ost::TForm1 form;
    form.show();
    return app.exec();
}
