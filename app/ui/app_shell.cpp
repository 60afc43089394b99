/*
 * Builds the main frame and decides which page it shows. The state at its centre is currentPage_:
 * selectPage() changes it, and refresh() then brings the title, the buttons, both navigation bars
 * and the page stack in line with it and with the frame's width. Pages are built at their first
 * visit and kept. Shortcuts, notification payloads and the guided tour feed into the same path or
 * push pages over the frame through the overlay host's navigator. Settings is the special case: a
 * page of the stack in a wide frame, a pushed page in a narrow one.
 */
#include "ui/app_shell.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/worker.h"
#include "frame_services/notifications/notification_service.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/all_pages.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/sync/sync_home_button.h"
#include "ui/tour/tour_engine.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {

namespace {

using namespace std::chrono_literals;

// Looked up at each call instead of being stored, so retranslate() works with whichever
// localisation is active by then.
const AppLocalizations& texts() { return AppLocalizations::active(); }

// One row of kPages, which destination() indexes with shellPageIndex(page). The rows must
// therefore stand in the index order of the pages, or a button gets the icon and key of another
// page.
struct PageSpec {
    const char* icon;
    const char* key;  // the destination buttons are "navigation-rail-" / "navigation-bar-" + key
};

// clang-format off
const PageSpec kPages[kShellPages.size()] = {
    {"dashboard", "home"},
    {"receipt", "transactions"},
    {"account_balance_wallet", "wallets"},
    {"people", "people"},
    {"insights", "reports"},
    {"settings", "settings"},
};
// clang-format on

QString pageLabel(ShellPage page) {
    // Settings leaves the switch and takes the final return, so each path gives a label. Leaving
    // out a default label lets a compiler that checks enum switches point out a page added without
    // a case.
    const AppLocalizations& t = texts();
    switch (page) {
        case ShellPage::home: return t.pageHome();
        case ShellPage::transactions: return t.pageTransactions();
        case ShellPage::wallets: return t.wallets();
        case ShellPage::people: return t.people();
        case ShellPage::reports: return t.reports();
        case ShellPage::settings: break;
    }
    return t.pageSettings();
}

// Makes an icon-only button whose object name is `key`. Its tooltip and accessible name are left
// empty here; retranslate() fills them in, so a new button needs its lines there too.
QToolButton* appBarButton(const QString& key, const QString& iconName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setIcon(ui::IconFont::icon(iconName));
    button->setIconSize(QSize(24, 24));
    button->setMinimumSize(40, 40);
    // Reached by Tab; a click, after which the focus comes back to it when
    // its page closes, leaves no focus mark.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Makes the button of one page for the rail or the bottom bar; the prefix keeps the object names
// of the two apart, as in "navigation-rail-home" and "navigation-bar-home". The label comes from
// retranslate(), and the caller's button group decides which button is checked.
QToolButton* destination(ShellPage page, const QString& prefix, QWidget* parent) {
    const PageSpec& spec = kPages[shellPageIndex(page)];
    auto* button = new QToolButton(parent);
    button->setObjectName(prefix + QString::fromLatin1(spec.key));
    button->setCheckable(true);
    button->setAutoRaise(true);
    // The style sheet gives the chosen destination a tonal pill, not the
    // native sunken frame of a checked tool button.
    button->setProperty("fenmorNavigation", true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(ui::IconFont::icon(QString::fromLatin1(spec.icon)));
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Whether `widget` takes typed text (a read-only field does not).
bool isEditableText(const QWidget* widget) {
    // Each class needs its own test: QTextEdit and QPlainTextEdit are not related by inheritance,
    // and a spin box is no line edit although it contains one. A null or unrelated widget falls
    // through to false.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    return false;
}

// The part of a "recurring:" payload that names an occurrence: the template id
// and the due time in milliseconds since the epoch.
struct RecurringTarget {
    QString templateId;
    qint64 dueMillis = 0;
};

// Splits the payload at its colons and accepts exactly three parts. "recurring:rent:1700000000000"
// gives the template id "rent" and 1700000000000 as the due time; "recurring:rent" has two parts
// and gives nothing, as does an empty id, a time that is no decimal number, or an id that itself
// contains a colon. The first part is not compared, since openNotification() has matched the
// prefix already.
std::optional<RecurringTarget> recurringTarget(const QString& payload) {
    const QStringList parts = payload.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts.at(1).isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 millis = parts.at(2).toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return RecurringTarget{parts.at(1), millis};
}

// Fills in only the callables the caller left empty, so a supplied one is kept. The defaults
// capture copies of the services or the ledger and nothing of the shell, which lets a copied
// callable run after the frame has gone; the undo action depends on that.
AppShellDependencies withDefaults(const AppServices& services, AppShellDependencies dependencies) {
    if (!dependencies.showEntrySheet) {
        dependencies.showEntrySheet = [services](QWidget* context, EntryKind kind, const EntrySheetOptions& options,
                                                 EntrySheetResult onClosed) {
            showEntrySheet(context, services, kind, options, std::move(onClosed));
        };
    }
    UiLedger ledger = services.repository;
    if (!dependencies.deleteEntry) {
        dependencies.deleteEntry = [ledger](const QString& id) {
            // A missing repository is reported through a failed future, not by throwing here, so
            // the caller meets it in the same place as a write that fails.
            if (!ledger) {
                return failedFuture<void>(
                    std::make_exception_ptr(StateError(QStringLiteral("Entry deletion is not available"))));
            }
            // Through the writer thread, which commits off this one.
            return ledger.write([id](FinanceRepository& writer) { writer.deleteEntry(id); });
        };
    }
    if (!dependencies.loan) {
        dependencies.loan = [ledger](const QString& loanId) {
            // Without a repository the loan counts as not found, and openLoan() then ends without
            // opening a page.
            return ledger ? ledger->loanById(loanId) : std::optional<LoanRecord>();
        };
    }
    if (!dependencies.setting) {
        UiLedger repository = services.repository;
        dependencies.setting = [repository](const QString& key) {
            return repository ? repository->setting(key) : std::optional<QString>();
        };
    }
    return dependencies;
}

}  // namespace

// Passes an empty set of dependencies, which withDefaults() completes from the services.
AppShell::AppShell(const AppServices& services, QWidget* parent) : AppShell(services, {}, parent) {}

AppShell::AppShell(const AppServices& services, AppShellDependencies dependencies, QWidget* parent)
    : QWidget(parent), services_(services), dependencies_(withDefaults(services, std::move(dependencies))) {
    setObjectName(QStringLiteral("app-shell"));
    // The frame holds the focus when nothing inside it does, so the
    // shortcuts work from the first moment.
    setFocusPolicy(Qt::StrongFocus);
    // The order matters. buildFrame() creates the widgets that the other three steps use, and
    // buildTour() hands stack_ to the tour engine, so it must exist by then. refresh() comes last
    // because it builds and shows the first page.
    buildFrame();
    buildTour();
    retranslate();
    refresh();

    // Both services are optional. The connections use the frame as their context, so Qt drops them
    // when the frame is destroyed while the services live on.
    if (services_.tutorial) {
        connect(services_.tutorial, &TutorialController::tourRequested, this, [this] { onTutorialRequest(); });
    }
    if (NotificationService* notifications = services_.notifications) {
        connect(notifications, &NotificationService::tappedPayloadChanged, this, [this] { onNotificationTapped(); });
        connect(notifications->inbox(), &NotificationInbox::changed, this, [this] { updateBell(); });
    }
    // After the first frame: a tour requested before the frame existed, and the
    // payload of a notification tap that launched the application.
    QTimer::singleShot(0, this, [this] {
        onTutorialRequest();
        onNotificationTapped();
    });
}

AppShell::~AppShell() {
    // refresh() may have raised the snack bars by the height of the bottom bar, and the host can
    // outlive this frame, so the inset is taken back. Only the host already found is used; none is
    // looked up during destruction.
    if (host_) host_->snackBars().setBottomInset(0);
}

// ---- layout ----

void AppShell::buildFrame() {
    // Creates the rail and the bottom bar together, whatever the width; refresh() shows the one
    // that fits, so crossing the width limit rebuilds nothing. stack_ fills the frame and holds,
    // from top to bottom, the app bar, the row of rail, divider and page area, and the bottom bar.
    // Labels and most visibility are left to retranslate() and refresh().
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QWidget(this);
    stack_->setObjectName(QStringLiteral("app-shell-stack"));
    outer->addWidget(stack_);

    auto* scaffold = new QVBoxLayout(stack_);
    scaffold->setContentsMargins(0, 0, 0, 0);
    scaffold->setSpacing(0);

    appBar_ = new QWidget(stack_);
    appBar_->setObjectName(QStringLiteral("app-bar"));
    appBar_->setFixedHeight(64);
    auto* bar = new QHBoxLayout(appBar_);
    bar->setContentsMargins(16, 0, 8, 0);
    bar->setSpacing(4);
    title_ = new QLabel(appBar_);
    title_->setObjectName(QStringLiteral("app-bar-title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(22);
    title_->setFont(titleFont);
    // The title takes all the spare width, which keeps the buttons together at the far end of the
    // bar.
    bar->addWidget(title_, 1);
    bar->addSpacing(8);

    // The sync button sits in a wrapper of its own: refresh() hides or shows the wrapper and
    // leaves the button's own visibility flag alone.
    syncStatus_ = new QWidget(appBar_);
    syncStatus_->setObjectName(QStringLiteral("tutorial-sync-status"));
    auto* syncRow = new QHBoxLayout(syncStatus_);
    syncRow->setContentsMargins(0, 0, 0, 0);
    syncRow->addWidget(new SyncHomeButton(services_, syncStatus_));
    bar->addWidget(syncStatus_);

    homeReports_ = appBarButton(QStringLiteral("home-reports"), QStringLiteral("insights"), appBar_);
    connect(homeReports_, &QToolButton::clicked, this, [this] { selectPage(ShellPage::reports); });
    bar->addWidget(homeReports_);
    customizeHome_ = appBarButton(QStringLiteral("customize-home"), QStringLiteral("tune"), appBar_);
    connect(customizeHome_, &QToolButton::clicked, this, [this] { pushDisplaySettings(); });
    bar->addWidget(customizeHome_);
    bell_ = appBarButton(QStringLiteral("notification-bell"), QStringLiteral("notifications_none"), appBar_);
    bell_->setFixedSize(40, 40);
    connect(bell_, &QToolButton::clicked, this, [this] { openNotificationCenter(); });
    badge_ = new QLabel(bell_);
    badge_->setObjectName(QStringLiteral("notification-badge"));
    badge_->setAlignment(Qt::AlignCenter);
    // The badge lies on top of the bell, so without this attribute a click on the number would not
    // reach the button.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont badgeFont = badge_->font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::Bold);
    badge_->setFont(badgeFont);
    const ui::KitTheme& theme = ui::KitTheme::current();
    badge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 0 3px;")
                              .arg(theme.error.name(), theme.onError.name()));
    // The badge is in no layout; updateBell() sizes, places and shows it once there is something
    // unread.
    badge_->hide();
    bar->addWidget(bell_);
    mobileSettings_ = appBarButton(QStringLiteral("mobile-settings"), QStringLiteral("settings"), appBar_);
    connect(mobileSettings_, &QToolButton::clicked, this, [this] { pushSettingsPage(); });
    bar->addWidget(mobileSettings_);
    scaffold->addWidget(appBar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    rail_ = new QWidget(stack_);
    rail_->setObjectName(QStringLiteral("navigation-rail"));
    auto* railColumn = new QVBoxLayout(rail_);
    railColumn->setContentsMargins(8, 8, 8, 8);
    railColumn->setSpacing(4);
    railGroup_ = new QButtonGroup(this);
    // The page index serves as the button's id in the group. idClicked brings it back to be turned
    // into a page, and retranslate() and refresh() find the buttons by it.
    for (const ShellPage page : kShellPages) {
        QToolButton* button = destination(page, QStringLiteral("navigation-rail-"), rail_);
        button->setMinimumSize(72, 56);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        railGroup_->addButton(button, shellPageIndex(page));
        railColumn->addWidget(button);
    }
    railColumn->addStretch(1);
    // idClicked reports clicks and not setChecked(), so the check mark that refresh() sets does
    // not lead back into selectPage().
    connect(railGroup_, &QButtonGroup::idClicked, this, [this](int index) { selectPage(shellPageAt(index)); });
    body->addWidget(rail_);
    // A plain one-pixel strip: autoFillBackground paints it in the palette's Window colour, which
    // is set just below.
    auto* divider = new QFrame(stack_);
    divider->setObjectName(QStringLiteral("navigation-divider"));
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, theme.outline.lighter(160));
    divider->setPalette(dividerPalette);
    divider_ = divider;
    body->addWidget(divider_);

    pageArea_ = new QWidget(stack_);
    pageArea_->setObjectName(QStringLiteral("page-area"));
    auto* pageColumn = new QVBoxLayout(pageArea_);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(pageArea_);
    pages_->setObjectName(QStringLiteral("page-stack"));
    pageColumn->addWidget(pages_);
    // The page area also changes size when a navigation bar appears or disappears inside an
    // unchanged frame, so its own resize events are watched and not only those of the frame.
    pageArea_->installEventFilter(this);
    body->addWidget(pageArea_, 1);
    scaffold->addLayout(body, 1);

    // A child of the page area but in none of its layouts, so it floats over the pages.
    // placeAddButton() has to position it by hand, and raise() keeps it above the page stack,
    // which is its sibling.
    addButton_ = new QToolButton(pageArea_);
    addButton_->setObjectName(QStringLiteral("quick-add-entry"));
    addButton_->setIcon(ui::IconFont::icon(QStringLiteral("add"), theme.onPrimaryContainer));
    addButton_->setIconSize(QSize(24, 24));
    addButton_->setFixedSize(56, 56);
    // Reached by Tab; a click, after which the focus comes back to it when
    // the sheet closes, leaves no focus mark.
    addButton_->setFocusPolicy(Qt::TabFocus);
    addButton_->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton[fenmorFocusMark=\"true\"]:focus { border: 2px solid %3; }")
            .arg(theme.primaryContainer.name(), theme.primaryContainer.darker(106).name(), theme.primary.name()));
    connect(addButton_, &QToolButton::clicked, this, [this] { quickAdd(); });
    addButton_->raise();

    bottomBar_ = new QWidget(stack_);
    bottomBar_->setObjectName(QStringLiteral("navigation-bar"));
    bottomBar_->setFixedHeight(kBottomBarHeight);
    auto* barRow = new QHBoxLayout(bottomBar_);
    barRow->setContentsMargins(4, 4, 4, 4);
    barRow->setSpacing(0);
    barGroup_ = new QButtonGroup(this);
    for (const ShellPage page : kShellPages) {
        // Settings gets no button here, so barGroup_->button() returns null for its index. Code
        // that looks up a bar button must test for that; the rail holds a button for each page.
        if (page == ShellPage::settings) continue;
        QToolButton* button = destination(page, QStringLiteral("navigation-bar-"), bottomBar_);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        barGroup_->addButton(button, shellPageIndex(page));
        barRow->addWidget(button);
    }
    connect(barGroup_, &QButtonGroup::idClicked, this, [this](int index) { selectPage(shellPageAt(index)); });
    scaffold->addWidget(bottomBar_);

    // Held keys repeat; the frame's children share the bindings, while pages,
    // sheets and dialogs pushed over the frame lie outside it.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::META | Qt::Key_N)}) {
        // Qt maps CTRL to the Command key and META to the Control key on macOS, while elsewhere
        // CTRL is the Control key. Binding both sequences makes the Control key work on each
        // platform.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { shortcutQuickAdd(); });
    }
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { openSearch(); });
    }
}

