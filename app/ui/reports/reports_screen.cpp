/*
 * Shows the reports page: range, export, loans, figures, charts and category tiles for the chosen
 * range. The report and the loans come from providers that compute on workers; their signals
 * schedule either a whole build() or, for the loans alone, rebuildLoans(). catchingUp_ holds those
 * signals back after the page was hidden, until caughtUp() builds once for both. Changing the
 * range has to watch the new report before building. Taps lead through drillDown() or
 * categoryDrillDown() to a sheet of entries, and exportCsv() writes the range's entries on a
 * worker, with one export at a time.
 */
#include "ui/reports/reports_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/worker.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "services/report_export_service.h"
#include "ui/design.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/reports/reports_charts.h"
#include "ui/reports/reports_page_parts.h"
#include "ui/theme.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/entry_list_sheet.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

using reportparts::kGap;
using reportparts::listTile;
using reportparts::muted;
using reportparts::TapArea;

constexpr int kBottomRoom = 90;  // room for the frame's floating add button
constexpr int kLoanCardHeight = 104;

const AppLocalizations& texts() { return AppLocalizations::active(); }

}  // namespace

// The order matters: providers_ comes first because the rest reads from it, the holds and
// connections follow, and watchReport() runs before the first build, since build() reads report_
// without a null check.
ReportsScreen::ReportsScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("reports-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    column_ = scrollingPageColumn(this, QStringLiteral("reports-scroll"), 8);

    // A page the frame keeps hidden, once it shows a report, is built again
    // when it is shown: a build of every chart holds the UI thread longer
    // than a commit may, and no one sees it meanwhile. Its first report is
    // built at once, so that its parts (the guided tour's places among them)
    // are there before it is shown.
    rebuilds_.holdWhileHidden([this] { return showsReport_; });
    // A change of one of these rebuilds the whole page, as names, amounts, week boundaries, the
    // chart list and the bar colours come from them.
    QList<ProviderBase*> followed{&providers_->categories(), &providers_->wallets()};
    for (const QString& key : {settings_keys::currency, settings_keys::firstDayWeek, layout_keys::chartOrder,
                               layout_keys::hiddenCharts, settings_keys::accentColor}) {
        followed.append(&providers_->setting(key));
    }
    rebuilds_.follow(followed);
    // The report and the loans are computed on workers: the page is built
    // once both are in; after that the loans' result rebuilds only their
    // summary.
    connect(&providers_->loans(), &ProviderBase::valueChanged, this, &ReportsScreen::scheduleLoansRebuild);
    // Behind another page the report and the loans are read again once the
    // page is shown, which then keeps what it shows until both are in.
    providers_->loans().waitWhile(outOfSight());
    connect(&providers_->loans(), &ProviderBase::computed, this, &ReportsScreen::caughtUp);
    rebuilds_.onShow([this] { return catchUp(); });
    watchReport();
    rebuilds_.now();
}

// The providers may keep this function longer than the page lives, so it holds a QPointer; once
// the page is gone it answers false and holds nothing back.
std::function<bool()> ReportsScreen::outOfSight() {
    return [page = QPointer<ReportsScreen>(this)] { return page && page->rebuilds_.holds(); };
}

// Called when the page is shown again. isWaiting() is read before resume(), since resuming is what
// ends the waiting. True means that a read was waiting and that caughtUp() will do the build;
// false leaves nothing to wait for.
bool ReportsScreen::catchUp() {
    WorkerProvider<QList<LoanRecord>>& loans = providers_->loans();
    catchingUp_ = loans.isWaiting() || (report_ && report_->isWaiting());
    loans.resume();
    if (report_) report_->resume();
    return catchingUp_;
}

// Both the report's and the loans' computed signals arrive here. The first of the two finds the
// other still computing and returns, and the last one builds; outside a catch-up the call does
// nothing.
void ReportsScreen::caughtUp() {
    // One build once the report and the loans the page waited for are both
    // in: built after each, its figures moved when the loans came.
    if (!catchingUp_ || isComputing()) return;
    catchingUp_ = false;
    rebuilds_.now();
}

