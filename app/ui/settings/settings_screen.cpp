/*
 * Builds the settings page as one scrolling column of headings, tiles, drop-downs and a switch,
 * and stores what the user chooses in them. The constructor follows the wallets, the categories
 * and the settings that rows show, and build() makes the whole list anew from their current
 * values, so rows are not updated one by one. A choice goes from its widget's signal to a write on
 * the ledger's writer thread, and the callback there reports only a failure. The currency has a
 * path of its own, since its write can be refused. Most tiles just open another page or start a
 * flow with this page as the context.
 */
#include "ui/settings/settings_screen.h"

#include "ui/kit/focus_marks.h"
#include "ui/lock/security_settings_screen.h"
#include "ui/tour/tutorial_help_screen.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <utility>

#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/accounts/category_manager.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/toggle_switch.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/planning/planning_screen.h"
#include "ui/providers/app_providers.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/settings/event_log_screen.h"
#include "ui/settings/financial_reset_tile.h"
#include "ui/settings/settings_screen_model.h"
#include "ui/sync/sync_screen.h"
#include "ui/theme.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/setting_write_feedback.h"
#include "ui/widgets/settings_rows.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// A round accent swatch; the checked one carries a white check mark.
class AccentSwatch : public QAbstractButton {
public:
    // The mark is fixed for the swatch's lifetime: a click does not move it, and another swatch
    // shows it only once a new row of swatches is built from the stored colour.
    AccentSwatch(const QString& colorText, bool checked, QWidget* parent)
        : QAbstractButton(parent), color_(ui::accentColorFrom(colorText)), checked_(checked) {
        setObjectName(QStringLiteral("accent-swatch"));
        setToolTip(texts().settingsAccentColor());
        setAccessibleName(texts().settingsAccentColor());
        setCursor(Qt::PointingHandCursor);
        // Just large enough for the focus ring: radius 17 plus half of the 2 px pen reaches 18
        // from the centre, half of 36. A smaller box would clip the ring.
        setFixedSize(36, 36);
        // Read by tests and kept beside the painted check mark.
        setProperty("marked", checked);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // The ring covers radius 16 to 18 and the disc below ends at 14, so a 2 px gap keeps the
        // two apart whatever the accent colour is.
        if (ui::FocusMarks::shown(this)) {
            painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, 17, 17);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(centre, 14, 14);
        if (checked_) {
            // The pixmap is asked for at the screen's pixel ratio so that it stays sharp when
            // scaled. Its logical size is 16, hence the offset of 8 on both axes below to centre
            // it.
            const QPixmap mark = ui::IconFont::pixmap(QStringLiteral("check"), 16, Qt::white, devicePixelRatioF());
            painter.drawPixmap(QPointF(centre.x() - 8, centre.y() - 8), mark);
        }
    }

private:
    QColor color_;
    bool checked_;
};

// The stored text of `key`; none when absent, loading or failed.
std::optional<QString> stored(AppProviders& providers, const QString& key) {
    const auto& value = providers.setting(key).value();
    if (const auto* data = value.data()) return *data;
    return std::nullopt;
}

QLabel* itemTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("settings-item-title"));
    label->setWordWrap(true);
    return label;
}

// A titled drop-down filling the width; `onChoose` receives the chosen value
// whenever the shown choice changes after it was built, whether by the
// list, the keys, the wheel or an assistive tool, so no way of changing it
// leaves a value shown that was never stored.
QWidget* dropDown(const QString& objectName, const QString& title, const QList<SettingChoice>& choices, int shown,
                  std::function<void(const QString&)> onChoose, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(4);
    column->addWidget(itemTitle(title, box));
    auto* combo = new QComboBox(box);
    combo->setObjectName(objectName);
    combo->setAccessibleName(title);
    for (const SettingChoice& choice : choices) combo->addItem(choice.label, choice.value);
    // Set before the signals are connected. Filling an empty combo box already moves its index
    // from -1 to 0, and this line may move it again; with the handlers in place, merely building
    // the page would store a value.
    combo->setCurrentIndex(shown);
    // A pick from the list changes the index and then reports the
    // activation; a pick of the item already shown reports only the
    // activation, and is a choice too (it stores a default shown unstored).
    auto choose = std::make_shared<std::function<void(const QString&)>>(std::move(onChoose));
    // The index whose change was already passed on and whose activation is still to come, or -1
    // for none. Picking item 2 while 1 is shown stores it in the first handler and sets this to 2;
    // the activation then finds 2, resets it to -1 and stores nothing. Picking 2 again changes no
    // index, so the activation finds -1 and stores. It is shared because both handlers outlive
    // this function.
    auto changedTo = std::make_shared<int>(-1);
    // A negative index means that no item is selected, so there is no value to pass on.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo, choose, changedTo](int index) {
        if (index < 0) return;
        *changedTo = index;
        (*choose)(combo->itemData(index).toString());
    });
    QObject::connect(combo, &QComboBox::activated, combo, [combo, choose, changedTo](int index) {
        if (index < 0) return;
        // The exchange clears the mark whether or not it matches, so one change can silence one
        // activation at most.
        if (std::exchange(*changedTo, -1) == index) return;
        (*choose)(combo->itemData(index).toString());
    });
    column->addWidget(combo);
    return box;
}