// Sets the texts the frame itself owns, at construction and again after a language change. The
// rule for the title, the product name on the home page and the page's label elsewhere, is
// repeated in refresh(); the two must stay alike.
void AppShell::retranslate() {
    const AppLocalizations& t = texts();
    homeReports_->setToolTip(t.reports());
    homeReports_->setAccessibleName(t.reports());
    customizeHome_->setToolTip(t.customizeHome());
    customizeHome_->setAccessibleName(t.customizeHome());
    bell_->setToolTip(t.notificationsTooltip());
    bell_->setAccessibleName(t.notificationsTooltip());
    mobileSettings_->setToolTip(t.pageSettings());
    mobileSettings_->setAccessibleName(t.pageSettings());
    addButton_->setToolTip(t.add());
    addButton_->setAccessibleName(t.add());
    for (const ShellPage page : kShellPages) {
        railGroup_->button(shellPageIndex(page))->setText(pageLabel(page));
        if (QAbstractButton* button = barGroup_->button(shellPageIndex(page))) button->setText(pageLabel(page));
    }
    title_->setText(currentPage_ == ShellPage::home ? t.appBarProductName() : pageLabel(currentPage_));
}

// Derives the whole look of the frame from currentPage_ and the width, so it can run as often as
// needed and gives the same result for the same state. Code that sets currentPage_ must call it
// afterwards. The last step, placeSettings(), may change the page and call it once more.
void AppShell::refresh() {
    const bool wide = isWide();
    const bool home = currentPage_ == ShellPage::home;
    const bool settings = currentPage_ == ShellPage::settings;

    // ensurePage() must come first, because QStackedWidget can only show a widget that has been
    // added to it.
    QWidget* page = ensurePage(currentPage_);
    pages_->setCurrentWidget(page);

    title_->setText(home ? texts().appBarProductName() : pageLabel(currentPage_));
    syncStatus_->setVisible(home);
    homeReports_->setVisible(home);
    customizeHome_->setVisible(home);
    // On the settings page (only the tour shows it in a compact frame) the gear would
    // open Settings a second time.
    mobileSettings_->setVisible(!wide && !settings);

    rail_->setVisible(wide);
    divider_->setVisible(wide);
    railGroup_->button(shellPageIndex(currentPage_))->setChecked(true);
    // The bottom bar is left out on the settings page even in a narrow frame, since it has no
    // destination for it. The same flag decides the snack bar inset below, so messages keep clear
    // of the bar only while it is there.
    const bool barShown = !wide && !settings;
    bottomBar_->setVisible(barShown);
    if (QAbstractButton* button = barGroup_->button(shellPageIndex(currentPage_))) {
        button->setChecked(true);
    } else {
        // Settings has no bar destination: none is selected.
        barGroup_->setExclusive(false);
        // An exclusive QButtonGroup does not let its checked button be unchecked, so exclusivity
        // is lifted for this loop. It has to be restored afterwards, or later clicks could leave
        // several destinations checked.
        for (QAbstractButton* other : barGroup_->buttons()) other->setChecked(false);
        barGroup_->setExclusive(true);
    }
    addButton_->setVisible(!settings);
    placeAddButton();
    if (ui::OverlayHost* overlay = host()) overlay->snackBars().setBottomInset(barShown ? kBottomBarHeight : 0);
    updateBell();
    placeSettings();
}

