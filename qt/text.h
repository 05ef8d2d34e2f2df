#pragma once
// The one crossing between the core's byte strings, UTF-8 on every system, and Qt's texts.

#include <QStandardPaths>
#include <QString>
#include <string>
#include <string_view>

#include "common/text.h"

namespace ost::qt {

inline QString Q(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string S(const QString& text) {
    return Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

// Where the desktop keeps the user's settings: only Qt knows it.
inline std::string UserConfigFolder() {
    return S(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Ostrevin"));
}

}  // namespace ost::qt
