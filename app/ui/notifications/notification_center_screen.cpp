/*
 * Draws the notification inbox as a list of cards and turns a tap into a payload for whoever
 * opened the page. open() pushes the page onto the overlay host's navigator and ties payloadChosen
 * to finishing that route, so the payload comes out at onClosed. openItem() and markAllRead()
 * write to the inbox and leave the cards alone; the inbox's changed signal then brings rebuild(),
 * which replaces the whole body under column_. The bar buttons live outside that body, so
 * retranslate() looks after them separately.
 */
#include "ui/notifications/notification_center_screen.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "frame_services/diagnostics/diagnostic_event_log.h"
#include "frame_services/notifications/notification_service.h"
#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/notifications/notification_pages_model.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kIconSize = 24;
constexpr int kDotSize = 10;
constexpr double kUnreadTint = 0.45;

const AppLocalizations& texts() { return AppLocalizations::active(); }

QToolButton* barButton(const QString& key, const QString& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(ui::IconFont::icon(icon));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setAutoRaise(true);
    button->setMinimumSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);  // a click leaves no focus mark
    return button;
}

// One inbox item: a rounded card that takes a tap; an unread alert is tinted
// with the primary container colour and carries a dot at the end.
class NotificationCard : public QAbstractButton {
public:
    // The look is fixed here: nothing updates unread_ or the labels later, and a card whose item
    // changes is replaced by the screen's rebuild().
    NotificationCard(const InboxNotification& item, QWidget* parent)
        : QAbstractButton(parent), unread_(isUnreadAlert(item)) {
        setObjectName(QStringLiteral("notification-") + item.id);
        setProperty("unread", unread_);
        setProperty("upcoming", item.upcoming);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(item.title);

        const ui::KitTheme& theme = ui::KitTheme::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("notification-icon"));
        const QString iconName = item.upcoming ? QStringLiteral("schedule") : QStringLiteral("notifications_active");
        icon->setProperty("iconName", iconName);
        const QColor iconColor = item.upcoming ? theme.onSurfaceVariant : theme.primary;
        icon->setPixmap(ui::IconFont::pixmap(iconName, kIconSize, iconColor, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);

        auto* words = new QVBoxLayout;
        words->setSpacing(4);
        auto* title = new QLabel(item.title, this);
        title->setObjectName(QStringLiteral("notification-title"));
        title->setWordWrap(true);
        setPixelFont(title, 15, true);
        words->addWidget(title);
        auto* body = new QLabel(item.body, this);
        body->setObjectName(QStringLiteral("notification-body"));
        body->setWordWrap(true);
        words->addWidget(body);
        auto* time = new QLabel(notificationTimeText(item.at), this);
        time->setObjectName(QStringLiteral("notification-time"));
        QPalette muted = time->palette();
        muted.setColor(QPalette::WindowText, theme.onSurfaceVariant);
        time->setPalette(muted);
        words->addWidget(time);
        // The labels let the mouse through, so a press on the text or the icon goes straight to
        // the card, which is the widget that reports clicked.
        for (QLabel* label : {title, body, time}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            // An alert kept from the other language stays on the reading side.
            ui::alignToReadingStart(label);
        }
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addLayout(words, 1);

        if (unread_) {
            auto* dot = new QWidget(this);
            dot->setObjectName(QStringLiteral("notification-unread-dot"));
            dot->setFixedSize(kDotSize, kDotSize);
            dot->setAttribute(Qt::WA_TransparentForMouseEvents);
            dot->setStyleSheet(
                QStringLiteral("background: %1; border-radius: %2px;").arg(theme.primary.name()).arg(kDotSize / 2));
            row->addWidget(dot, 0, Qt::AlignVCenter);
        }
    }

