#pragma once
// The root of the running application. It follows five appearance settings
// and applies them to the whole process at once, before any page rebuilds:
//
//   theme          "light", "dark", anything else follows the system
//   language       "en", "ar", "system" or absent (the platform's language)
//   number_format  "arabic", "system" (Arabic-Indic digits when the UI is
//                  Arabic) or anything else (Western digits)
//   date_format    "dmy", "mdy", anything else or absent is "iso" (dateStyleFrom)
//   accent_color   the seed colour of both themes
//
// Applying means: the digit and date style that Money and DateText follow,
// the palette and style sheet of the light or dark theme built from the
// accent, the active text catalogue with the layout direction and Qt's own
// Arabic control texts, and the window title. When the language or the digit
// or date style changes, every widget of the application receives
// QEvent::LanguageChange to show its texts again.
//
// Its content is the lock gate around the onboarding gate around the main
// frame, created once. Its widget is the overlay host of every page, sheet
// and dialog opened above the main frame.

#include <QColor>
#include <QLocale>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/display_settings.h"
#include "frame_services/security/security_service.h"
#include "ui/onboarding/onboarding_gate.h"
#include "ui/theme.h"
#include "ui/window_title.h"

class QTranslator;

namespace fenmor {

class AppLockGate;
class AppProviders;
class MethodChannels;

namespace ui {
class OverlayHost;
}

enum class ThemeMode { system, light, dark };

// The five settings as stored; none where a key has no row.
struct AppearanceSettings {
    std::optional<QString> theme;
    std::optional<QString> language;
    std::optional<QString> numberFormat;
    std::optional<QString> dateFormat;
    std::optional<QString> accentColor;
};

// What the settings mean, given the platform's locale.
struct Appearance {
    ThemeMode themeMode = ThemeMode::system;
    // The requested locale; none follows the platform.
    std::optional<QLocale> locale;
    bool arabicDigits = false;
    DateStyle dateStyle = DateStyle::iso;
    QColor accent;

    bool operator==(const Appearance&) const = default;
};

Appearance resolveAppearance(const AppearanceSettings& settings, const QLocale& platformLocale);

struct FenmorAppOptions {
    // Builds the main frame inside the onboarding gate.
    MainFrameFactory mainFrame;
    // The host's channels (the window title); none without a host.
    const MethodChannels* channels = nullptr;
    // The platform's locale; QLocale::system() when empty.
    std::function<QLocale()> platformLocale;
    // Whether the desktop prefers dark; ui::systemPrefersDark when empty.
    std::function<bool()> platformPrefersDark;
    // The lock gate's own security service; one over the desktop keyring when empty.
    std::function<SecurityService()> security;
};

class FenmorApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeFadeMs = 200;

    FenmorApp(AppProviders& providers, FenmorAppOptions options, QWidget* parent = nullptr);
    ~FenmorApp() override;

    const Appearance& appearance() const { return appearance_; }
    // The theme in force (light or dark, from the accent).
    const ui::FenmorTheme& theme() const { return theme_; }
    ui::OverlayHost& overlayHost() const { return *overlayHost_; }
    AppLockGate* lockGate() const { return lockGate_; }
    const LocalizedWindowTitle& windowTitle() const { return windowTitle_; }

signals:
    // After the settings were applied (also the first time).
    void appearanceApplied();

private:
    void apply();
    // The date pickers start their weeks where the setting says.
    void applyFirstDayOfWeek();
    void applyTheme(const ui::FenmorTheme& theme, bool animate);
    void applyLanguage(const QLocale& locale);

    AppProviders& providers_;
    FenmorAppOptions options_;
    ui::OverlayHost* overlayHost_ = nullptr;
    AppLockGate* lockGate_ = nullptr;
    LocalizedWindowTitle windowTitle_;
    QTranslator* qtTranslator_ = nullptr;
    Appearance appearance_;
    ui::FenmorTheme theme_;
    bool applied_ = false;
};

}  // namespace fenmor
