/*
 * Frames an item view's whole viewport while the view has the focus but no valid current index. An
 * event filter on the view and its viewport leads to Follow, which works out place and visibility
 * afresh from the view.
 */
#include "ui/focusmark.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace ost {

TFocusMark::TFocusMark(QAbstractItemView* view) : QWidget(view->viewport()), view_(view) {
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    hide();
}

bool TFocusMark::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        // A change of current row brings none of the other events, but the view repaints for it.
        case QEvent::Paint: Follow(); break;
        default: break;
    }
    return false;
}

void TFocusMark::Follow() {
    // Shown while the list has the focus and no row shows it.
    const bool want = view_->hasFocus() && !view_->currentIndex().isValid();
    if (want) setGeometry(view_->viewport()->rect());
    // Showing or hiding causes another paint, which comes back here, so act only on a change.
    if (want != isVisible()) setVisible(want);
}

void TFocusMark::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -1, -1);
    option.backgroundColor = palette().color(QPalette::Base);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace ost