    // These four answer from the layout installed in the constructor. Title and body wrap, so a
    // narrower card needs more height, and heightForWidth() passes that on to the list.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // QAbstractButton leaves painting to its subclass, so the card is drawn here and the child
    // labels come on top. Shading follows the tint, so hover and press darken an unread card from
    // its own colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::KitTheme& theme = ui::KitTheme::current();
        QColor fill = financeSurfaces().card;
        if (unread_) {
            // The tint over the card, so the text keeps its contrast.
            QColor tint = theme.primaryContainer;
            tint.setAlphaF(kUnreadTint);
            // Each channel is mixed into an opaque colour: with the card at 1.0 and the tint at
            // 0.6 the result is 1.0 * 0.55 + 0.6 * 0.45 = 0.82.
            fill = QColor::fromRgbF(fill.redF() * (1 - kUnreadTint) + tint.redF() * kUnreadTint,
                                    fill.greenF() * (1 - kUnreadTint) + tint.greenF() * kUnreadTint,
                                    fill.blueF() * (1 - kUnreadTint) + tint.blueF() * kUnreadTint);
        }
        // Pressed is tested before hovered, since the pointer is normally over a card being
        // pressed. darker(108) divides the brightness by 1.08, so 255 becomes 236; hovering gives
        // 245.
        if (isDown())
            fill = fill.darker(108);
        else if (underMouse())
            fill = fill.darker(104);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.fillPath(path, fill);
        if (ui::FocusMarks::shown(this)) {
            painter.setPen(QPen(theme.primary, 2));
            painter.drawPath(path);
        }
    }

private:
    bool unread_;
};

}  // namespace

// The service may be null: then there is no mark-all button and no inbox to listen to. column_ and
// settings_ have to exist before the last two calls, which use them without a check.
NotificationCenterScreen::NotificationCenterScreen(NotificationService* service, QWidget* parent)
    : QWidget(parent), service_(service), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("notification-center-screen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);

    if (service_) {
        markAll_ = barButton(QStringLiteral("notifications-mark-all-read"), QStringLiteral("done_all"), this);
        connect(markAll_, &QToolButton::clicked, this, &NotificationCenterScreen::markAllRead);
        connect(service_->inbox(), &NotificationInbox::changed, this, &NotificationCenterScreen::rebuild);
    }
    settings_ = barButton(QStringLiteral("notifications-settings"), QStringLiteral("settings"), this);
    connect(settings_, &QToolButton::clicked, this, [this] { NotificationSettingsScreen::open(this); });
    retranslate();
    rebuild();
}

QString NotificationCenterScreen::pageTitle(const AppLocalizations& t) { return t.notifyCenterTitle(); }

// Outside an overlay host it returns before a page is created, and onClosed is not called.
void NotificationCenterScreen::open(QWidget* from, NotificationService* service, DiagnosticEventLog* eventLog,
                                    std::function<void(std::optional<QString>)> onClosed) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    if (!host) return;
    auto* page = new NotificationCenterScreen(service);
    page->setEventLog(eventLog);
    const ui::Route<QString> route =
        host->navigator().pushPage<QString>(page,
                                            {.title = pageTitle(texts()),
                                             .backTooltip = texts().pageBackTooltip(),
                                             .objectName = QStringLiteral("notification-center-page"),
                                             .actions = page->barActions()},
                                            std::move(onClosed));
    // The route is known only once the page is pushed, so this connection comes after pushPage().
    // The lambda holds its own copy of the route, and the connection ends with the page.
    connect(page, &NotificationCenterScreen::payloadChosen, page,
            [route](const QString& payload) { route.finish(payload); });
}

// Keeps the address, not a copy, so the clock must outlive its use by the page. The rebuild is
// needed because recent and upcoming are split against clock_->now().
void NotificationCenterScreen::setClock(const Clock& clock) {
    clock_ = &clock;
    rebuild();
}

QList<QWidget*> NotificationCenterScreen::barActions() const {
    QList<QWidget*> actions;
    if (markAll_) actions.append(markAll_);
    if (settings_) actions.append(settings_);
    return actions;
}

