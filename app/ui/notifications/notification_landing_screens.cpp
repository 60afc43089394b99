/*
 * Shows one recurring entry at one due time, with a button to post it, and one budget with its
 * limit, spending and period. Both pages keep a single body in column_ and swap it whole through
 * replaceBody(). The recurring page separates loading from drawing: reload() fills current_,
 * rebuild() draws it, and a post runs from post() through the confirmation to postConfirmed(),
 * whose completion reloads. The budget page keeps no figures and reads the budgets anew in each
 * rebuild(). When the data cannot be read, both show a loading state.
 */
#include "ui/notifications/notification_landing_screens.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "l10n/built_in_names.h"
#include "repositories/finance_repository.h"
#include "ui/design.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

namespace {

constexpr int kProgressSteps = 1000;

const AppLocalizations& texts() { return AppLocalizations::active(); }

// latest() may give a null pointer or point to an empty optional; both reach currencyFrom() as
// nullopt, so the fallback is decided there.
QString currencyOf(AppProviders& providers) {
    const std::optional<QString>* stored = providers.setting(settings_keys::currency).value().latest();
    return currencyFrom(stored ? *stored : std::nullopt);
}

// The card the landing pages show their figures in: 20 inside, 20 above and below.
QWidget* landingCard(const QString& key, QVBoxLayout*& column, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(key);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps background and rounding on the card alone; a bare rule would apply to
    // the labels inside it too. The key in the selector must match the object name.
    card->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; border-radius: 16px; }").arg(key, financeSurfaces().card.name()));
    column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    return card;
}

QLabel* cardLine(const QString& text, const QString& key, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    // Amounts and dates carry no letters to lead the text's direction: held
    // at the reading start, an Arabic page does not set them flush left.
    ui::alignToReadingStart(label);
    return label;
}

// The page's column, 20 above and below its card.
QWidget* pageWith(QWidget* card, QWidget* parent) {
    // The card arrives without a parent, since the scrolling page it belongs in is made only here.
    // setParent() gives it to the widget that carries the column, which then owns it.
    auto* page = new QWidget(parent);
    QVBoxLayout* column = scrollingPageColumn(page, QStringLiteral("landing-scroll"), 20);
    card->setParent(column->parentWidget());
    column->addWidget(card);
    column->addSpacing(20);
    column->addStretch(1);
    return page;
}

// body refers to the page's own pointer and names the new widget on return. next must be a fresh
// widget, because the current body is queued for deletion. That deletion waits for the event loop,
// so a signal still running in the old body keeps its sender.
void replaceBody(QVBoxLayout* column, QPointer<QWidget>& body, QWidget* next) {
    if (body) {
        column->removeWidget(body);
        body->hide();
        body->deleteLater();
    }
    body = next;
    column->addWidget(next);
}

}  // namespace

// ---- the recurring landing page ----------------------------------------------

RecurringNotificationScreen::RecurringNotificationScreen(const AppServices& services, const QString& templateId,
                                                         UtcTime dueAt, QWidget* parent)
    : QWidget(parent), services_(services), templateId_(templateId), dueAt_(dueAt) {
    setObjectName(QStringLiteral("recurring-notification-screen"));
    // The providers come before reload(), which ends in rebuild() and may read the currency from
    // them. A currency change needs only rebuild(), as the amount is formatted there.
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    connect(&providers_->setting(settings_keys::currency), &ProviderBase::valueChanged, this,
            &RecurringNotificationScreen::rebuild);
    reload();
}

RecurringNotificationScreen::~RecurringNotificationScreen() = default;

QString RecurringNotificationScreen::pageTitle(const AppLocalizations& t) { return t.landingRecurringTitle(); }

// current_ is emptied first, so without a repository, or after a std::exception, rebuild() shows
// the loading state and not figures from an earlier load.
void RecurringNotificationScreen::reload() {
    current_.reset();
    UiLedger repository = services_.repository;
    if (repository) {
        try {
            current_ = findRecurringLanding(repository->recurringTemplates(), repository->recurringHistory(templateId_),
                                            templateId_, dueAt_);
        } catch (const std::exception&) {
            // A failed load leaves the page on its progress indicator.
            current_.reset();
        }
    }
    if (ui::StillShown(this)) rebuild();
}

