/*
 * Turns a recorded start failure into two texts, a one-line English log entry and a message-box
 * text in English or Arabic, and delivers them in that order. The log line is the only report on a
 * platform without a visible display. The box's language follows the user's interface languages
 * and also governs its title, layout direction and Qt's button text.
 */
#include "start_failure.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>

#include "product_names.h"

namespace fenmor::host {

namespace {

QString withDetail(QString text, const QString& detail) {
    // Added by concatenation after the path is in place, so a "%1" inside the detail stays as
    // written; an empty detail leaves no blank lines behind.
    if (!detail.isEmpty()) text += QStringLiteral("\n\n") + detail;
    return text;
}

// Platforms that draw nowhere a user could look: a box there would wait for a
// click that never comes.
bool hasVisibleDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

QString startFailureLogLine(const StartFailure& failure) {
    QString line;
    switch (failure.kind) {
        case StartFailure::Kind::missing:
            line =
                QStringLiteral("fenmor: cannot start: the application library %1 is missing").arg(failure.libraryPath);
            break;
        case StartFailure::Kind::broken:
            line = QStringLiteral("fenmor: cannot start: the application library %1 cannot be loaded")
                       .arg(failure.libraryPath);
            break;
        case StartFailure::Kind::notStarted:
            line = QStringLiteral("fenmor: cannot start: the application library %1 did not start")
                       .arg(failure.libraryPath);
            break;
    }
    if (!failure.detail.isEmpty()) line += QStringLiteral(": ") + failure.detail;
    return line;
}

QString startFailureText(const StartFailure& failure, bool arabic) {
    switch (failure.kind) {
        case StartFailure::Kind::missing:
            // The box leaves the detail out for a missing library; the log line still carries it
            // when there is one.
            return arabic
                       ? QStringLiteral("تعذّر تشغيل فنمور لأن مكتبة التطبيق غير موجودة:\n%1").arg(failure.libraryPath)
                       : QStringLiteral("Fenmor cannot start because its application library is missing:\n%1")
                             .arg(failure.libraryPath);
        case StartFailure::Kind::broken:
            return withDetail(
                arabic
                    ? QStringLiteral("تعذّر تشغيل فنمور لأن مكتبة التطبيق تالفة أو ليست مكتبة فنمور:\n%1")
                          .arg(failure.libraryPath)
                    : QStringLiteral(
                          "Fenmor cannot start because its application library is damaged or is not a Fenmor library:\n%1")
                          .arg(failure.libraryPath),
                failure.detail);
        case StartFailure::Kind::notStarted:
            return withDetail(
                arabic
                    ? QStringLiteral("تعذّر تشغيل فنمور لأن مكتبة التطبيق لم تفتح نافذتها:\n%1").arg(failure.libraryPath)
                    : QStringLiteral("Fenmor cannot start because its application library did not open its window:\n%1")
                          .arg(failure.libraryPath),
                failure.detail);
    }
    return {};
}

void reportStartFailure(const StartFailure& failure) {
    // Written and flushed before the box opens, because exec() below holds the program until the
    // user closes it.
    std::fprintf(stderr, "%s\n", startFailureLogLine(failure).toLocal8Bit().constData());
    std::fflush(stderr);
    if (!hasVisibleDisplay()) return;

    const bool arabic = prefersArabic(QLocale::system().uiLanguages());
    // Qt's own texts in the box (its button) in Arabic too.
    QTranslator qtTexts;
    // The translator must outlive the box: declared first, it is destroyed last, and its
    // destructor takes it off the application. If the load fails, the box is still shown in Arabic
    // and only Qt's own texts stay untranslated.
    if (arabic && qtTexts.load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }
    QMessageBox box(QMessageBox::Critical, arabic ? arabicProductName() : englishProductName(),
                    startFailureText(failure, arabic), QMessageBox::Ok);
    box.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Runs its own event loop, so the box works although the program's main loop has not started.
    box.exec();
}

}  // namespace fenmor::host
