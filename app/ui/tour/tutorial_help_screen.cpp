/*
 * Builds a page of cards from one static table of tour sections, with a button below that resets
 * the record of finished sections. The table feeds both the list of section names and the cards,
 * so the two keep one order. Choosing a card closes the pages above the main frame first and sends
 * the request to the tutorial controller on a later turn of the event loop. The reset runs from a
 * confirm dialog through a repository write to a snack bar, and its callbacks hold guards and
 * copies because the page may close in between.
 */
#include "ui/tour/tutorial_help_screen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/kit/tappable_card.h"
#include "ui/tour/tutorial_controller.h"
#include "ui/tour/tutorial_steps.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The title is a pointer to a localizations method, not a text, so the table holds no language and
// each new page reads its titles from the active one. The name is a view that owns no characters,
// so they must live as long as the static table.
struct SectionRow {
    QStringView name;
    TutorialText title;
    const char* icon;
};

const std::vector<SectionRow>& rows() {
    using S = TutorialSection;
    using L = AppLocalizations;
    // The row order is what the user sees. Each name also becomes part of the card's object name
    // and is the section passed to the controller.
    static const std::vector<SectionRow> table = {
        {S::full, &L::helpSectionFull, "route"},
        {S::home, &L::helpSectionHome, "dashboard"},
        {S::transactions, &L::helpSectionTransactions, "receipt"},
        {S::wallets, &L::helpSectionWallets, "account_balance_wallet"},
        {S::people, &L::helpSectionPeople, "people"},
        {S::reports, &L::helpSectionReports, "insights"},
        {S::quickEntry, &L::helpSectionQuickEntry, "add_circle"},
        {S::debt, &L::helpSectionDebt, "handshake"},
        {S::sync, &L::helpSectionSync, "sync"},
        {S::backupSecurity, &L::helpSectionBackupSecurity, "shield"},
    };
    return table;
}

// One card per section: the icon, the title and a chevron at the reading end.
class SectionCard : public ui::TappableCard {
public:
    SectionCard(const QString& key, const QString& icon, const QString& title, QWidget* parent)
        : ui::TappableCard(parent) {
        setObjectName(key);
        setText(title);
        setAccessibleName(title);
        const QColor ink = palette().color(QPalette::WindowText);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto* lead = new QLabel(this);
        lead->setPixmap(ui::IconFont::pixmap(icon, 24, ui::KitTheme::current().primary, devicePixelRatioF()));
        lead->setFixedSize(24, 24);
        row->addWidget(lead);
        auto* label = new QLabel(title, this);
        label->setWordWrap(true);
        setPixelFont(label, 16, false);
        // The stretch gives the title all the free width, which pushes the chevron to the far end
        // of the row.
        row->addWidget(label, 1);
        auto* chevron = new QLabel(this);
        // The chevron points forward in reading order, so a right-to-left layout takes the left
        // one.
        chevron->setPixmap(ui::IconFont::pixmap(
            layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), 22,
            ink, devicePixelRatioF()));
        row->addWidget(chevron);
    }
    // A one-line row needs 24 for the icon and 12 + 12 for the margins, 48 in all, and is raised
    // to 56; a layout that asks for more keeps its own height.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 56)); }
};

}  // namespace

const QStringList& TutorialHelpScreen::sections() {
    static const QStringList names = [] {
        QStringList list;
        for (const SectionRow& row : rows()) list.append(row.name.toString());
        return list;
    }();
    return names;
}

QString TutorialHelpScreen::pageTitle() { return texts().helpTitle(); }

TutorialHelpScreen::TutorialHelpScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("tutorial-help"));
    QVBoxLayout* column = scrollingPageColumn(this, QStringLiteral("tutorial-help-scroll"), 16);
    column->setSpacing(8);
    const AppLocalizations& t = texts();
    for (const SectionRow& row : rows()) {
        const QString name = row.name.toString();
        auto* card = new SectionCard(QStringLiteral("tutorial-section-") + name, QString::fromLatin1(row.icon),
                                     (t.*row.title)(), this);
        // The handler keeps its own copy of the name, since it runs long after this loop has
        // ended.
        connect(card, &QAbstractButton::clicked, this, [this, name] { chooseSection(name); });
        column->addWidget(card);
    }
    column->addSpacing(16);
    reset_ = new QPushButton(ui::IconFont::icon(QStringLiteral("restart_alt")), t.helpResetProgress(), this);
    reset_->setObjectName(QStringLiteral("tutorial-reset-progress"));
    reset_->setProperty("fenmorButton", QStringLiteral("outlined"));
    reset_->setCursor(Qt::PointingHandCursor);
    connect(reset_, &QPushButton::clicked, this, [this] { resetProgress(); });
    // The alignment keeps the button at its own width instead of the column's, and the stretch
    // after it takes the spare height so the cards stay packed at the top.
    column->addWidget(reset_, 0, Qt::AlignLeading);
    column->addStretch(1);
}

void TutorialHelpScreen::open(QWidget* from, const AppServices& services) {
    ui::OverlayHost* host = ui::OverlayHost::of(from);
    if (!host) return;
    host->navigator().pushPage<bool>(new TutorialHelpScreen(services),
                                     {.title = pageTitle(),
                                      .backTooltip = texts().pageBackTooltip(),
                                      .objectName = QStringLiteral("tutorial-help-page")});
}

void TutorialHelpScreen::chooseSection(const QString& section) {
    // Controller and host are both looked up before closeAll(), which takes this page down; no
    // member is touched after that call.
    QPointer<TutorialController> controller(services_.tutorial);
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // The main frame comes on top: this page, the pushed settings page on a
    // narrow window and anything else above it close.
    if (host) host->navigator().closeAll();
    // Without a controller the pages still close, but no tour is requested.
    if (!controller) return;
    // The request goes out after the next frame, from the controller, since
    // this page is gone by then.
    QTimer::singleShot(0, controller.data(), [controller, section] {
        if (controller) controller->start(section);
    });
}

void TutorialHelpScreen::resetProgress() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& t = texts();
    // The callbacks below capture this guard, the repository and the host pointer instead of the
    // page itself, which can close while the dialog is open or the write is running.
    const ui::StillShown shown(this);
    UiLedger repository = services_.repository;
    QPointer<ui::OverlayHost> hostGuard(host);
    ui::showConfirmDialog(
        host->navigator(),
        {.dialog = {.title = t.helpResetProgress(),
                    .cancelLabel = t.helpResetCancel(),
                    .actionLabel = t.helpResetProgress(),
                    .objectName = QStringLiteral("tutorial-reset-dialog")},
         .message = t.helpResetQuestion()},
        [shown, repository, hostGuard](bool confirmed) {
            // Cancelling, or having no repository, ends here with nothing written and no message.
            if (!confirmed || !repository) return;
            // Through the writer thread, which commits off this one.
            ui::whenWritten(repository.get(), repository.write([](FinanceRepository& ledger) {
                ledger.setSetting(settings_keys::tutorialCompletedSections, QString());
            }),
                            [shown, hostGuard](QFuture<void> written) {
                                try {
                                    // waitForFinished() rethrows an exception stored in the
                                    // future, which is how a failed write reaches the catch.
                                    written.waitForFinished();
                                } catch (...) {
                                    // A failed write shows nothing.
                                    return;
                                }
                                // Only the message depends on these two guards; the setting is
                                // already written when they are tested.
                                if (shown && hostGuard) {
                                    hostGuard->snackBars().show({.message = texts().helpProgressReset(),
                                                                 .objectName = QStringLiteral("tutorial-reset-done")});
                                }
                            });
        });
}

}  // namespace fenmor