// Moves Settings out of the page stack when the frame has become narrow. If Settings was chosen
// from wallets in a wide frame that then shrinks, the frame returns to wallets and Settings is
// pushed over it. A running tour prevents the move, because it shows the page inside the frame.
// With something open over the frame nothing happens yet; the depthChanged handler in showEvent()
// tries again once the navigator is empty.
void AppShell::placeSettings() {
    if (isWide() || currentPage_ != ShellPage::settings || !tour_ || tour_->isRunning() || !isVisible()) return;
    ui::OverlayHost* overlay = host();
    // A sheet, dialog or page opened from the settings page stays where it
    // is; the page moves once they have closed.
    if (!overlay || overlay->navigator().depth() > 0) return;
    // The page must change before refresh() runs. refresh() ends by calling this method again, and
    // that call returns at once only because the current page is no longer Settings; selectPage()
    // does not store Settings as the page before it.
    currentPage_ = pageBeforeSettings_;
    refresh();
    pushSettingsPage();
}

// Returns the one instance of a page and builds it at the first request. Pages are kept, so their
// state survives a switch to another page. visitOrder_ and builtPages_ grow together here, and
// visitOrder_ records first visits, not the latest ones.
QWidget* AppShell::ensurePage(ShellPage page) {
    const auto found = builtPages_.find(page);
    if (found != builtPages_.end()) return found->second;
    QWidget* view = createPage(page);
    builtPages_.emplace(page, view);
    visitOrder_.push_back(page);
    pages_->addWidget(view);
    return view;
}

