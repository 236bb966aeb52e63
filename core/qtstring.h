#pragma once

// The one crossing between the display-free code's UTF-8 std::string texts
// and Qt's QString. Only QtCore: the hosts without windows may use it too.

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace lexaro {

// `s` read as UTF-8, all of its bytes: a view need not end in NUL, and a NUL
// inside is kept. Ill-formed bytes become U+FFFD.
inline QString ToQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// `s` written as UTF-8; a NUL inside is kept.
inline std::string ToUtf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace lexaro
