/*
 * Lays out titled pages that share one scrolling column, holding a heading above a line of body
 * text. The base constructor builds the column and then fills the labels through two
 * AppLocalizations getters stored as member pointers; a language change calls the same getters
 * again. Subclass constructors choose the getters, append their own widgets through column() and
 * end with a stretch. That order matters, since the stretch takes up the spare height and keeps
 * what comes before it at the top.
 */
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
    // PageBody wraps the content before it goes into the scroll area; column_ stays the layout of
    // the inner content widget, so subclasses can still add to it.
    scroll->setWidget(new PageBody(content));
    outer->addWidget(scroll);
    // Must come after both labels are created, because it writes to them.
    retranslate();
}

void PlaceholderPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlaceholderPage::retranslate() {
    // title_ and body_ point to getters and are called here on the active texts; storing the
    // getter rather than a string is what lets the labels change language later.
    titleLabel_->setText((texts().*title_)());
    bodyLabel_->setText((texts().*body_)());
}

// ---- pushed pages ----

DisplaySettingsScreen::DisplaySettingsScreen(const AppServices& services, QWidget* parent)
    : PlaceholderPage(QStringLiteral("display-settings-screen"), &AppLocalizations::customizeHome,
                      &AppLocalizations::placeholderDisplaySettingsBody, parent) {
    Q_UNUSED(services);
    column()->addStretch(1);
}

QString DisplaySettingsScreen::pageTitle(const AppLocalizations& t) { return t.customizeHome(); }

// With a null service the heading stays the same, but the body line becomes the no-notifications
// text and an empty state is added below it. The base class is built before service_, so the
// choice of body has to read the parameter.
NotificationCenterScreen::NotificationCenterScreen(NotificationService* service, QWidget* parent)
    : PlaceholderPage(QStringLiteral("notification-center-screen"), &AppLocalizations::notificationsTooltip,
                      service ? &AppLocalizations::placeholderNotificationsBody
                              : &AppLocalizations::placeholderNoNotifications,
                      parent),
      service_(service) {
    if (!service_) {
        // The layout's parent widget is the content widget inside the scroll area, so the empty
        // state scrolls with the labels.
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

}  // namespace fenmor
