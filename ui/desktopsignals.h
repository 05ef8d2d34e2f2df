#pragma once
// What the window tells the desktop of a batch: one notification when it ends, and its progress
// on the taskbar button while it runs. Behind small interfaces, so that tests record them.

#include <QString>
#include <memory>

class QWidget;

namespace ost {

class INotifier {
public:
    virtual ~INotifier() = default;
    virtual void Notify(const QString& title, const QString& text) = 0;
};

enum class TTaskbarState { None, Normal, Paused, Error };

class ITaskbarProgress {
public:
    virtual ~ITaskbarProgress() = default;
    // `done` of `total` ended; no bar with None.
    virtual void Show(TTaskbarState state, int done, int total) = 0;
};

// The desktop's notification service on Linux (its tray's message where it has none), the
// system tray's message on Windows.
std::unique_ptr<INotifier> DesktopNotifier(QWidget* window);
// The taskbar button of `window` on Windows; nothing elsewhere.
std::unique_ptr<ITaskbarProgress> TaskbarProgress(QWidget* window);

// What the button shows of a run: nothing once it has ended, paused while held, failed once a
// job has failed.
TTaskbarState TaskbarStateOf(bool running, bool paused, int failed);

}  // namespace ost