void RecurringNotificationScreen::rebuild() {
    if (!current_) {
        replaceBody(column_, body_, new ui::FenmorLoadingState(this));
        return;
    }
    const AppLocalizations& t = texts();
    const RecurringLanding& landing = *current_;
    QVBoxLayout* lines = nullptr;
    QWidget* card = landingCard(QStringLiteral("recurring-notification-card"), lines, nullptr);
    // landing.recurring may be empty even when there is a landing. The page then takes the general
    // title as its name and leaves out type and amount, but still shows the due time and the
    // status.
    auto* name = cardLine(landing.recurring ? landing.recurring->name : t.landingRecurringTitle(),
                          QStringLiteral("recurring-notification-name"), card);
    setPixelFont(name, 22, true);
    lines->addWidget(name);
    lines->addSpacing(12);
    lines->addWidget(cardLine(t.landingNextDue() + QStringLiteral(": ") + DisplayText::date(dueAt_),
                              QStringLiteral("recurring-notification-due"), card));
    if (landing.recurring) {
        lines->addSpacing(8);
        lines->addWidget(cardLine(t.landingType() + QStringLiteral(": ") + entryTitle(t, landing.recurring->kind),
                                  QStringLiteral("recurring-notification-type"), card));
        lines->addSpacing(8);
        lines->addWidget(cardLine(
            t.amount() + QStringLiteral(": ") + DisplayText::amount(landing.recurring->amount, currencyOf(*providers_)),
            QStringLiteral("recurring-notification-amount"), card));
    }
    lines->addSpacing(8);
    auto* status =
        cardLine(landingStatusText(t, landing, dueAt_), QStringLiteral("recurring-notification-status"), card);
    setPixelFont(status, 15, true);
    lines->addWidget(status);
    // errorText_ outlives the body it is drawn in: redraws and reloads keep the message until
    // postConfirmed() starts the next attempt.
    if (errorText_) {
        lines->addSpacing(12);
        auto* error = cardLine(*errorText_, QStringLiteral("recurring-notification-error"), card);
        QPalette palette = error->palette();
        palette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
        error->setPalette(palette);
        lines->addWidget(error);
    }
    // Decided anew in each rebuild, so after a post the reloaded entry determines whether the
    // button is offered again.
    if (canPostLanding(landing, dueAt_)) {
        lines->addSpacing(20);
        auto* button = new QPushButton(ui::IconFont::icon(QStringLiteral("check_circle")), t.landingPostNow(), card);
        button->setObjectName(QStringLiteral("recurring-notification-post"));
        button->setProperty("fenmorButton", QStringLiteral("filled"));
        button->setMinimumHeight(48);
        connect(button, &QPushButton::clicked, this, &RecurringNotificationScreen::post);
        lines->addWidget(button, 0, Qt::AlignLeft);
    }
    replaceBody(column_, body_, pageWith(card, this));
}

// Only asks the question. The button stays enabled during a write, so busy_ is what turns further
// clicks away. The answer may come when the page is no longer shown, hence the guard in the
// callback.
void RecurringNotificationScreen::post() {
    if (busy_) return;
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& t = texts();
    const ui::StillShown shown(this);
    ui::showConfirmDialog(host->navigator(),
                          {.dialog = {.title = t.landingPostNow(),
                                      .cancelLabel = t.landingCancel(),
                                      .actionLabel = t.landingPostNow(),
                                      .objectName = QStringLiteral("recurring-notification-confirm")},
                           .message = t.landingPostQuestion(),
                           .keyboardOnAction = true},
                          [this, shown](bool confirmed) {
                              if (confirmed && shown) postConfirmed();
                          });
}

// Checks again after the question: while it was open, another post may have started or a reload
// may have emptied current_, which is dereferenced below.
void RecurringNotificationScreen::postConfirmed() {
    if (busy_ || !current_ || !services_.repository) return;
    // Set before the write is queued and released only in the completion, so a page has at most
    // one post under way. The id and the time are copied into the writer's lambda, which runs on
    // another thread and does not use the page.
    busy_ = true;
    errorText_.reset();
    // Through the writer thread, which commits off this one; the
    // page stays busy until then.
    ui::whenWritten(this,
                    services_.repository.write([id = templateId_, due = landingPostTime(*current_, dueAt_)](
                                                   FinanceRepository& ledger) { ledger.postRecurring(id, due); }),
                    [this](QFuture<void> written) {
                        const ui::StillShown shown(this);
                        bool posted = false;
                        try {
                            // Rethrows an exception stored in the future, so posted becomes true
                            // only after a write that succeeded.
                            written.waitForFinished();
                            posted = true;
                        } catch (const std::exception&) {
                            // The text is made inside the handler, because
                            // std::current_exception() no longer gives this exception once the
                            // handler has ended.
                            if (shown) errorText_ = landingPostFailureText(texts(), std::current_exception());
                        }
                        if (!shown) return;
                        // reload() follows success and failure alike, so the card shows the
                        // ledger's status and any error set above. The feedback comes last, after
                        // the page is redrawn.
                        busy_ = false;
                        reload();
                        if (posted) showSavedFeedback(this, texts());
                    });
}

// No reload is needed: the loaded entry stays the same and only the words around it change.
void RecurringNotificationScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}

