#include "dark_mode.h"

#include <QDBusVariant>

namespace fenmor::host {

std::optional<bool> darkModeFromColorScheme(const QVariant& value) {
    QVariant inner = value;
    // Settings.Read wraps the value once more than ReadOne and the signal do.
    for (int depth = 0; depth < 3 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    // Only the portal's unsigned number: text such as "1" is not a colour scheme.
    const int type = inner.metaType().id();
    if (type != QMetaType::UInt && type != QMetaType::Int && type != QMetaType::UChar && type != QMetaType::UShort &&
        type != QMetaType::Short && type != QMetaType::ULongLong && type != QMetaType::LongLong) {
        return std::nullopt;
    }
    const qlonglong scheme = inner.toLongLong();
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

std::optional<bool> darkModeFromAppsUseLightTheme(std::optional<quint32> value) {
    if (!value) return std::nullopt;
    return *value == 0;
}

}  // namespace fenmor::host