// A hairline as quiet as the rows it parts: the text colour at 12% over the
// page, lighter than any border, in the light and the dark theme alike.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("settings-divider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    QColor hairline = ui::KitTheme::current().onSurface;
    hairline.setAlphaF(0.12f);
    // HexArgb writes the alpha into the colour's name; the default form leaves it out and the line
    // would be painted solid. The selector names the object so that the rule applies to this line
    // alone.
    line->setStyleSheet(
        QStringLiteral("QFrame#settings-divider { background-color: %1; }").arg(hairline.name(QColor::HexArgb)));
    return line;
}

}  // namespace

SettingsScreen::SettingsScreen(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("settings-screen"));
    // Comes first because the follow list below and the rows built later use providers_ without
    // checking it for null.
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    // build() puts its items into this column, so it has to exist before the first rebuild is
    // asked for at the end.
    column_ = scrollingPageColumn(this, QStringLiteral("settings-scroll"), 8);

    using namespace settings_keys;
    // Everything the rows read: wallets and categories fill two of the drop-downs, and the keys
    // below are the settings whose stored text some row shows. A new row that shows another
    // setting needs its key here too, or it would keep the old value until something else caused a
    // rebuild.
    QList<ProviderBase*> followed{&providers_->wallets(), &providers_->categories()};
    for (const QString& key : {theme, accentColor, language, numberFormat, dateFormat, currency, defaultWallet,
                               defaultExpenseCategory, firstDayWeek, crashReports}) {
        followed.append(&providers_->setting(key));
    }
    rebuilds_.follow(followed);
    rebuilds_.now();
}

SettingsScreen::~SettingsScreen() = default;

// Takes over the page in either case: it is handed to the overlay host's widget, or deleted when
// there is no host. Callers must not use the pointer afterwards.
void SettingsScreen::pushPage(QWidget* page, const QString& title, const QString& objectName) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) {
        // The callers create the page without naming a parent, so nothing else would free it here.
        delete page;
        return;
    }
    page->setParent(host->hostWidget());
    host->navigator().pushPage<bool>(
        page, {.title = title, .backTooltip = texts().pageBackTooltip(), .objectName = objectName});
}

// Used in place of ItemList::write() because the currency is changed through setCurrency() and not
// as a plain setting, and because a failure must put the drop-down back.
void SettingsScreen::chooseCurrency(const QString& code) {
    const QString shown = currencyFrom(stored(*providers_, settings_keys::currency));
    // The drop-down also reports a pick of the item already shown. For the other settings that
    // stores a default; here the code in force is left alone and no write is started.
    if (code == shown) return;
    // By now the drop-down already shows the new code, so returning silently would leave a
    // currency on screen that was never stored.
    if (!services_.repository) {
        refuseCurrency();
        return;
    }
    // Through the writer thread, which commits off this one.
    ui::whenWritten(this, services_.repository.write([code](FinanceRepository& ledger) { ledger.setCurrency(code); }),
                    [this](QFuture<void> written) {
                        try {
                            // The future has no result to read; waiting on it rethrows whatever
                            // the write threw, which is how a refusal gets here. After a success
                            // there is nothing to do.
                            written.waitForFinished();
                        } catch (...) {
                            refuseCurrency();
                        }
                    });
}

void SettingsScreen::refuseCurrency() {
    // Whatever the cause, the one report is the refusal's text; the
    // drop-down goes back to the stored code.
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) {
        host->snackBars().show({.message = texts().settingsCurrencyRefused()});
    }
    // Needed even when no host could show the message. The combo box keeps the picked item by
    // itself, and since the stored code did not change, no followed provider would bring the old
    // one back. It is scheduled and not done at once because, without a repository, this runs
    // inside the signal of the very combo box to be replaced.
    rebuilds_.schedule();
}