// ---- the budget landing page ----------------------------------------------------

BudgetNotificationScreen::BudgetNotificationScreen(const AppServices& services, const QString& budgetId,
                                                   QWidget* parent)
    : QWidget(parent), services_(services), budgetId_(budgetId) {
    setObjectName(QStringLiteral("budget-notification-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Both signals go to rebuilds_ instead of straight into rebuild(), which reads the budgets
    // each time. The first drawing is a direct call, so the page has a body when the constructor
    // ends.
    auto schedule = [this] { rebuilds_.schedule(); };
    connect(&providers_->setting(settings_keys::currency), &ProviderBase::valueChanged, this, schedule);
    connect(&providers_->revision(), &RevisionProvider::changed, this, schedule);
    rebuild();
}

BudgetNotificationScreen::~BudgetNotificationScreen() = default;

QString BudgetNotificationScreen::pageTitle(const AppLocalizations& t) { return t.landingBudgetTitle(); }

void BudgetNotificationScreen::rebuild() {
    const AppLocalizations& t = texts();
    // The optional keeps a failed read apart from an empty list. No repository or a std::exception
    // leaves it empty and gives the loading state; a list without this budget, even one of length
    // zero, leads to the missing notice.
    std::optional<QList<BudgetStatus>> budgets;
    try {
        if (services_.repository) budgets = services_.repository->budgets();
    } catch (const std::exception&) {
        budgets.reset();
    }
    if (!budgets) {
        replaceBody(column_, body_, new ui::FenmorLoadingState(this));
        return;
    }
    // Points into *budgets, so that list must stay unchanged until the card is built. The first
    // matching id is taken, and null after the loop means the budget is not in the list.
    const BudgetStatus* budget = nullptr;
    for (const BudgetStatus& candidate : *budgets) {
        if (candidate.id == budgetId_) {
            budget = &candidate;
            break;
        }
    }
    if (!budget) {
        auto* missing = new QLabel(t.landingBudgets(), this);
        missing->setObjectName(QStringLiteral("budget-notification-missing"));
        missing->setAlignment(Qt::AlignCenter);
        replaceBody(column_, body_, missing);
        return;
    }
    const QString currency = currencyOf(*providers_);
    QVBoxLayout* lines = nullptr;
    QWidget* card = landingCard(QStringLiteral("budget-notification-card"), lines, nullptr);
    auto* name = cardLine(builtInCategoryName(t, budget->categorySystemKey, budget->categoryName),
                          QStringLiteral("budget-notification-name"), card);
    setPixelFont(name, 22, true);
    lines->addWidget(name);
    lines->addSpacing(14);
    lines->addWidget(cardLine(t.amount() + QStringLiteral(": ") + DisplayText::amount(budget->amount, currency),
                              QStringLiteral("budget-notification-limit"), card));
    lines->addSpacing(8);
    lines->addWidget(cardLine(t.expense() + QStringLiteral(": ") + DisplayText::amount(budget->spent, currency),
                              QStringLiteral("budget-notification-spent"), card));
    lines->addSpacing(8);
    // One verdict serves the remaining line and the bar, so both turn to the error colour
    // together.
    const bool overspent = budgetOverspent(budget->spent, budget->amount);
    const ui::KitTheme& theme = ui::KitTheme::current();
    QLabel* remaining = cardLine(budgetRemainingText(t, budget->spent, budget->amount, currency),
                                 QStringLiteral("budget-notification-remaining"), card);
    if (overspent) {
        QPalette palette = remaining->palette();
        palette.setColor(QPalette::WindowText, theme.error);
        remaining->setPalette(palette);
    }
    lines->addWidget(remaining);
    lines->addSpacing(14);
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("budget-notification-progress"));
    bar->setRange(0, kProgressSteps);
    // Adding 0.5 makes the cast round instead of cut: a progress of 0.6667 gives 666.7 + 0.5 =
    // 667.2, so 667 and not 666. QProgressBar ignores a value outside its range, so the fraction
    // has to lie between 0 and 1.
    bar->setValue(static_cast<int>(budgetProgress(budget->spent, budget->amount) * kProgressSteps + 0.5));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    // The fill says at a glance whether the limit was passed.
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Highlight, overspent ? theme.error : theme.primary);
    bar->setPalette(barPalette);
    lines->addWidget(bar);
    lines->addSpacing(12);
    lines->addWidget(cardLine(budgetPeriodText(budget->start, budget->end, layoutDirection()),
                              QStringLiteral("budget-notification-period"), card));
    replaceBody(column_, body_, pageWith(card, this));
}

// Redraws at once, not through rebuilds_, and reads the budgets again on the way.
void BudgetNotificationScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}

}  // namespace fenmor