QWidget* AppShell::createPage(ShellPage page) {
    switch (page) {
        case ShellPage::home:
            // The callbacks capture the frame without a guard, which holds because the screen is a
            // child of pages_ and so is destroyed together with the frame. A debt is entered as an
            // income with the borrow role.
            return new DashboardScreen(services_,
                                       {
                                           .onWallets = [this] { selectPage(ShellPage::wallets); },
                                           .onPeople = [this] { selectPage(ShellPage::people); },
                                           .onTransactions = [this] { selectPage(ShellPage::transactions); },
                                           .onQuickAdd = [this](EntryKind kind) { quickAdd(kind); },
                                           .onDebt = [this] { quickAdd(EntryKind::income, FinancialRole::borrow); },
                                       },
                                       pages_);
        case ShellPage::transactions: {
            auto* transactions = new TransactionsScreen(services_, pages_);
            // Kept with its own type because openSearch() calls focusSearch() on it, which the
            // QWidget pointer in builtPages_ does not offer.
            transactions_ = transactions;
            return transactions;
        }
        case ShellPage::wallets: return new WalletsScreen(services_, pages_);
        case ShellPage::people: return new OwnersScreen(services_, pages_);
        case ShellPage::reports: return new ReportsScreen(services_, pages_);
        case ShellPage::settings: break;
    }
    return new SettingsScreen(services_, pages_);
}