ReportsScreen::~ReportsScreen() {
    // The export reads through the ledger's place, which outlives this page
    // but not the wait: the page goes before the repository.
    if (export_) {
        // Disconnecting first keeps exportFinished() from running on a page being destroyed. The
        // wait then blocks until the file is written or has failed; waitForFinished() can rethrow
        // the worker's exception, which must not leave a destructor.
        disconnect(export_, nullptr, this, nullptr);
        try {
            export_->waitForFinished();
        } catch (...) {
            // The failure of a file nobody will be told about.
        }
    }
}

// Kept by address, so the clock has to outlive the page. The periods depend on the current time,
// hence the immediate build.
void ReportsScreen::setClock(const Clock& clock) {
    clock_ = &clock;
    rebuilds_.now();
}

// An empty range means all time. The new bounds need their own report, so watchReport() goes
// between storing them and building; the other order would build from the old range's report.
void ReportsScreen::setRange(std::optional<ui::DayRange> range) {
    state_.setRange(std::move(range));
    watchReport();
    rebuilds_.now();
}

// Switches to the report of the current bounds. The old connections are cut first, or a late
// result for the previous range would still set off a build.
void ReportsScreen::watchReport() {
    disconnect(reportConnection_);
    disconnect(reportComputed_);
    report_ = providers_->reportAnalytics(state_.bounds());
    report_->waitWhile(outOfSight());
    reportConnection_ = connect(report_.get(), &ProviderBase::valueChanged, this, [this] {
        if (!catchingUp_) rebuilds_.schedule();
    });
    reportComputed_ = connect(report_.get(), &ProviderBase::computed, this, &ReportsScreen::caughtUp);
}

bool ReportsScreen::isComputing() const {
    return (report_ && report_->isComputing()) || providers_->loans().isComputing();
}

// Complete means that what is on screen is final for now: nothing computes, no build is queued,
// and the page shows either the report with the loans settled or a failed report. Without a ledger
// there are no loans to wait for. A loading page is not complete.
bool ReportsScreen::isComplete() const {
    if (isComputing() || rebuilds_.isPending() || loansRebuilds_.isQueued()) return false;
    if (showsReport_) return !providers_->findRepository() || !providers_->loans().value().isLoading();
    return report_ && report_->value().hasError();
}

// A setting whose provider holds no data gives nullopt; the functions it is passed to, such as
// currencyFrom(), accept that case, so a build need not wait for the settings.
std::optional<QString> ReportsScreen::setting(const QString& key) {
    const auto& value = providers_->setting(key).value();
    if (const auto* data = value.data()) return *data;
    return std::nullopt;
}

QString ReportsScreen::currency() { return currencyFrom(setting(settings_keys::currency)); }

void ReportsScreen::scheduleLoansRebuild() {
    if (catchingUp_) return;
    // Once the page shows a report, the loans change only their summary;
    // before that, hidden, or with a whole build queued anyway, the page is
    // built as for any other change.
    if (!showsReport_ || isHidden() || rebuilds_.isQueued()) {
        rebuilds_.schedule();
        return;
    }
    loansRebuilds_.schedule();
}

// Replaces just the loans summary and leaves the figures and charts alone. Cancelling first drops
// a queued run that this one makes needless. While the page shows loading or an error there is no
// place to put a summary.
void ReportsScreen::rebuildLoans() {
    loansRebuilds_.cancel();
    QWidget* section = section_.widget();
    if (!section || !showsReport_) return;
    // The summary stands after the range and export cards, or nowhere
    // while there are no loans.
    constexpr int kLoansPlace = 2;
    auto* layout = static_cast<QVBoxLayout*>(section->layout());
    // Deleting the widget also takes it out of the layout, so place 2 again means right after the
    // range card at 0 and the export card at 1. With no summary loans_ is null and the delete does
    // nothing.
    delete loans_;
    if (QWidget* loans = buildLoans(section)) {
        layout->insertWidget(kLoansPlace, loans);
        loans_ = loans;
    }
    emit rebuilt();
}

