/*
 * Carries settings between the form storage and the live Qt widgets, and lets plain-string code
 * reach a list box and a memo. A property name is looked up in the stored table, and the pointers
 * set in its entry decide what is read or written. Single texts and lists have separate calls; a
 * read returns false when the name leads to nothing of that kind and leaves the caller's value
 * alone. Nothing is cached, so a read gives what the widget holds now. The widgets are borrowed
 * and not deleted here, so they must outlive these objects.
 */
#include "ui/formhost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <cmath>

#include "qt/text.h"

namespace ost {

int TListBoxRows::Count() const {
    return list_->count();
}

// The row must exist, 0 to Count() - 1: the list gives a null item for any other index, and it is
// used unchecked here and in SetRow.
std::string TListBoxRows::Row(int i) const {
    return qt::S(list_->item(i)->text());
}

void TListBoxRows::SetRow(int i, const std::string& text) {
    list_->item(i)->setText(qt::Q(text));
}

void TMemoLog::Clear() {
    memo_->clear();
}

void TMemoLog::LogLine(const std::string& line) {
    memo_->appendPlainText(qt::Q(line));
}

// The first entry of that name wins, compared by its characters. The pointer leads into stored_,
// so it holds only while that vector is unchanged.
const TStoredProperty* TQtFormHost::Stored(const std::string& prop) const {
    for (const auto& p : stored_)
        if (prop == p.name) return &p;
    return nullptr;
}

QLineEdit* TQtFormHost::TextControl(const std::string& prop) const {
    const TStoredProperty* p = Stored(prop);
    return p ? p->text : nullptr;
}

QListWidget* TQtFormHost::ListControl(const std::string& prop) const {
    const TStoredProperty* p = Stored(prop);
    return p ? p->items : nullptr;
}

TWindowPlacement TQtFormHost::GetPlacement() const {
    TWindowPlacement p;
    const Qt::WindowStates state = form_.windowState();
    if (state & Qt::WindowMinimized) {
        p.showCmd = 2;
        if (state & Qt::WindowMaximized) p.flags = 2;  // restores to maximised
    } else if (state & Qt::WindowMaximized) {
        p.showCmd = 3;
    }
    // The geometry of the unmaximised window, so that a maximised one still records the size it
    // restores to. Where Qt has none to give, the present geometry stands in.
    QRect r = form_.normalGeometry();
    if (r.isNull() || !r.isValid()) r = form_.geometry();
    p.left = r.x();
    p.top = r.y();
    // Right and bottom lie one past the last pixel: x 100 and width 800 give 900, where
    // QRect::right() would give 899. SetNormalRect subtracts them back to 800.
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
    // Runs once control is back in the event loop, after the caller's own changes to the window;
    // with the form as context it is dropped if the form is destroyed first.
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

bool TQtFormHost::FitsOnScreen(int left, int top, int right, int bottom) const {
    // QRect counts its corner points as inside, hence the - 1: left 0 and right 1920 make a width
    // of 1920, not 1921.
    const QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The position is held against the whole screen but the size against the room that panels
        // leave. A window may thus lie partly under a panel, yet not be larger than the free area;
        // one spanning two screens does not fit.
        const QSize room = screen->availableGeometry().size();
        if (screen->geometry().contains(rect) && rect.width() <= room.width() && rect.height() <= room.height())
            return true;
    }
    return false;
}

bool TQtFormHost::GetText(const std::string& prop, std::string& text) const {
    if (const TStoredProperty* p = Stored(prop); p && p->value) {
        text = qt::S(*p->value);
        return true;
    }
    if (const TStoredProperty* p = Stored(prop); p && p->number) {
        text = std::to_string(p->number->value());
        return true;
    }
    if (const TStoredProperty* p = Stored(prop); p && p->check) {
        text.assign(1, p->check->isChecked() ? '1' : '0');
        return true;
    }
    if (const TStoredProperty* p = Stored(prop); p && p->choice) {
        // With no item chosen this is -1, which SetText ignores when it is read back.
        text = std::to_string(p->choice->currentIndex());
        return true;
    }
    QLineEdit* edit = TextControl(prop);
    if (!edit) return false;
    text = qt::S(edit->text());
    return true;
}

// Unlike GetText, which answers from the first kind it finds, this writes to each control the
// entry has set. Text that is no number leaves a number, check or choice control as it was.
void TQtFormHost::SetText(const std::string& prop, const std::string& text) {
    if (const TStoredProperty* p = Stored(prop); p && p->value) *p->value = qt::Q(text);
    if (QLineEdit* edit = TextControl(prop)) edit->setText(qt::Q(text));
    if (const TStoredProperty* p = Stored(prop); p && p->number) {
        bool ok = false;
        const int n = qt::Q(text).toInt(&ok);
        if (ok) p->number->setValue(n);  // kept within the box's range
    }
    if (const TStoredProperty* p = Stored(prop); p && p->check) {
        bool ok = false;
        const int n = qt::Q(text).trimmed().toInt(&ok);
        if (ok) p->check->setChecked(n != 0);  // anything else leaves the box as it is
    }
    if (const TStoredProperty* p = Stored(prop); p && p->choice) {
        bool ok = false;
        const int n = qt::Q(text).trimmed().toInt(&ok);
        if (ok && n >= 0 && n < p->choice->count()) p->choice->setCurrentIndex(n);
    }
}

bool TQtFormHost::GetStrings(const std::string& prop, std::vector<std::string>& items) const {
    if (const TStoredProperty* p = Stored(prop); p && p->getItems) {
        items = p->getItems();
        return true;
    }
    if (const TStoredProperty* p = Stored(prop); p && p->lines) {
        items.clear();
        for (const QString& line : p->lines->toPlainText().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) items.push_back(qt::S(line));
        return true;
    }
    QListWidget* list = ListControl(prop);
    if (!list) return false;
    items.clear();
    for (int i = 0; i < list->count(); ++i) items.push_back(qt::S(list->item(i)->text()));
    return true;
}

void TQtFormHost::SetStrings(const std::string& prop, const std::vector<std::string>& items) {
    if (const TStoredProperty* p = Stored(prop); p && p->setItems) {
        p->setItems(items);
        return;
    }
    if (const TStoredProperty* p = Stored(prop); p && p->lines) {
        QStringList rows;
        // Rows become lines of one text, so an item that itself holds a line break comes back from
        // GetStrings as two.
        for (const auto& item : items) rows << qt::Q(item);
        p->lines->setPlainText(rows.join(QLatin1Char('\n')));
        return;
    }
    QListWidget* list = ListControl(prop);
    if (!list) return;
    QStringList rows;
    for (const auto& item : items) rows << qt::Q(item);
    // addItems appends, so the old rows have to go first.
    list->clear();
    list->addItems(rows);
}

}  // namespace ost
