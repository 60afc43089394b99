#include "ui/screens/placeholder_screens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/action_sheet.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// A row of a page that stands for a control still to come; it carries the
// key the tour points at.
QWidget* keyedItem(const QString& key, const QString& label, const QString& iconName, QWidget* parent) {
    return new ui::ActionRow({.code = key, .label = label, .iconName = iconName, .objectName = key}, parent);
}

// An area of a page whose content is still to come, carrying the tour's key.
QLabel* keyedArea(const QString& key, const QString& text, QWidget* parent) {
    auto* area = new QLabel(text, parent);
    area->setObjectName(key);
    area->setWordWrap(true);
    area->setMinimumHeight(64);
    area->setMargin(12);
    area->setFrameShape(QFrame::StyledPanel);
    return area;
}

}  // namespace

// ---- PlaceholderPage ----

PlaceholderPage::PlaceholderPage(const QString& objectName, Text title, Text body, QWidget* parent)
    : QWidget(parent), title_(title), body_(body) {
    setObjectName(objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(objectName + QStringLiteral("-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 16, 0, 96);  // room for the floating add button
    column_->setSpacing(12);
    titleLabel_ = new QLabel(content);
    titleLabel_->setObjectName(QStringLiteral("placeholder-title"));
    QFont font = titleLabel_->font();
    font.setPixelSize(22);
    titleLabel_->setFont(font);
    titleLabel_->setWordWrap(true);
    column_->addWidget(titleLabel_);
    bodyLabel_ = new QLabel(content);
    bodyLabel_->setObjectName(QStringLiteral("placeholder-body"));
    bodyLabel_->setWordWrap(true);
    column_->addWidget(bodyLabel_);
    scroll->setWidget(new PageBody(content));
    outer->addWidget(scroll);
    retranslate();
}

void PlaceholderPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlaceholderPage::retranslate() {
    titleLabel_->setText((texts().*title_)());
    bodyLabel_->setText((texts().*body_)());
}

// ---- pages of the frame ----

DashboardScreen::DashboardScreen(const AppServices& services, DashboardCallbacks callbacks, QWidget* parent)
    : PlaceholderPage(QStringLiteral("dashboard-screen"), &AppLocalizations::pageHome,
                      &AppLocalizations::placeholderHomeOverview, parent),
      callbacks_(std::move(callbacks)) {
    Q_UNUSED(services);
    const AppLocalizations& t = texts();
    QWidget* content = column()->parentWidget();
    column()->addWidget(keyedArea(QStringLiteral("home-overview"), t.tourTotalMoneyTitle(), content));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto quick = [&](const QString& key, const QString& label, const QString& icon, std::function<void()> action) {
        // A tool button keeps icon and label together in both reading directions.
        auto* button = new QToolButton(content);
        button->setObjectName(key);
        button->setText(label);
        button->setIcon(ui::IconFont::icon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(48);
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        actions->addWidget(button);
    };
    quick(QStringLiteral("home-add-expense"), t.expense(), QStringLiteral("remove_circle_outline"), [this] {
        if (callbacks_.onQuickAdd) callbacks_.onQuickAdd(EntryKind::expense);
    });
    quick(QStringLiteral("home-add-income"), t.income(), QStringLiteral("add_circle_outline"), [this] {
        if (callbacks_.onQuickAdd) callbacks_.onQuickAdd(EntryKind::income);
    });
    quick(QStringLiteral("home-add-transfer"), t.transfer(), QStringLiteral("swap_horiz"), [this] {
        if (callbacks_.onQuickAdd) callbacks_.onQuickAdd(EntryKind::transfer);
    });
    quick(QStringLiteral("home-add-debt"), t.debt(), QStringLiteral("handshake"), [this] {
        if (callbacks_.onDebt) callbacks_.onDebt();
    });
    column()->addLayout(actions);

    column()->addWidget(new SectionHeading({.title = t.wallets(),
                                            .actionLabel = t.placeholderSeeAll(),
                                            .onAction = [this] { if (callbacks_.onWallets) callbacks_.onWallets(); },
                                            .iconName = QStringLiteral("add"),
                                            .iconTooltip = t.placeholderAddWallet(),
                                            .iconKey = QStringLiteral("home-add-wallet"),
                                            .objectName = QStringLiteral("home-wallets-heading")},
                                           content));
    column()->addWidget(new SectionHeading({.title = t.people(),
                                            .actionLabel = t.placeholderSeeAll(),
                                            .onAction = [this] { if (callbacks_.onPeople) callbacks_.onPeople(); },
                                            .iconName = QStringLiteral("add"),
                                            .iconTooltip = t.placeholderAddPerson(),
                                            .iconKey = QStringLiteral("home-add-person"),
                                            .objectName = QStringLiteral("home-people-heading")},
                                           content));
    column()->addWidget(
        new SectionHeading({.title = t.placeholderRecentActivity(),
                            .actionLabel = t.placeholderViewAll(),
                            .onAction = [this] { if (callbacks_.onTransactions) callbacks_.onTransactions(); },
                            .objectName = QStringLiteral("home-recent-transactions-heading")},
                           content));
    column()->addStretch(1);
}

TransactionsScreen::TransactionsScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("transactions-screen"), &AppLocalizations::pageTransactions,
                      &AppLocalizations::placeholderTransactionsBody, parent) {
    Q_UNUSED(services);
    QWidget* content = column()->parentWidget();
    auto* row = new QHBoxLayout;
    search_ = new QLineEdit(content);
    search_->setObjectName(QStringLiteral("tutorial-transactions-search"));
    search_->setPlaceholderText(texts().placeholderSearchTransactions());
    search_->setClearButtonEnabled(true);
    row->addWidget(search_, 1);
    auto* filters = new QToolButton(content);
    filters->setText(texts().filters());
    filters->setIcon(ui::IconFont::icon(QStringLiteral("filter_list")));
    filters->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filters->setMinimumHeight(36);
    filters->setObjectName(QStringLiteral("tutorial-transactions-filters"));
    row->addWidget(filters);
    column()->insertLayout(0, row);
    column()->addStretch(1);
}

void TransactionsScreen::focusSearch() { search_->setFocus(Qt::ShortcutFocusReason); }

WalletsScreen::WalletsScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("wallets-screen"), &AppLocalizations::wallets,
                      &AppLocalizations::placeholderWalletsBody, parent) {
    Q_UNUSED(services);
    QWidget* content = column()->parentWidget();
    column()->addWidget(new SectionHeading({.title = texts().wallets(),
                                            .actionLabel = texts().add(),
                                            .objectName = QStringLiteral("tutorial-wallets-add")},
                                           content));
    column()->addWidget(keyedArea(QStringLiteral("tutorial-wallets-list"), texts().placeholderWalletsBody(), content));
    column()->addStretch(1);
}

OwnersScreen::OwnersScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("owners-screen"), &AppLocalizations::people,
                      &AppLocalizations::placeholderPeopleBody, parent) {
    Q_UNUSED(services);
    QWidget* content = column()->parentWidget();
    column()->addWidget(new SectionHeading({.title = texts().people(),
                                            .actionLabel = texts().add(),
                                            .objectName = QStringLiteral("tutorial-people-add")},
                                           content));
    column()->addWidget(keyedArea(QStringLiteral("tutorial-people-list"), texts().placeholderPeopleBody(), content));
    column()->addStretch(1);
}

void OwnersScreen::showLoanDetails(QWidget* context, const AppServices& services, const LoanRecord& loan,
                                   const QString& currency, std::function<void()> onClosed) {
    Q_UNUSED(services);
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        if (onClosed) onClosed();
        return;
    }
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("loan-details-sheet"));
    sheet->setProperty("loanId", loan.id);
    sheet->setProperty("currency", currency);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 8, 24, 24);
    auto* title = new QLabel(loan.title.isEmpty() ? texts().placeholderLoanTitle() : loan.title, sheet);
    QFont font = title->font();
    font.setPixelSize(22);
    title->setFont(font);
    column->addWidget(title);
    auto* body = new QLabel(texts().placeholderLoanBody(), sheet);
    body->setWordWrap(true);
    column->addWidget(body);
    host->navigator().showSheet<bool>(sheet, {.objectName = QStringLiteral("loan-details")},
                                      [onClosed](std::optional<bool>) {
                                          if (onClosed) onClosed();
                                      });
}