// Puts the button 16 pixels from the bottom and from the trailing edge. In a page area of 1000 by
// 700 the 56-pixel button lands at x = 1000 - 16 - 56 = 928 and y = 700 - 16 - 56 = 628; with a
// right-to-left layout x is 16.
void AppShell::placeAddButton() {
    constexpr int margin = 16;
    const QSize size = addButton_->size();
    const int x = layoutDirection() == Qt::RightToLeft ? margin : pageArea_->width() - margin - size.width();
    addButton_->move(x, pageArea_->height() - margin - size.height());
    addButton_->raise();
}

// Shows the unread count on the bell, or hides the badge when there is no service or nothing
// unread. A count of 99 is still written out; from 100 on the text is "99+".
void AppShell::updateBell() {
    NotificationService* service = services_.notifications;
    const int unread = service ? service->inbox()->unreadCount() : 0;
    if (unread <= 0) {
        badge_->hide();
        return;
    }
    badge_->setText(unread >= 100 ? QStringLiteral("99+") : DisplayText::count(unread));
    // Measured after setText(), since the size hint follows the text. The width is at least the
    // height of 16, so a single digit sits in a circle. On the 40-pixel bell a badge of that width
    // starts at 40 - 16 - 2 = 22, or at 2 in a right-to-left layout.
    const int width = qMax(16, badge_->sizeHint().width());
    const int x = layoutDirection() == Qt::RightToLeft ? 2 : bell_->width() - width - 2;
    badge_->setGeometry(x, 2, width, 16);
    badge_->show();
}

// Lists the pages in the order of their first visit. at() finds each of them because ensurePage()
// enters a page in both containers.
std::vector<QWidget*> AppShell::builtPages() const {
    std::vector<QWidget*> pages;
    for (const ShellPage page : visitOrder_) pages.push_back(builtPages_.at(page));
    return pages;
}

// Looks a page up without building it, unlike ensurePage(); a page not visited yet gives null,
// which the caller has to expect.
QWidget* AppShell::builtPage(ShellPage page) const {
    const auto found = builtPages_.find(page);
    return found == builtPages_.end() ? nullptr : found->second;
}

// Remembers the host once it is found. As long as there is none, each call searches again, because
// the frame may be placed inside a host only after its construction. Callers must handle null.
ui::OverlayHost* AppShell::host() const {
    if (!host_) host_ = ui::OverlayHost::of(this);
    return host_;
}

// ---- events ----

void AppShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag is set only when a host was found, so a later show tries again, while repeated
    // shows do not connect the handler twice.
    if (!watchingRoutes_) {
        if (ui::OverlayHost* overlay = host()) {
            watchingRoutes_ = true;
            connect(&overlay->navigator(), &ui::Navigator::depthChanged, this, [this](int depth) {
                // After the closing route's own answer has run.
                if (depth == 0) QTimer::singleShot(0, this, [this] { placeSettings(); });
            });
        }
    }
    // placeSettings() does nothing while the frame is hidden, so a settings page chosen before the
    // show is dealt with here.
    refresh();
    // Only the first show claims the focus; when the frame is shown again, the focus is left where
    // it is.
    if (!focusClaimed_) {
        focusClaimed_ = true;
        setFocus(Qt::OtherFocusReason);
    }
}

// Any change of size can cross the width limit, so the frame is refreshed first and the tour told
// second, when the right navigation is already visible. tour_ needs no test because the
// constructor creates it.
void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
    tour_->metricsChanged();
}

void AppShell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    // Layouts mirror themselves, but the add button and the badge are placed by hand, so both have
    // to be placed again for the new direction.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeAddButton();
        updateBell();
    }
}

// Only watches: the event is passed on to the base class, so the page area still handles its own
// resize.
bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pageArea_ && event->type() == QEvent::Resize) placeAddButton();
    return QWidget::eventFilter(watched, event);
}

// ---- navigation ----

void AppShell::selectPage(ShellPage page) {
    // A message still on screen, such as the one offering undo, is taken away before the page
    // changes.
    if (ui::OverlayHost* overlay = host()) overlay->snackBars().hideCurrent();
    // Taking the focus from a control inside the frame leaves it on the frame
    // itself, where the shortcuts still hear the keys.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
    // Recorded only on entering Settings, and before currentPage_ is overwritten. Going from
    // wallets to Settings and selecting Settings again therefore still leaves wallets as the page
    // to return to.
    if (page == ShellPage::settings && currentPage_ != ShellPage::settings) pageBeforeSettings_ = currentPage_;
    currentPage_ = page;
    refresh();
}

// Walks from the focused widget up through its parents, because the focus may lie in an inner part
// of a text field. Without a focused widget the answer is no.
bool AppShell::editingText() const {
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (isEditableText(widget)) return true;
    }
    return false;
}

// The key has to be ruled out where the button needs no rule: during a tour, while text is being
// typed, and on the settings page, where the add button is hidden.
void AppShell::shortcutQuickAdd() {
    if (tour_->isRunning() || editingText() || currentPage_ == ShellPage::settings) return;
    quickAdd();
}

void AppShell::openSearch() {
    if (tour_->isRunning() || editingText()) return;
    selectPage(ShellPage::transactions);
    // selectPage() builds the transactions page if needed, which sets transactions_. The focus
    // moves in a later turn of the event loop, after the switch has finished, since selectPage()
    // may itself have drawn the focus to the frame.
    QTimer::singleShot(0, this, [this] {
        if (transactions_) transactions_->focusSearch();
    });
}

// ---- quick add ----

void AppShell::quickAdd(EntryKind kind, std::optional<FinancialRole> role) {
    EntrySheetOptions options;
    options.initialFinancialRole = role;
    // Taken before the sheet opens and tested when it closes: the answer may arrive after the
    // frame has gone, and then `this` must not be touched. An answer without an entry id means
    // there is nothing to undo.
    const ui::StillShown shown(this);
    dependencies_.showEntrySheet(this, kind, options, [this, shown](std::optional<QString> entryId) {
        if (!entryId || !shown) return;
        showSavedWithUndo(*entryId);
    });
}

void AppShell::showSavedWithUndo(const QString& entryId) {
    ui::OverlayHost* overlay = host();
    if (!overlay) return;
    overlay->snackBars().hideCurrent();
    const ui::StillShown shown(this);
    // The action may run while the message outlives the frame, so it captures a copy of the
    // callable, the id and two guards, but not `this`.
    auto deleteEntry = dependencies_.deleteEntry;
    QPointer<ui::OverlayHost> hostGuard(overlay);
    overlay->snackBars().show({
        .message = texts().savedMessage(),
        .duration = 5s,
        .actionLabel = texts().undoAction(),
        .onAction =
            [deleteEntry, entryId, shown, hostGuard] {
                // The deletion starts before the host is tested: undo takes effect even when there
                // is no longer a place to report its outcome.
                QFuture<void> deleted = deleteEntry(entryId);
                if (!hostGuard) return;
                ui::whenWritten(hostGuard.data(), std::move(deleted), [shown, hostGuard](QFuture<void> done) {
                    try {
                        // Waiting on the future rethrows the exception of a failed write, which is
                        // the only way the failure becomes visible here. A successful undo shows
                        // no message.
                        done.waitForFinished();
                    } catch (...) {
                        const auto failure = std::current_exception();
                        if (shown && hostGuard)
                            hostGuard->snackBars().show({.message = localizedUiError(texts(), failure)});
                    }
                });
            },
        .objectName = QStringLiteral("quick-add-saved"),
        .actionObjectName = QStringLiteral("quick-add-undo"),
    });
}

// ---- pushed pages ----

