#pragma once
// A list with the keyboard focus but no current row shows no focus at all in Qt's styles: this
// marks the whole list instead, as the desktop marks a focused control.

#include <QWidget>

class QAbstractItemView;

namespace ost {

class TFocusMark : public QWidget {
public:
    explicit TFocusMark(QAbstractItemView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Follow();
    QAbstractItemView* view_;
};

}  // namespace ost