// Builds the body anew in one of three forms: a loading or error state, the cards with a no-data
// note, or the full report. The signal rebuilt is emitted at the end of each form. A queued loans
// rebuild is cancelled, as this build covers it.
void ReportsScreen::build() {
    loansRebuilds_.cancel();
    QVBoxLayout* layout = section_.renew(column_, QStringLiteral("reports-content"));
    layout->setSpacing(kGap);
    QWidget* section = section_.widget();

    const AsyncValue<AnalyticsSnapshot>& value = report_->value();
    // The loans are read beside the report, from the same click, and the page
    // is laid out once both are in: a summary put in later would push the
    // figures down after they were painted. Loans that cannot be read leave
    // the summary out and the rest of the page stands.
    const bool loansPending = providers_->findRepository() && providers_->loans().value().isLoading();
    // scheduleLoansRebuild(), rebuildLoans() and isComplete() read this flag to tell a laid-out
    // report from a loading or error state.
    showsReport_ = value.hasData() && !loansPending;
    if (!showsReport_) {
        // Loading or failed: the state replaces the whole body, range card included.
        if (value.hasError()) {
            auto* failure = new ui::FenmorErrorState(localizedUiError(texts(), value.error()), section);
            failure->setObjectName(QStringLiteral("reports-error"));
            layout->addWidget(failure);
        } else {
            auto* loading = new ui::FenmorLoadingState(section);
            loading->setObjectName(QStringLiteral("reports-loading"));
            layout->addWidget(loading);
        }
        layout->addStretch(1);
        emit rebuilt();
        return;
    }
    // Built-in categories and wallets by their translated names, as on every page.
    AnalyticsSnapshot snapshot = *value.data();
    {
        // snapshot is a copy, so the renamed groups do not alter the provider's value. While
        // categories or wallets have no data the labels stay as the report gave them; both
        // providers are followed, so their arrival builds the page again.
        const AppLocalizations& t = texts();
        const QList<Category>* categories = providers_->categories().value().data();
        const QList<WalletBalance>* wallets = providers_->wallets().value().data();
        if (categories) {
            snapshot.byCategory = withCategoryNames(t, snapshot.byCategory, *categories);
            snapshot.incomeByCategory = withCategoryNames(t, snapshot.incomeByCategory, *categories);
        }
        if (wallets) snapshot.byWallet = withWalletNames(t, snapshot.byWallet, *wallets);
    }
    layout->addWidget(buildRangeCard(section));
    layout->addWidget(buildExportCard(section));
    loans_ = buildLoans(section);
    if (loans_) layout->addWidget(loans_);
    if (!reportHasData(snapshot)) {
        auto* empty = new EmptyState(texts().reportsNoData(), QStringLiteral("insights"), section);
        empty->setObjectName(QStringLiteral("reports-empty"));
        layout->addWidget(empty);
    } else {
        const ReportPeriods periods =
            reportPeriods(clock_->now(), state_.bounds(), firstDayOfWeekFrom(setting(settings_keys::firstDayWeek)));
        layout->addWidget(buildFigures(snapshot, periods, section));
        for (const QString& key :
             shownReportCharts(setting(layout_keys::chartOrder), setting(layout_keys::hiddenCharts))) {
            layout->addWidget(buildChart(key, snapshot, periods, section));
        }
        const AppLocalizations& t = texts();
        if (const auto expensive = snapshot.mostExpensiveCategory()) {
            auto* tile = listTile(QStringLiteral("reports-most-expensive"), QStringLiteral("category"),
                                  t.reportsMostExpensive(), expensive->label, section);
            const ReportGroup group = *expensive;
            connect(tile, &QAbstractButton::clicked, this, [this, group] { categoryDrillDown(group); });
            layout->addWidget(tile);
        }
        if (const auto frequent = snapshot.mostFrequentCategory()) {
            auto* tile = listTile(QStringLiteral("reports-most-frequent"), QStringLiteral("repeat"),
                                  t.reportsMostFrequent(), frequent->label, section);
            const ReportGroup group = *frequent;
            connect(tile, &QAbstractButton::clicked, this, [this, group] { categoryDrillDown(group); });
            layout->addWidget(tile);
        }
    }
    layout->addSpacing(kBottomRoom);
    layout->addStretch(1);
    emit rebuilt();
}

