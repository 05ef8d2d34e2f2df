/*
 * Changes the application's style with the system's colour scheme: a program started in
 * windowsvista uses Fusion while the scheme is dark and returns afterwards, and one started in
 * another style keeps it.
 */
#include "ui/windowslook.h"

#include <QApplication>
#include <QStyle>
#include <QStyleHints>
#include <QtGlobal>

namespace ost {

QString StyleForColours(const QString& startStyle, bool dark) {
    if (startStyle.compare(QStringLiteral("windowsvista"), Qt::CaseInsensitive) != 0) return startStyle;
    return dark ? QStringLiteral("Fusion") : startStyle;
}

void FollowSystemColours() {
#if defined(_WIN32) && QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Read before the first switch; later the current style may be Fusion, which no longer tells
    // what to return to.
    const QString start = QApplication::style()->name();
    const auto apply = [start](Qt::ColorScheme scheme) {
        const QString wanted = StyleForColours(start, scheme == Qt::ColorScheme::Dark);
        if (QApplication::style()->name().compare(wanted, Qt::CaseInsensitive) != 0) QApplication::setStyle(wanted);
    };
    apply(QGuiApplication::styleHints()->colorScheme());
    QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, qApp, apply);
#endif
}

}  // namespace ost
