#pragma once
// Shared pieces of the root application's tests: a real ledger in a
// temporary folder, a host channel that records what it is asked, and a
// guard that puts back every process-wide setting the root application
// changes (palette, style sheet, direction, texts, digits, dates, locale).

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "core/display_settings.h"
#include "database/app_database.h"
#include "frame_services/security/security_service.h"
#include "frame_services/security/user_verification.h"
#include "host_api.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "support/event_loop.h"
#include "support/in_memory_secure_store.h"
#include "support/test_support.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::testing {

// Restores what FenmorApp sets for the whole process.
class ProcessLookGuard {
public:
    ProcessLookGuard()
        : direction_(QGuiApplication::layoutDirection()),
          palette_(QGuiApplication::palette()),
          styleSheet_(qApp->styleSheet()),
          kit_(ui::KitTheme::current()),
          locale_(QLocale()),
          arabicDigits_(DisplaySettings::useArabicDigits()),
          dateStyle_(DisplaySettings::dateStyle()),
          weekStart_(ui::pickerFirstDayOfWeek()) {
        ui::ReducedMotion::setOverride(true);
    }
    ~ProcessLookGuard() {
        QGuiApplication::setLayoutDirection(direction_);
        QApplication::setPalette(palette_);
        qApp->setStyleSheet(styleSheet_);
        ui::KitTheme::setCurrent(kit_);
        QLocale::setDefault(locale_);
        AppLocalizations::setActive(QLocale(QLocale::English));
        DisplaySettings::setUseArabicDigits(arabicDigits_);
        DisplaySettings::setDateStyle(dateStyle_);
        ui::setPickerFirstDayOfWeek(weekStart_);
        ui::ReducedMotion::setOverride(std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    Qt::LayoutDirection direction_;
    QPalette palette_;
    QString styleSheet_;
    ui::KitTheme kit_;
    QLocale locale_;
    bool arabicDigits_;
    DateStyle dateStyle_;
    Qt::DayOfWeek weekStart_;
};

// A seeded ledger in its own folder.
struct Ledger {
    TempFolder folder;
    std::unique_ptr<FinanceRepository> repository;

    Ledger() {
        repository = std::make_unique<FinanceRepository>(AppDatabase::open(folder.path()));
        repository->initialize();
    }
};

// The host's side of the branding channel as a test sees it: every title
// asked for, answered as the test says.
struct RecordingHost {
    MethodChannels channels;
    QStringList titles;
    MethodResult answer = MethodResult::ok();

    RecordingHost() {
        channels.setHandler(QStringLiteral("fenmor/branding"), [this](const QString& method, const QVariant& argument) {
            if (method == QLatin1String("setWindowTitle")) titles << argument.toString();
            return answer;
        });
    }
};

// A security service over a store of the test's own, without biometrics.
inline SecurityService securityOver(std::shared_ptr<InMemorySecureStore> store) {
    std::shared_ptr<PinMarker> marker = store->pinMarker();
    return SecurityService(std::move(store), std::make_shared<LinuxUserVerification>(), std::move(marker));
}

// The main frame in tests: a label that says which language it was last told.
class PlaceholderFrame : public QLabel {
public:
    explicit PlaceholderFrame(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("main-frame"));
        setText(AppLocalizations::active().appTitle());
    }
    int languageChanges = 0;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) {
            ++languageChanges;
            setText(AppLocalizations::active().appTitle());
        }
        QLabel::changeEvent(event);
    }
};

}  // namespace fenmor::testing