QWidget* ReportsScreen::buildRangeCard(QWidget* parent) {
    const AppLocalizations& t = texts();
    const auto& range = state_.range();
    // range->last is the closing day itself, so a range from the 1st to the 31st reads exactly so;
    // no range reads as all time.
    const QString subtitle = range ? DisplayText::date(range->start()) + QStringLiteral(" \u2013 ") +
                                         DisplayText::date(LocalCalendar::startOfDay(range->last))
                                   : t.reportsAllTime();
    QHBoxLayout* row = nullptr;
    TapArea* card = listTile(QStringLiteral("tutorial-reports-summary"), QStringLiteral("date_range"),
                             t.reportsRangeTitle(), subtitle, parent, &row);
    // The clear button takes its clicks itself, so pressing it does not also open the range picker
    // of the tile around it.
    if (range) {
        auto* clear = new QToolButton(card);
        clear->setObjectName(QStringLiteral("reports-range-clear"));
        clear->setIcon(ui::IconFont::icon(QStringLiteral("close")));
        clear->setToolTip(t.reportsClear());
        clear->setAccessibleName(t.reportsClear());
        clear->setAutoRaise(true);
        connect(clear, &QToolButton::clicked, this, [this] { setRange(std::nullopt); });
        row->addWidget(clear);
    } else {
        auto* chevron = new QLabel(card);
        chevron->setPixmap(ui::IconFont::pixmap(QStringLiteral("chevron_right"), 22, muted(), devicePixelRatioF())
                               .transformed(QTransform().scale(QApplication::isRightToLeft() ? -1 : 1, 1)));
        row->addWidget(chevron);
    }
    connect(card, &QAbstractButton::clicked, this, &ReportsScreen::pickRange);
    return card;
}

QWidget* ReportsScreen::buildExportCard(QWidget* parent) {
    const AppLocalizations& t = texts();
    QHBoxLayout* row = nullptr;
    TapArea* card = listTile(QStringLiteral("reports-export"), QStringLiteral("table_view"), t.reportsExportTitle(),
                             t.reportsExportSubtitle(), parent, &row);
    auto* share = new QLabel(card);
    share->setPixmap(ui::IconFont::pixmap(QStringLiteral("share"), 22, muted(), devicePixelRatioF()));
    row->addWidget(share);
    auto* ring = new ui::ProgressRing(22, 2.0, card);
    ring->setObjectName(QStringLiteral("reports-export-busy"));
    ring->setColor(ui::KitTheme::current().primary);
    row->addWidget(ring);
    connect(card, &QAbstractButton::clicked, this, &ReportsScreen::exportCsv);
    exportCard_ = card;
    exportShare_ = share;
    exportRing_ = ring;
    // A build can come while an export runs, so the new card takes over the running state instead
    // of starting idle.
    showExportState();
    return card;
}

// Switches the card between idle and busy: busy disables it, which stops further clicks, and shows
// the ring in place of the share icon. When there is no card, nothing is set.
void ReportsScreen::showExportState() {
    if (!exportCard_) return;
    exportCard_->setEnabled(!isExporting());
    exportShare_->setVisible(!isExporting());
    exportRing_->setVisible(isExporting());
}

