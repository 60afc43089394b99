#pragma once
// What the desktop says about dark application windows, read from the two
// places a desktop tells it. None means the desktop said nothing usable; the
// title bar is then left as the desktop draws it.

#include <QVariant>
#include <optional>

namespace fenmor::host {

// The freedesktop portal's "color-scheme" of "org.freedesktop.appearance",
// as Settings.Read or the SettingChanged signal hands it over (a number,
// possibly wrapped in one or two D-Bus variants): 1 prefers dark, 2 prefers
// light; 0 (no preference), other numbers and other types say nothing.
std::optional<bool> darkModeFromColorScheme(const QVariant& value);

// The Windows registry value "AppsUseLightTheme": 0 is dark, any other
// number light; an absent or unreadable value says nothing.
std::optional<bool> darkModeFromAppsUseLightTheme(std::optional<quint32> value);

}  // namespace fenmor::host
