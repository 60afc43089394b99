/*
 * Turns the stored appearance settings into process-wide state. resolveAppearance maps the
 * optional strings to an Appearance, and apply runs it on each change of a connected setting, then
 * pushes the result to display settings, theme, text catalogue and window title. The constructor
 * runs apply once before it creates the overlay host and the lock gate, so the pages start with
 * the right look. appearance_, theme_ and applied_ remember what is in force, and later runs
 * compare against them to redo only what changed. The first day of the week takes a separate,
 * smaller path.
 */
#include "ui/fenmor_app.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QPropertyAnimation>
#include <QTranslator>
#include <QVBoxLayout>

#include "core/display_settings.h"
#include "core/setting_keys.h"
#include "frame_services/diagnostics/crash_reporter.h"
#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/wheel_guard.h"
#include "ui/lock/app_lock_gate.h"
#include "ui/providers/app_providers.h"
#include "ui/tour/tutorial_controller.h"

namespace fenmor {

namespace {

// A setting that resolveAppearance reads must be listed here too, or a change to it waits until
// another one changes. Holding addresses means no key string is read during static initialisation.
const QString* const kAppearanceKeys[] = {&settings_keys::theme, &settings_keys::language, &settings_keys::numberFormat,
                                          &settings_keys::dateFormat, &settings_keys::accentColor};

// Absent and "system" count as the same, so a false answer also guarantees that the optional holds
// a value to dereference.
bool isSystemLanguage(const std::optional<QString>& language) {
    return !language || *language == QLatin1String("system");
}

}  // namespace

// With language and number format both absent and a platform locale of ar_EG, arabicDigits becomes
// true while locale stays empty.
Appearance resolveAppearance(const AppearanceSettings& settings, const QLocale& platformLocale) {
    Appearance result;
    // The match is exact, case included: "Dark" ends up as ThemeMode::system.
    const QString theme = settings.theme.value_or(QStringLiteral("system"));
    result.themeMode = theme == QLatin1String("light")  ? ThemeMode::light
                       : theme == QLatin1String("dark") ? ThemeMode::dark
                                                        : ThemeMode::system;

    const QString numberFormat = settings.numberFormat.value_or(QStringLiteral("system"));
    if (numberFormat == QLatin1String("arabic")) {
        // This choice wins over the language, so an English UI can show Arabic digits.
        result.arabicDigits = true;
    } else if (numberFormat == QLatin1String("system")) {
        // The digits of the language the UI shows.
        result.arabicDigits = settings.language == QStringLiteral("ar") ||
                              (isSystemLanguage(settings.language) && platformLocale.language() == QLocale::Arabic);
    }

    result.dateStyle = dateStyleFrom(settings.dateFormat);
    result.accent = ui::accentColorFrom(settings.accentColor);
    // Left empty for the system language, so that apply fills in the platform locale it has just
    // asked for.
    if (!isSystemLanguage(settings.language)) result.locale = QLocale(*settings.language);
    return result;
}

// windowTitle_ reads options_, not the moved-from parameter; that depends on the class declaring
// options_ before windowTitle_.
FenmorApp::FenmorApp(AppProviders& providers, FenmorAppOptions options, QWidget* parent)
    : QWidget(parent), providers_(providers), options_(std::move(options)), windowTitle_(options_.channels) {
    setObjectName(QStringLiteral("fenmor-app"));
    setAutoFillBackground(true);
    // Both fallbacks must be set before apply runs, because calling an empty std::function throws.
    if (!options_.platformLocale) options_.platformLocale = [] { return QLocale::system(); };
    if (!options_.platformPrefersDark) options_.platformPrefersDark = [] { return ui::systemPrefersDark(); };

    // The look is in force before the first page is built.
    for (const QString* key : kAppearanceKeys) {
        connect(&providers_.setting(*key), &ProviderBase::valueChanged, this, &FenmorApp::apply);
    }
    // applied_ is still false here, so this run neither fades nor sends LanguageChange. Its
    // appearanceApplied signal fires inside the constructor, before a caller can connect.
    apply();
    connect(&providers_.setting(settings_keys::firstDayWeek), &ProviderBase::valueChanged, this,
            &FenmorApp::applyFirstDayOfWeek);
    applyFirstDayOfWeek();
    // Drop-downs and spin boxes leave the wheel to the page unless focused.
    ui::WheelGuard::installOnApplication();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    overlayHost_ = new ui::OverlayHost(this);

    // The tour's channel is the scope's, also when the start-up gave none.
    AppServices services = providers_.services();
    services.tutorial = &TutorialController::of(providers_);
    MainFrameFactory mainFrame = options_.mainFrame;
    // The factory captures copies of the services and the frame factory, so it can run after this
    // constructor has returned.
    lockGate_ = new AppLockGate(
        options_.security ? options_.security() : SecurityService(),
        [services, mainFrame](QWidget* gateParent) { return new OnboardingGate(services, mainFrame, gateParent); },
        this);
    layout->addWidget(lockGate_);
}

// qtTranslator_ needs no cleanup here: it is a child object, and a QTranslator uninstalls itself
// when destroyed.
FenmorApp::~FenmorApp() = default;

void FenmorApp::apply() {
    try {
        auto stored = [this](const QString& key) -> std::optional<QString> {
            // A null pointer and an empty optional both come out as none, so a setting without a
            // value resolves like an absent one.
            const auto* value = providers_.setting(key).value().latest();
            return value ? *value : std::nullopt;
        };
        // The order must match the fields of AppearanceSettings. They share one type, so the
        // compiler would accept two swapped keys.
        const AppearanceSettings settings{stored(settings_keys::theme), stored(settings_keys::language),
                                          stored(settings_keys::numberFormat), stored(settings_keys::dateFormat),
                                          stored(settings_keys::accentColor)};
        const QLocale platform = options_.platformLocale();
        const Appearance next = resolveAppearance(settings, platform);

        // Digits and dates first: every text built from here on follows them.
        DisplaySettings::setUseArabicDigits(next.arabicDigits);
        DisplaySettings::setDateStyle(next.dateStyle);

        const bool dark = next.themeMode == ThemeMode::dark ||
                          (next.themeMode == ThemeMode::system && options_.platformPrefersDark());
        const ui::Brightness brightness = dark ? ui::Brightness::dark : ui::Brightness::light;
        // Compares the resulting brightness, not the mode: going from "system" on a dark desktop
        // to "dark" rebuilds nothing. The first run must build, since theme_ holds only its
        // default.
        if (!applied_ || next.accent != appearance_.accent || brightness != theme_.brightness) {
            applyTheme(ui::buildFenmorTheme(next.accent, brightness), applied_);
        }

        // Must be read before applyLanguage, which replaces the active catalogue.
        const bool wasArabic = AppLocalizations::active().isArabic();
        applyLanguage(next.locale.value_or(platform));
        const bool textsChanged = wasArabic != AppLocalizations::active().isArabic() ||
                                  next.arabicDigits != appearance_.arabicDigits ||
                                  next.dateStyle != appearance_.dateStyle;
        // Replaced only after textsChanged has compared the old values with the new ones.
        appearance_ = next;
        windowTitle_.update(AppLocalizations::active());

        // Qt sends no such event for a new digit or date style. sendEvent delivers before it
        // returns, so the event can live on the stack, and QWidget passes it on to its children.
        if (applied_ && textsChanged) {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(this, &change);
        }
        applied_ = true;
        emit appearanceApplied();
    } catch (...) {
        // apply runs as a slot, and an exception must not escape into Qt's signal dispatch.
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
    }
}

// Kept apart from apply because it touches only the pickers: no theme work, no LanguageChange, no
// appearanceApplied.
void FenmorApp::applyFirstDayOfWeek() {
    const auto* value = providers_.setting(settings_keys::firstDayWeek).value().latest();
    // 1 Monday ... 7 Sunday, as Qt counts the weekdays.
    ui::setPickerFirstDayOfWeek(Qt::DayOfWeek(firstDayOfWeekFrom(value ? *value : std::nullopt)));
}

void FenmorApp::applyTheme(const ui::FenmorTheme& theme, bool animate) {
    // A theme change fades from a picture of the old look to the new one.
    const int fade = ui::FenmorMotion::of(kThemeFadeMs);
    if (animate && fade > 0 && isVisible() && width() > 0 && height() > 0) {
        auto* cover = new QLabel(this);
        cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The picture must be taken before the new theme is set below. The cover is still hidden
        // at this point, so it does not appear in its own picture.
        cover->setPixmap(grab());
        cover->setGeometry(rect());
        auto* effect = new QGraphicsOpacityEffect(cover);
        cover->setGraphicsEffect(effect);
        cover->show();
        cover->raise();
        auto* animation = new QPropertyAnimation(effect, "opacity", cover);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setDuration(fade);
        // Effect and animation are children of the cover and go with it. Deletion is deferred
        // because the animation is still emitting finished when this runs.
        connect(animation, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
        animation->start();
    }
    theme_ = theme;
    // Switched before palette and style sheet, since those restyle existing widgets, and code
    // reading KitTheme::current() meanwhile should find the new colours.
    ui::KitTheme::setCurrent(theme.kitTheme());
    QApplication::setPalette(theme.palette());
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setStyleSheet(theme.styleSheet());
    }
}

// Direction and Qt's locale follow the catalogue that setActive returns, not the requested locale,
// so they agree with the texts shown. en_GB keeps its region, while fr_FR with the English
// catalogue becomes plain English.
void FenmorApp::applyLanguage(const QLocale& locale) {
    const AppLocalizations& texts = AppLocalizations::setActive(locale);
    QGuiApplication::setLayoutDirection(texts.direction());
    // Qt's own controls (calendars, standard buttons) speak the same language;
    // a locale of another language falls back to English, as the texts do.
    const QLocale shown = locale.language() == (texts.isArabic() ? QLocale::Arabic : QLocale::English)
                              ? locale
                              : QLocale(texts.isArabic() ? QLocale::Arabic : QLocale::English);
    // QtFilePicker also reads this default to choose the language of its dialogs.
    QLocale::setDefault(shown);
    // qtTranslator_ is set only while a translator is installed, so repeated runs do not install a
    // second one.
    if (texts.isArabic() && !qtTranslator_) {
        auto* translator = new QTranslator(this);
        if (translator->load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            qtTranslator_ = translator;
        } else {
            // The pointer stays null, so the next run in Arabic tries to load again.
            delete translator;
        }
    } else if (!texts.isArabic() && qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_);
        delete qtTranslator_;
        qtTranslator_ = nullptr;
    }
}

}  // namespace fenmor
