#include "ui/formhost.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "ui/form1.h"

namespace ost {

namespace {

QLineEdit* TextControl(TForm1& form, const std::string& prop) {
    if (prop == "virtualdubjobs.Text") return form.virtualdubjobs;
    if (prop == "vdubPath.Text") return form.vdubPath;
    return nullptr;
}

}  // namespace

TWindowPlacement TQtFormHost::GetPlacement() const {
    TWindowPlacement p;
    const Qt::WindowStates state = form_.windowState();
    if (state & Qt::WindowMinimized) {
        p.showCmd = 2;
        if (state & Qt::WindowMaximized) p.flags = 2;  // restores to maximised
    } else if (state & Qt::WindowMaximized) {
        p.showCmd = 3;
    }
    QRect r = form_.normalGeometry();
    if (r.isNull() || !r.isValid()) r = form_.geometry();
    p.left = r.x();
    p.top = r.y();
    p.right = r.x() + r.width();
    p.bottom = r.y() + r.height();
    return p;
}

void TQtFormHost::SetNormalRect(int left, int top, int right, int bottom) {
    form_.setGeometry(left, top, right - left, bottom - top);
}

void TQtFormHost::SetWindowState(TWindowState state) {
    form_.setWindowState(state == TWindowState::Maximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TQtFormHost::PostMinimizeApplication() {
    QTimer::singleShot(0, &form_, [form = &form_] { form->showMinimized(); });
}

bool TQtFormHost::ApplicationMinimized() const {
    return form_.isMinimized();
}

int TQtFormHost::PixelsPerInch() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

std::pair<int, int> TQtFormHost::ScreenSize() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0};
    return {screen->size().width(), screen->size().height()};
}

bool TQtFormHost::GetText(const std::string& prop, std::string& text) const {
    QLineEdit* edit = TextControl(form_, prop);
    if (!edit) return false;
    text = edit->text().toLocal8Bit().toStdString();
    return true;
}

void TQtFormHost::SetText(const std::string& prop, const std::string& text) {
    if (QLineEdit* edit = TextControl(form_, prop)) edit->setText(QString::fromLocal8Bit(text));
}

bool TQtFormHost::GetStrings(const std::string& prop, std::vector<std::string>& items) const {
    if (prop != "ListBox2.Items") return false;
    items.clear();
    for (int i = 0; i < form_.ListBox2->count(); ++i)
        items.push_back(form_.ListBox2->item(i)->text().toLocal8Bit().toStdString());
    return true;
}

void TQtFormHost::SetStrings(const std::string& prop, const std::vector<std::string>& items) {
    if (prop != "ListBox2.Items") return;
    QStringList rows;
    for (const auto& item : items) rows << QString::fromLocal8Bit(item);
    form_.ListBox2->clear();
    form_.ListBox2->addItems(rows);
}

}  // namespace ost