// The list under construction and the ways its rows are added.
struct SettingsScreen::ItemList {
    // An ItemList lives on the stack of build() for one run. Handlers connected to its rows
    // outlive it, so they must capture the screen or copies of values, never the ItemList or a
    // reference to it.
    SettingsScreen& screen;
    QWidget* items;
    QVBoxLayout* list;
    const AppLocalizations& t;
    UiLedger repository;

    // Stores a choice of `key`. Not awaited: a failed write leaves the old
    // value, which the page keeps showing, and says that it was not saved.
    std::function<void(const QString&)> write(const QString& key) const {
        // The returned function is kept by a widget long after this ItemList is gone, so it copies
        // the screen's address, the repository handle and the key. Capturing this would leave it
        // dangling.
        return [screen = &screen, repository = repository, key](const QString& value) {
            if (!repository) return;
            // Through the writer thread, which commits off this one.
            ui::whenWritten(
                screen, repository.write([key, value](FinanceRepository& ledger) { ledger.setSetting(key, value); }),
                [screen](QFuture<void> written) {
                    try {
                        // Rethrows the write's exception, if there was one, so that the handler
                        // below can pass it on to the message.
                        written.waitForFinished();
                    } catch (...) {
                        showSettingNotSaved(screen, std::current_exception());
                    }
                });
        };
    }
    void heading(const QString& title, const QString& objectName) {
        list->addWidget(new SectionHeading({.title = title, .objectName = objectName}, items));
    }
    SettingsTile* tile(const QString& objectName, const QString& icon, const QString& title, const QString& subtitle,
                       std::function<void()> onTap, bool chevron = false) {
        auto* row = new SettingsTile(objectName, icon, title, subtitle, chevron, items);
        // With the screen as context object the handler, which uses the screen, cannot run after
        // the screen is destroyed. The connection also ends with the row, so replaced lists leave
        // no handlers behind.
        if (onTap) QObject::connect(row, &QAbstractButton::clicked, &screen, std::move(onTap));
        list->addWidget(row);
        return row;
    }
    // A drop-down of the fixed choices of `key`, storing each choice.
    void fixed(const QString& key, const QString& title) {
        // One key serves three ends here: it selects the choices, finds the stored text to show
        // and is the key written to. It also forms the object name, so changing a key renames the
        // widget.
        const QList<SettingChoice> choices = settingChoices(t, key);
        list->addWidget(dropDown(QStringLiteral("settings-") + key, title, choices,
                                 shownChoiceIndex(choices, stored(*screen.providers_, key)), write(key), items));
    }
};

void SettingsScreen::build() {
    // All rows below are children of the widget renewed here, which is what lets a rebuild replace
    // them together.
    QVBoxLayout* list = items_.renew(column_, QStringLiteral("settings-items"));
    QWidget* items = list->parentWidget();

    // The texts are fetched anew on each run, so a rebuild after a change of language labels the
    // rows in the language active by then.
    ItemList rows{*this, items, list, texts(), services_.repository};
    rows.tile(
        QStringLiteral("settings-help"), QStringLiteral("help"), rows.t.settingsHelp(), {},
        [this] { TutorialHelpScreen::open(this, services_); }, true);
    addAppearance(rows);
    addData(rows);
    addHomeScreen(rows);
    addSecurity(rows);
    addBackup(rows);
    addMaintenance(rows);
    // Leaves empty space under the last row so that it can be scrolled clear of the page's lower
    // edge.
    list->addSpacing(90);
}

// The theme, the accent colour, the language and the number and date styles.
void SettingsScreen::addAppearance(ItemList& rows) {
    using namespace settings_keys;
    const AppLocalizations& t = rows.t;
    rows.heading(t.settingsAppearance(), QStringLiteral("settings-appearance-heading"));
    rows.fixed(theme, t.settingsTheme());
    {
        auto* box = new QWidget(rows.items);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(16, 8, 16, 8);
        column->addWidget(itemTitle(t.settingsAccentColor(), box));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Compared with each swatch's position below, so at most one is marked; an index outside
        // the palette marks none.
        const int checked = checkedAccentIndex(stored(*providers_, accentColor));
        const QStringList& palette = stylePalette();
        for (int i = 0; i < palette.size(); ++i) {
            auto* swatch = new AccentSwatch(palette[i], i == checked, box);
            // Each swatch holds its own copy of the colour's text, and that text is stored, not
            // its position. A click on the marked swatch stores it again.
            connect(swatch, &QAbstractButton::clicked, this,
                    [store = rows.write(accentColor), colour = palette[i]] { store(colour); });
            row->addWidget(swatch);
        }
        // Takes up the width left over, which keeps the swatches together at the row's start.
        row->addStretch(1);
        column->addLayout(row);
        rows.list->addWidget(box);
    }
    rows.fixed(language, t.settingsLanguage());
    rows.fixed(numberFormat, t.settingsNumberFormat());
    rows.fixed(dateFormat, t.settingsDateFormat());
}