ReportsScreen::ReportsScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("reports-screen"), &AppLocalizations::reports,
                      &AppLocalizations::placeholderReportsBody, parent) {
    Q_UNUSED(services);
    QWidget* content = column()->parentWidget();
    column()->addWidget(keyedArea(QStringLiteral("tutorial-reports-summary"), texts().reports(), content));
    column()->addStretch(1);
}

SettingsScreen::SettingsScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("settings-screen"), &AppLocalizations::pageSettings,
                      &AppLocalizations::placeholderSettingsBody, parent) {
    Q_UNUSED(services);
    QWidget* content = column()->parentWidget();
    column()->addWidget(keyedItem(QStringLiteral("tutorial-settings-backup"), texts().placeholderExportBackup(),
                                  QStringLiteral("backup"), content));
    column()->addWidget(keyedItem(QStringLiteral("tutorial-settings-security"), texts().placeholderAppLock(),
                                  QStringLiteral("lock"), content));
    column()->addWidget(keyedItem(QStringLiteral("tutorial-settings-reset"), texts().placeholderFinancialReset(),
                                  QStringLiteral("delete_forever"), content));
    column()->addStretch(1);
}

// ---- pushed pages ----

DisplaySettingsScreen::DisplaySettingsScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("display-settings-screen"), &AppLocalizations::customizeHome,
                      &AppLocalizations::placeholderDisplaySettingsBody, parent) {
    Q_UNUSED(services);
    column()->addStretch(1);
}

