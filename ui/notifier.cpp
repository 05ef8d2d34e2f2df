/*
 * Shows desktop notifications, and works out which state the taskbar should show for a run. A
 * message goes first to the session bus's notification service, where that support is built in; if
 * the service can't be reached, a tray icon made on first use shows it and is hidden again by a
 * timer.
 */
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "ui/desktopsignals.h"

#ifdef OSTREVIN_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#endif

namespace ost {

namespace {

class TTrayNotifier : public INotifier {
public:
    explicit TTrayNotifier(QWidget* window) : window_(window) {}
    // The timer is the icon's child and is deleted with it.
    ~TTrayNotifier() override { delete tray_; }

    void Notify(const QString& title, const QString& text) override {
#ifdef OSTREVIN_DBUS
        if (NotifyOverDBus(title, text)) return;
#endif
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
        // The message needs an icon in the tray; it goes again a while after.
        if (!tray_) {
            // The window is held by a QPointer, which turns null when it is destroyed; the
            // application's icon then serves.
            tray_ = new QSystemTrayIcon(window_ ? window_->windowIcon() : QApplication::windowIcon());
            hide_ = new QTimer(tray_);
            hide_->setSingleShot(true);
            QObject::connect(hide_, &QTimer::timeout, tray_, &QSystemTrayIcon::hide);
        }
        tray_->show();
        tray_->showMessage(title, text, QSystemTrayIcon::Information, 10000);
        // Starting a running timer begins it again: a second message 15 seconds after the first
        // keeps the icon until second 35, so the first one's timeout can't cut it short.
        hide_->start(20000);
    }

private:
#ifdef OSTREVIN_DBUS
    static bool NotifyOverDBus(const QString& title, const QString& text) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString service = QStringLiteral("org.freedesktop.Notifications");
        // The service may be started by the bus when first called.
        if (!bus.isConnected() || !bus.interface() ||
            (!bus.interface()->isServiceRegistered(service).value() &&
             !bus.interface()->activatableServiceNames().value().contains(service)))
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                           service, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("ostrevin"));
        // The order and types are those of the service's Notify call, so 0u has to stay unsigned.
        // It means that no earlier notification is replaced, and -1 leaves the display time to the
        // service.
        call << QApplication::applicationName() << 0u << QStringLiteral("ostrevin") << title << text << QStringList()
             << hints << -1;
        // True means only that the message was queued for sending; an error the service answers
        // with does not bring up the tray icon.
        return bus.send(call);  // not waited for: the service answers with an id the window does not need
    }
#endif

    QPointer<QWidget> window_;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer* hide_ = nullptr;
};

}  // namespace

std::unique_ptr<INotifier> DesktopNotifier(QWidget* window) {
    return std::make_unique<TTrayNotifier>(window);
}

// The order of the tests decides: failures count only during a run, and a pause hides them.
// Running, not paused, with 2 failed gives Error; the same run paused gives Paused.
TTaskbarState TaskbarStateOf(bool running, bool paused, int failed) {
    if (!running) return TTaskbarState::None;
    if (paused) return TTaskbarState::Paused;
    return failed > 0 ? TTaskbarState::Error : TTaskbarState::Normal;
}

}  // namespace ost
