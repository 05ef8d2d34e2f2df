#pragma once
// The status bar's part in long work: how far it got, a Stop button and Esc while it runs, and
// for a few seconds after a stop what was done.

#include <QObject>

class QLabel;
class QPushButton;
class QShortcut;
class QStatusBar;
class QTimer;
class QWidget;

namespace ost {

class TListRunner;

class TProgressStatus : public QObject {
    Q_OBJECT
public:
    TProgressStatus(QStatusBar* bar, QLabel* text, QPushButton* stop, TListRunner& runner, QWidget* window);

private:
    void Show(bool busy);

    QStatusBar* bar_;
    QLabel* text_;
    QPushButton* stop_;
    TListRunner& runner_;
    QTimer* timer_;
    QShortcut* escape_;
};

}  // namespace ost