QString DisplaySettingsScreen::pageTitle(const AppLocalizations& t) { return t.customizeHome(); }

PlanningScreen::PlanningScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("planning-screen"), &AppLocalizations::placeholderPlanningTitle,
                      &AppLocalizations::placeholderPlanningBody, parent) {
    Q_UNUSED(services);
    column()->addStretch(1);
}

QString PlanningScreen::pageTitle(const AppLocalizations& t) { return t.placeholderPlanningTitle(); }

SyncScreen::SyncScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("sync-screen"), &AppLocalizations::placeholderSyncTitle,
                      &AppLocalizations::placeholderSyncBody, parent) {
    Q_UNUSED(services);
    column()->addStretch(1);
}

QString SyncScreen::pageTitle(const AppLocalizations& t) { return t.placeholderSyncTitle(); }

ConflictScreen::ConflictScreen(SyncController* controller, QWidget* parent)
    : PlaceholderPage(QStringLiteral("conflict-screen"), &AppLocalizations::placeholderConflictsTitle,
                      &AppLocalizations::placeholderConflictsBody, parent),
      controller_(controller) {
    column()->addStretch(1);
}

QString ConflictScreen::pageTitle(const AppLocalizations& t) { return t.placeholderConflictsTitle(); }

NotificationCenterScreen::NotificationCenterScreen(NotificationService* service, QWidget* parent)
    : PlaceholderPage(QStringLiteral("notification-center-screen"), &AppLocalizations::notificationsTooltip,
                      service ? &AppLocalizations::placeholderNotificationsBody
                              : &AppLocalizations::placeholderNoNotifications,
                      parent),
      service_(service) {
    if (!service_) {
        column()->addWidget(new EmptyState(texts().placeholderNoNotifications(), QStringLiteral("notifications_none"),
                                           column()->parentWidget()));
    }
    column()->addStretch(1);
}

QString NotificationCenterScreen::pageTitle(const AppLocalizations& t) { return t.notificationsTooltip(); }

RecurringNotificationScreen::RecurringNotificationScreen(const AppServices& services, const QString& templateId,
                                                         UtcTime dueAt, QWidget* parent)
    : PlaceholderPage(QStringLiteral("recurring-notification-screen"), &AppLocalizations::placeholderRecurringTitle,
                      &AppLocalizations::placeholderRecurringBody, parent),
      templateId_(templateId),
      dueAt_(dueAt) {
    Q_UNUSED(services);
    column()->addStretch(1);
}

QString RecurringNotificationScreen::pageTitle(const AppLocalizations& t) { return t.placeholderRecurringTitle(); }

BudgetNotificationScreen::BudgetNotificationScreen(const AppServices& services, const QString& budgetId,
                                                   QWidget* parent)
    : PlaceholderPage(QStringLiteral("budget-notification-screen"), &AppLocalizations::placeholderBudgetTitle,
                      &AppLocalizations::placeholderBudgetBody, parent),
      budgetId_(budgetId) {
    Q_UNUSED(services);
    column()->addStretch(1);
}

QString BudgetNotificationScreen::pageTitle(const AppLocalizations& t) { return t.placeholderBudgetTitle(); }

// ---- SyncHomeButton ----

SyncHomeButton::SyncHomeButton(const AppServices& services, QWidget* parent) : QToolButton(parent) {
    Q_UNUSED(services);
    setObjectName(QStringLiteral("sync-home-button"));
    setAutoRaise(true);
    setIcon(ui::IconFont::icon(QStringLiteral("sync")));
    setIconSize(QSize(24, 24));
    setMinimumSize(40, 40);
    connect(this, &QToolButton::clicked, this, &SyncHomeButton::openStatus);
    retranslate();
}

void SyncHomeButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void SyncHomeButton::retranslate() {
    setToolTip(texts().placeholderSyncStatus());
    setAccessibleName(texts().placeholderSyncStatus());
}

void SyncHomeButton::openStatus() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("sync-status-sheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 8, 24, 24);
    auto* title = new QLabel(texts().placeholderSyncStatus(), sheet);
    QFont font = title->font();
    font.setPixelSize(22);
    title->setFont(font);
    column->addWidget(title);
    auto* body = new QLabel(texts().placeholderSyncBody(), sheet);
    body->setWordWrap(true);
    column->addWidget(body);
    host->navigator().showSheet<bool>(sheet, {.objectName = QStringLiteral("sync-status")});
}

}  // namespace fenmor