// The currency, the default wallet and category, and the week's first day.
void SettingsScreen::addData(ItemList& rows) {
    using namespace settings_keys;
    const AppLocalizations& t = rows.t;
    QVBoxLayout* list = rows.list;
    rows.heading(t.settingsData(), QStringLiteral("settings-data-heading"));
    {
        // Not a call of fixed(), as that would store the code through setSetting() and bypass
        // chooseCurrency() with its refusal.
        const QList<SettingChoice> choices = settingChoices(t, currency);
        list->addWidget(dropDown(
            QStringLiteral("settings-currency"), t.settingsCurrency(), choices,
            shownChoiceIndex(choices, stored(*providers_, currency)),
            [this](const QString& code) { chooseCurrency(code); }, rows.items));
    }
    {
        // Stays empty while the wallets are loading or have failed; the drop-down is built all the
        // same, and the followed provider has it rebuilt when they arrive. Whatever it shows until
        // then does not overwrite the stored default, since dropDown() sets the index before it
        // connects its handlers.
        QList<Wallet> wallets;
        if (const auto* data = providers_->wallets().value().data()) {
            for (const WalletBalance& w : *data) wallets.append(w.wallet);
        }
        const QList<SettingChoice> choices = walletChoices(t, wallets);
        list->addWidget(dropDown(QStringLiteral("settings-default_wallet"), t.settingsDefaultWallet(), choices,
                                 shownWalletIndex(choices, stored(*providers_, defaultWallet)),
                                 rows.write(defaultWallet), rows.items));
    }
    {
        // Empty until the categories are loaded, on the same terms as the wallets above.
        QList<Category> categories;
        if (const auto* data = providers_->categories().value().data()) categories = *data;
        const QList<SettingChoice> choices = categoryChoices(t, categories);
        list->addWidget(dropDown(QStringLiteral("settings-default_expense_category"), t.settingsDefaultCategory(),
                                 choices, shownCategoryIndex(choices, stored(*providers_, defaultExpenseCategory)),
                                 rows.write(defaultExpenseCategory), rows.items));
    }
    rows.fixed(firstDayWeek, t.settingsFirstDay());
}

// The home page's cards, the categories, the tags and the planning page.
void SettingsScreen::addHomeScreen(ItemList& rows) {
    const AppLocalizations& t = rows.t;
    rows.heading(t.settingsHomeScreen(), QStringLiteral("settings-home-heading"));
    rows.tile(QStringLiteral("settings-display"), QStringLiteral("dashboard"), t.settingsHomeScreen(),
              t.settingsRearrangeCards(), [this] {
                  // The page is created on the tap, not with the list, and pushPage() then owns
                  // it.
                  pushPage(new DisplaySettingsScreen(services_), DisplaySettingsScreen::pageTitle(texts()),
                           QStringLiteral("display-settings-page"));
              });
    rows.tile(QStringLiteral("settings-categories"), QStringLiteral("category"), t.settingsCategories(), {},
              [this] { CategoryManager::open(this, services_); });
    rows.tile(QStringLiteral("settings-tags"), QStringLiteral("sell"), t.settingsManageTags(), {},
              [this] { manageTags(this); });
    rows.tile(QStringLiteral("settings-planning"), QStringLiteral("event_repeat"), t.settingsPlanning(),
              t.settingsPlanningSubtitle(), [this] {
                  pushPage(new PlanningScreen(services_), PlanningScreen::pageTitle(texts()),
                           QStringLiteral("planning-page"));
              });
}