// The mark comes first, because the signal finishes the route of a page pushed by open(). Marking
// can set off changed and so rebuild(), which may take the tapped card out of the layout before
// the payload is sent. The guard is made before the mark and asked after it, so a page that went
// away in between emits nothing.
void NotificationCenterScreen::openItem(const InboxNotification& item) {
    const ui::StillShown shown(this);
    if (service_) {
        try {
            service_->inbox()->markRead(item.id);
        } catch (const std::exception&) {
            // The read mark only changes the look of the card; the tap still
            // leads where the alert points.
            recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
        }
    }
    if (shown) emit payloadChosen(item.payload);
}

// The redraw comes from the inbox's changed signal. A std::exception ends here as a diagnostic
// event and does not reach the click that called this.
void NotificationCenterScreen::markAllRead() {
    if (!service_) return;
    try {
        service_->inbox()->markAllRead();
    } catch (const std::exception&) {
        recordDiagnosticEvent(eventLog_, DiagnosticEventCode::notificationFailed);
    }
}

void NotificationCenterScreen::rebuild() {
    if (body_) {
        column_->removeWidget(body_);
        // hide() takes the old body off the screen at once, while deleteLater() keeps the object
        // until control is back in the event loop. A rebuild can start inside the click of a card
        // in this body, and deleting it here would destroy the sender in the middle of its signal.
        body_->hide();
        body_->deleteLater();
    }
    const AppLocalizations& t = texts();
    const std::vector<InboxNotification> items =
        service_ ? service_->inbox()->items() : std::vector<InboxNotification>{};
    if (!service_) {
        auto* message = new QLabel(t.notifyCenterEmpty(), this);
        message->setObjectName(QStringLiteral("empty-state-message"));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        body_ = message;
    } else if (items.empty()) {
        body_ = new EmptyState(t.notifyCenterEmpty(), QStringLiteral("notifications_off"), this);
    } else {
        auto* list = new QWidget(this);
        QVBoxLayout* sections = scrollingPageColumn(list, QStringLiteral("notification-center-list"), 16);
        sections->setContentsMargins(0, 16, 0, 24);
        sections->setSpacing(8);
        const NotificationSections split = notificationSections(items, clock_->now());
        // An empty part returns before its heading is made: three recent items and no upcoming
        // ones give one heading and three cards.
        auto section = [&](const QString& heading, const QString& key, const std::vector<InboxNotification>& part) {
            if (part.empty()) return;
            auto* title = new QLabel(heading, list);
            title->setObjectName(key);
            setPixelFont(title, 16, true);
            title->setContentsMargins(4, 8, 4, 4);
            sections->addWidget(title);
            for (const InboxNotification& item : part) sections->addWidget(card(item, list));
        };
        section(t.notifyCenterRecent(), QStringLiteral("notification-recent-heading"), split.recent);
        section(t.notifyCenterUpcoming(), QStringLiteral("notification-upcoming-heading"), split.upcoming);
        sections->addStretch(1);
        body_ = list;
    }
    column_->addWidget(body_);
}

// The handler copies the item, because the vectors rebuild() reads from are gone when it returns,
// while the card stays to be clicked.
QWidget* NotificationCenterScreen::card(const InboxNotification& item, QWidget* parent) {
    auto* result = new NotificationCard(item, parent);
    connect(result, &QAbstractButton::clicked, this, [this, item] { openItem(item); });
    return result;
}

void NotificationCenterScreen::retranslate() {
    const AppLocalizations& t = texts();
    if (markAll_) {
        markAll_->setToolTip(t.notifyCenterMarkAllRead());
        markAll_->setAccessibleName(t.notifyCenterMarkAllRead());
    }
    settings_->setToolTip(t.notifyCenterSettings());
    settings_->setAccessibleName(t.notifyCenterSettings());
}

// Both calls are needed: one renews the bar buttons, the other the headings, messages and times
// whose text was made when the body was built.
void NotificationCenterScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        rebuild();
    }
}

}  // namespace fenmor