void AppShell::pushSettingsPage() {
    ui::OverlayHost* overlay = host();
    if (!overlay) return;
    // The screen is created without a parent, and only after the host was found, because the
    // navigator is what takes it in. It is a separate instance from the settings page that
    // ensurePage() may have put in the stack.
    overlay->navigator().pushPage<bool>(new SettingsScreen(services_), {.title = texts().pageSettings(),
                                                                        .backTooltip = texts().pageBackTooltip(),
                                                                        .objectName = QStringLiteral("settings-page")});
}

void AppShell::pushDisplaySettings() {
    ui::OverlayHost* overlay = host();
    if (!overlay) return;
    overlay->navigator().pushPage<bool>(new DisplaySettingsScreen(services_),
                                        {.title = DisplaySettingsScreen::pageTitle(texts()),
                                         .backTooltip = texts().pageBackTooltip(),
                                         .objectName = QStringLiteral("display-settings-page")});
}

void AppShell::openNotificationCenter() {
    const ui::StillShown shown(this);
    NotificationCenterScreen::open(this, services_.notifications, services_.eventLog,
                                   [this, shown](std::optional<QString> payload) {
                                       // Without a payload the centre was closed with nothing
                                       // chosen. A chosen one takes the same route as a tapped
                                       // notification.
                                       if (payload && shown) openNotification(*payload);
                                   });
}

void AppShell::onNotificationTapped() {
    NotificationService* service = services_.notifications;
    // While the frame is not shown, this returns before the payload is read, so it stays with the
    // service for a later call.
    if (!service || !ui::StillShown(this)) return;
    const std::optional<QString> payload = service->tappedPayload();
    if (!payload) return;
    // Cleared before the routing starts, so that a further call, from the signal or from the
    // start-up timer, finds nothing and does not open the same notification twice.
    service->setTappedPayload(std::nullopt);
    openNotification(*payload);
}

// ---- notification routing ----

void AppShell::openNotification(const QString& payload, std::function<void()> done) {
    // Every route must reach `finish` once: at the end of the method when a page was only
    // selected, at the closing of a pushed page, or through openLoan(). A branch that hands it on
    // therefore has to return. An unknown payload changes nothing and just finishes.
    auto finish = [done] {
        if (done) done();
    };
    ui::OverlayHost* overlay = host();
    const AppLocalizations& t = texts();
    // Pushes a full page and finishes the routing when it closes.
    auto push = [&](QWidget* content, const QString& title, const QString& key) {
        // With no navigator to take it, the page has to be deleted here, and the routing ends at
        // once because no closing will follow.
        if (!overlay) {
            delete content;
            finish();
            return;
        }
        // `push` captures by reference and is used only during this call, whereas the closing
        // callback runs later and so holds its own copy of `finish`.
        overlay->navigator().pushPage<bool>(content,
                                            {.title = title, .backTooltip = t.pageBackTooltip(), .objectName = key},
                                            [finish](std::optional<bool>) { finish(); });
    };

    if (payload == QStringLiteral("home")) {
        selectPage(ShellPage::home);
    } else if (payload.startsWith(QStringLiteral("spending:"))) {
        // What follows the colon is not read, neither here nor for "wallet:" and "person:"; the
        // page is selected as a whole.
        selectPage(ShellPage::reports);
    } else if (payload.startsWith(QStringLiteral("wallet:"))) {
        selectPage(ShellPage::wallets);
    } else if (payload.startsWith(QStringLiteral("person:"))) {
        selectPage(ShellPage::people);
    } else if (payload == QStringLiteral("conflicts")) {
        push(new ConflictScreen(services_.syncController), ConflictScreen::pageTitle(t),
             QStringLiteral("conflict-page"));
        return;
    } else if (payload == QStringLiteral("sync")) {
        push(new SyncScreen(services_), SyncScreen::pageTitle(t), QStringLiteral("sync-page"));
        return;
    } else if (payload.startsWith(QStringLiteral("recurring:"))) {
        if (const auto target = recurringTarget(payload)) {
            push(new RecurringNotificationScreen(services_, target->templateId, UtcTime::fromMillis(target->dueMillis)),
                 RecurringNotificationScreen::pageTitle(t), QStringLiteral("recurring-notification-page"));
        } else {
            // A payload that does not name an occurrence still leads somewhere useful: the
            // planning page.
            push(new PlanningScreen(services_), PlanningScreen::pageTitle(t), QStringLiteral("planning-page"));
        }
        return;
    } else if (payload.startsWith(QStringLiteral("budget:"))) {
        // Drops the seven characters of "budget:", so "budget:b1" gives "b1". With nothing after
        // the colon the planning page opens instead.
        const QString budgetId = payload.mid(7);
        if (budgetId.isEmpty()) {
            push(new PlanningScreen(services_), PlanningScreen::pageTitle(t), QStringLiteral("planning-page"));
        } else {
            push(new BudgetNotificationScreen(services_, budgetId), BudgetNotificationScreen::pageTitle(t),
                 QStringLiteral("budget-notification-page"));
        }
        return;
    } else if (payload.startsWith(QStringLiteral("loan:"))) {
        const QString loanId = payload.mid(5);
        // An empty id falls through to the `finish` at the end without selecting a page.
        if (!loanId.isEmpty()) {
            openLoan(loanId, finish);
            return;
        }
    }
    finish();
}