// Notifications, device sync, the event log, the crash-report opt-in and the app lock.
void SettingsScreen::addSecurity(ItemList& rows) {
    using namespace settings_keys;
    const AppLocalizations& t = rows.t;
    rows.heading(t.settingsSecurity(), QStringLiteral("settings-security-heading"));
    rows.tile(QStringLiteral("settings-notifications"), QStringLiteral("notifications"), t.settingsNotifications(), {},
              [this] { NotificationSettingsScreen::open(this, services_); });
    rows.tile(
        QStringLiteral("settings-sync"), QStringLiteral("sync"), t.settingsSync(), t.settingsSyncSubtitle(),
        [this] { pushPage(new SyncScreen(services_), SyncScreen::pageTitle(texts()), QStringLiteral("sync-page")); });
    rows.tile(QStringLiteral("settings-event-log"), QStringLiteral("article"), t.settingsEventLog(), {},
              [this] { EventLogScreen::open(this, services_); });
    {
        // Put together by hand because a SettingsTile is itself one button. Here the row is a
        // plain widget and only the switch in it reacts.
        auto* box = new QWidget(rows.items);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(16);
        auto* icon = new QLabel(box);
        // Drawn once in the text colour of the moment. The theme is among the followed settings,
        // so a change of it leads to a new list and a new icon.
        icon->setPixmap(ui::IconFont::pixmap(QStringLiteral("report"), 24, palette().color(QPalette::WindowText),
                                             devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->addWidget(itemTitle(t.settingsCrashReports(), box));
        auto* sub = new QLabel(t.settingsCrashReportsSubtitle(), box);
        sub->setObjectName(QStringLiteral("settings-tile-subtitle"));
        sub->setWordWrap(true);
        words->addWidget(sub);
        row->addLayout(words, 1);
        auto* toggle = new ui::ToggleSwitch(box);
        toggle->setObjectName(QStringLiteral("settings-crash-reports"));
        toggle->setAccessibleName(t.settingsCrashReports());
        toggle->setChecked(crashReportsOn(stored(*providers_, crashReports)));
        // Connected to clicked and not toggled: clicked comes from the user's action and carries
        // the new state, whereas setting the switch from code does not emit it and so stores
        // nothing.
        connect(toggle, &QAbstractButton::clicked, this, [store = rows.write(crashReports)](bool on) {
            store(on ? QStringLiteral("true") : QStringLiteral("false"));
        });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        rows.list->addWidget(box);
    }
    rows.tile(QStringLiteral("tutorial-settings-security"), QStringLiteral("shield"), t.settingsAppLock(),
              t.settingsAppLockSubtitle(), [this] { SecuritySettingsScreen::open(this); });
}

// Export and restore of a backup, and the audit history.
void SettingsScreen::addBackup(ItemList& rows) {
    const AppLocalizations& t = rows.t;
    rows.heading(t.settingsBackupRestore(), QStringLiteral("settings-backup-heading"));
    // The same export that the reset tile below can start, but without a callback, as nothing here
    // waits for its outcome.
    rows.tile(QStringLiteral("tutorial-settings-backup"), QStringLiteral("upload"), t.settingsExportBackup(), {},
              [this] { exportBackup(this); });
    rows.tile(QStringLiteral("settings-restore"), QStringLiteral("download"), t.settingsRestoreBackup(),
              t.settingsRestoreSubtitle(), [this] { importBackup(this); });
    rows.tile(QStringLiteral("settings-audit"), QStringLiteral("history"), t.settingsAuditHistory(), {},
              [this] { showAudit(this); });
}

// The financial reset between dividers, the integrity check and the attachment cleanup.
void SettingsScreen::addMaintenance(ItemList& rows) {
    const AppLocalizations& t = rows.t;
    QVBoxLayout* list = rows.list;
    rows.heading(t.settingsMaintenance(), QStringLiteral("settings-maintenance-heading"));
    list->addWidget(divider(rows.items));
    {
        // Under the key the guided tour looks for; the tile's run lives on
        // this page, so a rebuild of the list does not end it.
        auto* reset = new QWidget(rows.items);
        reset->setObjectName(QStringLiteral("tutorial-settings-reset"));
        auto* box = new QVBoxLayout(reset);
        box->setContentsMargins(0, 0, 0, 0);
        // The tile receives the export as a function, so it can have a backup made without knowing
        // how. Its callback is passed through and is told by a bool how the export ended.
        box->addWidget(new FinancialResetTile(
            this, [this](std::function<void(bool)> done) { exportBackup(this, std::move(done)); }, reset));
        list->addWidget(reset);
    }
    list->addWidget(divider(rows.items));
    // The page is passed as context, not the row: the flow keeps its running mark as a property of
    // the context, so the mark outlasts a rebuild of the list and a second tap during the check
    // still starts nothing.
    rows.tile(QStringLiteral("settings-integrity"), QStringLiteral("verified_user"), t.settingsCheckIntegrity(),
              t.settingsCheckIntegritySubtitle(), [this] { checkIntegrity(this); });
    // The tap itself deletes nothing: the flow first counts the unused files and asks. Its running
    // mark stays set while that question is open, so further taps do not open a second one.
    rows.tile(QStringLiteral("settings-clean-attachments"), QStringLiteral("cleaning_services"),
              t.settingsCleanAttachments(), t.settingsCleanAttachmentsSubtitle(), [this] { cleanAttachments(this); });
}

}  // namespace fenmor
