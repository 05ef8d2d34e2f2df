#include "ui/progressstatus.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "ui/listrunner.h"

namespace ost {

TProgressStatus::TProgressStatus(QStatusBar* bar, QLabel* text, QPushButton* stop, TListRunner& runner, QWidget* window)
    : QObject(window), bar_(bar), text_(text), stop_(stop), runner_(runner) {
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { text_->setText(runner_.ProgressText()); });
    // Esc stops the work; at other times it stays with the in-place editor and the dialogs.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, &runner_, &TListRunner::Stop);
    connect(stop_, &QPushButton::clicked, &runner_, &TListRunner::Stop);
    connect(&runner_, &TListRunner::busyChanged, this, &TProgressStatus::Show);
    connect(&runner_, &TListRunner::started, this, [this] {
        bar_->clearMessage();
        text_->setText(runner_.ProgressText());
        text_->show();
        stop_->show();
    });
    // An ended operation's progress goes before a box says why it failed.
    connect(&runner_, &TListRunner::failed, this, [this] {
        text_->hide();
        stop_->hide();
    });
    // Said where the user looks, not only on the Log page.
    connect(&runner_, &TListRunner::stopped, this, [this](const QString& line) {
        text_->hide();
        stop_->hide();
        bar_->showMessage(line, 5000);
    });
}

void TProgressStatus::Show(bool busy) {
    text_->setVisible(busy);
    stop_->setVisible(busy);
    escape_->setEnabled(busy);
    if (busy) {
        text_->setText(runner_.ProgressText());
        timer_->start();
    } else {
        timer_->stop();
    }
}

}  // namespace ost