// Shows the people page, then reads the loan and the currency and opens the loan's details. `done`
// must be callable, as it is run without a test; each early exit runs it once, and the last line
// hands it on to the details.
void AppShell::openLoan(const QString& loanId, std::function<void()> done) {
    selectPage(ShellPage::people);
    const ui::StillShown shown(this);
    // Only the one loan is read, however many the ledger holds. A failed
    // read opens nothing; the people page stays selected.
    std::optional<LoanRecord> loan;
    try {
        loan = dependencies_.loan(loanId);
    } catch (...) {
        done();
        return;
    }
    // The loan may be gone since the notification was made, and the frame may no longer be shown;
    // either way the routing ends quietly.
    if (!loan || !shown) {
        done();
        return;
    }
    QString currency = settings_defaults::currency;
    // A failed read of the setting ends the routing, like a failed read of the loan, so the loan
    // is not shown in a currency that was merely assumed.
    try {
        currency = currencyFrom(dependencies_.setting(settings_keys::currency));
    } catch (...) {
        done();
        return;
    }
    if (!shown) {
        done();
        return;
    }
    OwnersScreen::showLoanDetails(this, services_, *loan, currency, std::move(done));
}

// ---- guided tour ----

void AppShell::onTutorialRequest() {
    // Both the tour signal and the start-up timer arrive here; a request that comes while the
    // frame is not shown goes no further.
    if (!ui::StillShown(this)) return;
    tour_->onTutorialRequest();
}

// Gives the engine callables for reading and changing the page, so that it works through the
// frame's own methods, and binds the keys that steer a running tour.
void AppShell::buildTour() {
    tour_ = new TourEngine(services_,
                           {.frame = this,
                            .stack = stack_,
                            .currentPage = [this] { return currentPage_; },
                            .selectPage = [this](ShellPage page) { selectPage(page); },
                            .restorePage =
                                [this](ShellPage page) {
                                    // Sets the page directly and not through selectPage(), which
                                    // would also hide a message, move the focus and record the
                                    // page before Settings.
                                    currentPage_ = page;
                                    refresh();
                                },
                            .openEntrySheetTour =
                                [this](std::function<void()> closed) {
                                    EntrySheetOptions options;
                                    options.tutorial = true;
                                    // The id in the sheet's answer is dropped: the tour only needs
                                    // to know that the sheet has closed.
                                    dependencies_.showEntrySheet(this, EntryKind::expense, options,
                                                                 [closed](std::optional<QString>) { closed(); });
                                },
                            .whenPageReady =
                                [this](ShellPage page, QObject* context, std::function<void()> ready) {
                                    // Only a reports page that is still computing makes the tour
                                    // wait. For another page, or one not built yet, the cast gives
                                    // null and `ready` runs at once.
                                    auto* reports = qobject_cast<ReportsScreen*>(builtPage(page));
                                    if (!reports || !reports->isComputing()) {
                                        ready();
                                        return;
                                    }
                                    // Each result rebuilds the page; the last one leaves it computing nothing.
                                    auto waiting = std::make_shared<QMetaObject::Connection>();
                                    *waiting =
                                        connect(reports, &ReportsScreen::rebuilt, context, [reports, waiting, ready] {
                                            // The handler must end its own connection, which is
                                            // known only after connect() has returned; the shared
                                            // pointer lets it read the value assigned by then.
                                            // Disconnecting before the call keeps `ready` from
                                            // running again at a later rebuild. The connection
                                            // also ends if `context` is destroyed.
                                            if (reports->isComputing()) return;
                                            QObject::disconnect(*waiting);
                                            ready();
                                        });
                                }},
                           this);
    // Escape skips and Enter moves on while a tour runs; like the frame's
    // other bindings they act only while the focus lies inside the frame, so
    // not while the entry sheet of the tour is open.
    QList<QShortcut*> bindings;
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Disabled until a tour runs, since an active shortcut would take Escape and Enter away
        // from the controls inside the frame.
        shortcut->setEnabled(false);
        // Return and Enter are different keys in Qt, the latter on the numeric keypad; both move
        // on, and only Escape ends the tour.
        const bool skip = keys == QKeySequence(Qt::Key_Escape);
        connect(shortcut, &QShortcut::activated, tour_, [this, skip] {
            if (skip) {
                tour_->endTour(false);
            } else {
                tour_->moveTour(+1);
            }
        });
        bindings.append(shortcut);
    }
    connect(tour_, &TourEngine::changed, this, [this, bindings] {
        // Worked out afresh at each change signal, so the keys are given back when the tour ends
        // and during its entry sheet step. The list copied into the handler holds plain pointers,
        // which stay valid because the shortcuts are children of the frame.
        for (QShortcut* shortcut : bindings) shortcut->setEnabled(tour_->isRunning() && !tour_->entrySheetStep());
    });
}

}  // namespace fenmor