// Returns null for no ledger, loans not read, or an empty list; build() and rebuildLoans() then
// add nothing.
QWidget* ReportsScreen::buildLoans(QWidget* parent) {
    if (!providers_->findRepository()) return nullptr;
    // Until the loans are read, and when they cannot be, the summary hides;
    // the rest of the page stands.
    const QList<LoanRecord>* read = providers_->loans().value().data();
    if (!read) return nullptr;
    const QList<LoanRecord>& loans = *read;
    if (loans.isEmpty()) return nullptr;
    const AppLocalizations& t = texts();
    const LoanSummary summary = loanSummary(loans);
    const QString ledgerCurrency = currency();
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("reports-loans"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    column->addWidget(
        new SectionHeading({.title = t.reportsLoans(), .objectName = QStringLiteral("reports-loans-heading")}, block));
    // Four cards make one row of 104 when wide and two rows when narrow, 2 * 104 + 8 = 216. The
    // ratios of 1.0 have no effect beside a fixed height.
    auto* grid = new reportparts::AspectGrid(kWideLoansFrom, 4, 1.0, 2, 1.0, kLoanCardHeight, block);
    struct Cell {
        const char* key;
        QString label;
        QString value;
        const char* icon;
    };
    const Cell cells[] = {
        {"you-owe", t.reportsYouOwe(), DisplayText::amount(summary.youOwe, ledgerCurrency), "call_made"},
        {"owes-you", t.reportsOwesYou(), DisplayText::amount(summary.owesYou, ledgerCurrency), "call_received"},
        {"active", t.reportsActiveLoans(), DisplayText::count(summary.active), "timelapse"},
        {"settled", t.reportsSettledLoans(), DisplayText::count(summary.settled), "check_circle_outline"},
    };
    for (const Cell& cell : cells) {
        auto* card = new reportparts::ReportCard(grid);
        card->setObjectName(QStringLiteral("reports-loan-") + QString::fromLatin1(cell.key));
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(8, 10, 8, 10);
        cardLayout->setSpacing(4);
        auto* icon = new QLabel(card);
        icon->setPixmap(ui::IconFont::pixmap(QString::fromLatin1(cell.icon), 22, ui::KitTheme::current().primary,
                                             devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        cardLayout->addWidget(icon);
        auto* label = new QLabel(cell.label, card);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        cardLayout->addWidget(label);
        auto* value = new QLabel(cell.value, card);
        value->setObjectName(QStringLiteral("reports-loan-value"));
        value->setAlignment(Qt::AlignCenter);
        setPixelFont(value, 16, true);
        cardLayout->addWidget(value);
        grid->add(card);
    }
    column->addWidget(grid);
    return block;
}

QWidget* ReportsScreen::buildFigures(const AnalyticsSnapshot& snapshot, const ReportPeriods& periods, QWidget* parent) {
    // Two columns on a narrow window are as high as their figures: a ratio
    // there left most of each card blank.
    auto* grid = new reportparts::AspectGrid(kWideFiguresFrom, 4, 1.7, 2, 0, 0, parent);
    grid->setObjectName(QStringLiteral("reports-figures"));
    const QString ledgerCurrency = currency();
    for (const ReportFigure& figure : reportFigures(texts(), snapshot, periods)) {
        MoneyCardOptions options;
        options.title = figure.title;
        options.currency = ledgerCurrency;
        options.amount = figure.amount;
        options.iconName = QStringLiteral("insights");
        options.subtitle = figure.subtitle;
        options.objectName = QStringLiteral("reports-figure-") + figure.key;
        if (figure.drillDown) {
            const DrillDown query = *figure.drillDown;
            options.onTap = [this, query] { drillDown(query); };
        }
        grid->add(new MoneyCard(options, grid));
    }
    return grid;
}

QWidget* ReportsScreen::buildChart(const QString& key, const AnalyticsSnapshot& snapshot, const ReportPeriods& periods,
                                   QWidget* parent) {
    const ui::ColorScheme colors =
        ui::buildFenmorTheme(ui::accentColorFrom(setting(settings_keys::accentColor)),
                             financeSurfaces().dark ? ui::Brightness::dark : ui::Brightness::light)
            .colors;
    const reportparts::ChartLook look{
        .currency = currency(), .bar = colors.primary, .income = colors.chartIncome, .expense = colors.chartExpense};
    // The lambdas hold a bare this; that works because the receiver is the page too, and Qt drops
    // a connection when its receiver is destroyed.
    const reportparts::ChartTaps taps{.receiver = this,
                                      .drillDown = [this](const DrillDown& query) { drillDown(query); },
                                      .category = [this](const ReportGroup& group) { categoryDrillDown(group); }};
    return reportparts::chartCard(key, snapshot, periods, look, taps, parent);
}

void ReportsScreen::pickRange() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !ui::StillShown(this)) return;
    const AppLocalizations& t = texts();
    // Taken before the picker opens and tested in its callback, which runs later, when the page
    // may no longer be shown. A cancelled picker gives no range and changes nothing.
    const ui::StillShown shown(this);
    ui::showDateRangePicker(host->navigator(), *clock_,
                            {.title = t.reportsRangeTitle(),
                             .cancelLabel = t.reportsCancel(),
                             .confirmLabel = t.reportsPickConfirm(),
                             .initial = state_.range(),
                             .objectName = QStringLiteral("reports-range-picker")},
                            [this, shown](std::optional<ui::DayRange> range) {
                                if (range && shown) setRange(*range);
                            });
}

// Opens the entries behind a bar, figure or group. The query carries its own filter and title;
// without a ledger the tap does nothing.
void ReportsScreen::drillDown(const DrillDown& query) {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    FinanceRepository::EntryListFilter filter;
    filter.entries = query.filter();
    showEntryListSheet(this, *repository, filter,
                       {.title = query.title,
                        .currency = currency(),
                        .objectName = QStringLiteral("report-drill-down"),
                        .contentName = QStringLiteral("report-drill-down"),
                        .heightFraction = 0.7});
}

// Goes down the category tree one sheet at a time. A level with a leaf opens its entries;
// otherwise a sheet lists the children, and a tapped subcategory comes back here with itself as
// the group. The ledger is read in place within the page's bounds, so the sheet covers the same
// range as the chart.
void ReportsScreen::categoryDrillDown(const ReportGroup& group) {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    CategoryLevel level;
    try {
        level = categoryLevel(*repository, group, state_.bounds());
        level.children = withCategoryNames(texts(), level.children, repository->categories());
    } catch (...) {
        return;  // a failed read opens nothing
    }
    if (!ui::StillShown(this)) return;
    if (level.leaf) {
        drillDown(*level.leaf);
        return;
    }
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const QString ledgerCurrency = currency();
    // Taken under another name because the loop below has a layout called texts, which hides the
    // function.
    const AppLocalizations& words = texts();
    QVBoxLayout* column = sheetColumn(QStringLiteral("report-subcategories"), QMargins(0, 0, 0, 12));
    QWidget* sheet = column->parentWidget();
    column->addWidget(sheetTitle(group.label, sheet));
    // The rows need the route to close the sheet, but showSheet() returns it after the rows exist.
    // The shared pointer is captured with a default route and filled at the end, before a tap can
    // come.
    auto route = std::make_shared<ui::Route<bool>>();
    const ui::StillShown shown(this);
    for (ReportGroup child : level.children) {
        // The group's own entries come as a row beside the subcategories. That row gets a label of
        // its own and opens its entries directly, rather than being taken as one more level.
        const bool own = isOwnEntriesRow(group, child);
        if (own) child.label = words.reportsCategoryItself(child.label);
        auto* row = new TapArea(false, sheet);
        row->setObjectName(QStringLiteral("subcategory-") + child.key.value_or(QString()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(child.label, row);
        title->setObjectName(QStringLiteral("subcategory-title"));
        texts->addWidget(title);
        texts->addWidget(
            mutedLabel(words.loanSheetTransactions() + QStringLiteral(": ") + DisplayText::count(child.count), row,
                       QStringLiteral("subcategory-count")));
        line->addLayout(texts, 1);
        auto* amount = new QLabel(DisplayText::amount(child.total, ledgerCurrency), row);
        amount->setObjectName(QStringLiteral("subcategory-amount"));
        line->addWidget(amount);
        // Copies of shown, child and own make the handler independent of this call. The check
        // stands inside the timer because the page can go between the dismissal and the next turn
        // of the event loop.
        connect(row, &QAbstractButton::clicked, this, [this, route, shown, child, own] {
            route->dismiss();
            // The next level opens once this sheet has closed.
            QTimer::singleShot(0, this, [this, shown, child, own] {
                if (!shown) return;
                if (own) {
                    drillDown(ownEntriesDrillDown(child, child.label));
                } else {
                    categoryDrillDown(child);
                }
            });
        });
        column->addWidget(row);
    }
    *route = host->navigator().showSheet<bool>(sheet, {.objectName = QStringLiteral("report-subcategories")});
}

// Starts the export and returns at once; exportFinished() ends it. A second call during a running
// export is ignored.
void ReportsScreen::exportCsv() {
    UiLedger repository = providers_->findRepository();
    if (!repository || isExporting()) return;
    // The range's entries can be the whole ledger: they are read, with the
    // names they refer to, in one read transaction on a connection of the
    // worker's own, and written there.
    const FinanceRepository::SnapshotSource source = repository->snapshotSource();
    const ReportRange bounds = state_.bounds();
    QFuture<QString> job;
    try {
        // Currency, folder, time and bounds are read here on the UI thread and captured by value,
        // so the worker does not touch the page.
        job = runOnWorker([source, bounds, currency = currency(), folder = reportExportFolder(), now = clock_->now()] {
            QList<FinanceEntry> entries;
            QList<Category> categories;
            QList<Owner> owners;
            QList<Wallet> wallets;
            {
                // The inner block closes the snapshot once the lists are read, so the read
                // transaction is not held while the file is written.
                const FinanceRepository::ReadSnapshot snapshot = source.open();
                const FinanceRepository& r = snapshot.ledger();
                FinanceRepository::EntryFilter filter;
                filter.from = bounds.from;
                filter.until = bounds.until;
                entries = r.entries(filter);
                categories = r.categories();
                owners = r.owners();
                wallets = r.wallets();
            }
            return ReportExportService::writeCsv(categories, currency, entries, owners, wallets, folder, now);
        });
    } catch (...) {
        showFailure(std::current_exception());
        return;
    }
    export_ = new QFutureWatcher<QString>(this);
    // Connected before setFuture(), so that a job that has already finished is still reported.
    connect(export_, &QFutureWatcher<QString>::finished, this, &ReportsScreen::exportFinished);
    export_->setFuture(job);
    showExportState();
}

// Clears export_ before showing the state, so the card returns to idle whether the export worked
// or not.
void ReportsScreen::exportFinished() {
    QFutureWatcher<QString>* watcher = export_;
    export_ = nullptr;
    // The watcher is the sender of the signal being handled, so it is deleted later; its future is
    // still read below.
    watcher->deleteLater();
    showExportState();
    const ui::StillShown shown(this);
    QString path;
    try {
        // result() rethrows what the worker threw, which brings a failed write to the catch below.
        path = watcher->future().result();
    } catch (...) {
        if (shown) showFailure(std::current_exception());
        return;
    }
    // Written is done: handing it on is best effort, and the user is told
    // where the file is whatever the desktop's launcher does.
    DesktopServices::current().shareFile(path);
    // The file is shared even when the page is no longer shown; just the message and the exported
    // signal depend on it.
    if (!shown) return;
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) {
        host->snackBars().show(
            {.message = texts().reportExportSaved(path), .objectName = QStringLiteral("report-export-saved")});
    }
    emit exported(path);
}

void ReportsScreen::showFailure(const std::exception_ptr& failure) {
    if (!ui::StillShown(this)) return;
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) {
        host->snackBars().show({.message = localizedUiError(texts(), failure)});
    }
}

}  // namespace fenmor
