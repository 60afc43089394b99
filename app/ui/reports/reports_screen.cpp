#include "ui/reports/reports_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "core/display_settings.h"
#include "core/display_text.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/worker.h"
#include "database/read_transaction.h"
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
#include "ui/theme.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/localized_ui_error.h"
#include "ui/widgets/money_card.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

constexpr int kGap = 8;
constexpr int kBottomRoom = 90;  // room for the frame's floating add button
constexpr int kColumnsHeight = 130;
constexpr int kPeriodLabelWidth = 64;
constexpr int kLoanCardHeight = 104;

const AppLocalizations& texts() { return AppLocalizations::active(); }

QColor muted() { return ui::KitTheme::current().onSurfaceVariant; }

// A rounded card of the theme holding a column of children.
class ReportCard : public QFrame {
public:
    explicit ReportCard(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { paintCard(this, false, false); }
};

// A tappable area whose children are labels and bars; painted as a card
// when `card`, else only tinted under the mouse.
class TapArea : public QAbstractButton {
public:
    TapArea(bool card, QWidget* parent) : QAbstractButton(parent), card_(card) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(64, 32); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (card_) {
            paintCard(this, underMouse(), isDown());
        } else if (underMouse() || hasFocus()) {
            QPainter painter(this);
            QColor hover = palette().color(QPalette::WindowText);
            hover.setAlphaF(0.06f);
            painter.fillRect(rect(), hover);
        }
    }

private:
    bool card_;
};

// The bar of every chart row: rounded ends, grown from 0 to its fraction
// over 260 ms (at once when animations are off).
class ReportBar : public QWidget {
public:
    ReportBar(double fraction, int height, const QColor& color, QWidget* parent)
        : QWidget(parent), target_(std::clamp(fraction, 0.0, 1.0)), color_(color) {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int duration = ui::FenmorMotion::of(260);
        if (duration <= 0) {
            shown_ = target_;
        } else {
            auto* grow = new QVariantAnimation(this);
            grow->setStartValue(0.0);
            grow->setEndValue(target_);
            grow->setDuration(duration);
            grow->setEasingCurve(QEasingCurve::OutCubic);
            connect(grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                shown_ = value.toDouble();
                update();
            });
            grow->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    double fraction() const { return target_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = height() / 2.0;
        QColor track = color_;
        track.setAlphaF(0.16f);
        QPainterPath trackPath;
        trackPath.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(trackPath, track);
        const qreal filled = width() * shown_;
        if (filled <= 0) return;
        // The bar grows from the reading start.
        QRectF bar(0, 0, std::max(filled, qreal(height())), height());
        if (layoutDirection() == Qt::RightToLeft) bar.moveRight(width());
        QPainterPath path;
        path.addRoundedRect(bar, radius, radius);
        painter.fillPath(path, color_);
    }

private:
    double target_;
    double shown_ = 0.0;
    QColor color_;
};

// A day column: the filled part stands at the bottom, the day below it.
class DayColumn : public QAbstractButton {
public:
    DayColumn(const ChartBar& bar, const QColor& color, QWidget* parent)
        : QAbstractButton(parent), fraction_(bar.fraction), color_(color) {
        setText(bar.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(kColumnsHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return {32, kColumnsHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int labelHeight = fontMetrics().height() + 4;
        const qreal room = height() - labelHeight;
        const qreal filled = room * fraction_;
        const qreal barWidth = std::min<qreal>(width() * 0.6, 36);
        const QRectF bar((width() - barWidth) / 2, room - filled, barWidth, filled);
        QPainterPath path;
        path.addRoundedRect(bar, 6, 6);
        painter.fillPath(path, underMouse() ? color_.darker(110) : color_);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(0, room + 2, width(), labelHeight), Qt::AlignCenter, text());
    }

private:
    double fraction_;
    QColor color_;
};

// A grid whose cells keep a width-to-height ratio (or a fixed height, or with
// a ratio of 0 the height the tallest cell needs at its width), with the
// column count chosen from its own width.
class AspectGrid : public QWidget {
public:
    AspectGrid(int wideFrom, int wideColumns, double wideRatio, int narrowColumns, double narrowRatio, int fixedHeight,
               QWidget* parent)
        : QWidget(parent),
          wideFrom_(wideFrom),
          wideColumns_(wideColumns),
          narrowColumns_(narrowColumns),
          wideRatio_(wideRatio),
          narrowRatio_(narrowRatio),
          fixedHeight_(fixedHeight) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void add(QWidget* cell) {
        cell->setParent(this);
        cells_ << cell;
    }
    int columnsFor(int width) const { return width >= wideFrom_ ? wideColumns_ : narrowColumns_; }
    int heightForWidth(int width) const override {
        const int columns = columnsFor(width);
        const int rows = (int(cells_.size()) + columns - 1) / columns;
        if (rows == 0) return 0;
        return rows * cellHeight(width) + (rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int columns = columnsFor(width());
        const int cellWidth = (width() - (columns - 1) * kGap) / columns;
        const int h = cellHeight(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < cells_.size(); ++i) {
            const int row = i / columns;
            const int col = i % columns;
            int x = col * (cellWidth + kGap);
            if (rtl) x = width() - x - cellWidth;
            cells_.at(i)->setGeometry(x, row * (h + kGap), cellWidth, h);
        }
        // The page's column does not ask for a height for its width: the
        // grid holds the height its cells need at the width it was given.
        const int needed = heightForWidth(width());
        if (minimumHeight() != needed) setFixedHeight(needed);
    }

private:
    int cellHeight(int width) const {
        if (fixedHeight_ > 0) return fixedHeight_;
        const int columns = columnsFor(width);
        const int cellWidth = (width - (columns - 1) * kGap) / columns;
        const double ratio = width >= wideFrom_ ? wideRatio_ : narrowRatio_;
        if (ratio > 0) return int(cellWidth / ratio);
        int tallest = 0;
        for (const QWidget* cell : cells_) {
            tallest = std::max(tallest,
                               cell->hasHeightForWidth() ? cell->heightForWidth(cellWidth) : cell->sizeHint().height());
        }
        return tallest;
    }

    int wideFrom_, wideColumns_, narrowColumns_;
    double wideRatio_, narrowRatio_;
    int fixedHeight_;
    QList<QWidget*> cells_;
};

QLabel* cardTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("report-card-title"));
    title->setWordWrap(true);
    setPixelFont(title, 16, true);
    return title;
}

QVBoxLayout* cardColumn(QWidget* card) {
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    return column;
}

// A list tile: leading icon, title over subtitle, optional trailing widget.
TapArea* listTile(const QString& key, const QString& icon, const QString& title, const QString& subtitle,
                  QWidget* parent, QHBoxLayout** rowOut = nullptr) {
    auto* tile = new TapArea(true, parent);
    tile->setObjectName(key);
    tile->setAccessibleName(title);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(16);
    auto* glyph = new QLabel(tile);
    glyph->setPixmap(ui::IconFont::pixmap(icon, 24, ui::KitTheme::current().primary, tile->devicePixelRatioF()));
    row->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new ClampedLabel(title, 2, tile);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    setPixelFont(titleLabel, 15, true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* subtitleLabel = new ClampedLabel(subtitle, 2, tile);
        subtitleLabel->setObjectName(key + QStringLiteral("-subtitle"));
        subtitleLabel->setColor(muted());
        texts->addWidget(subtitleLabel);
    }
    row->addLayout(texts, 1);
    if (rowOut) *rowOut = row;
    return tile;
}

}  // namespace

ReportsScreen::ReportsScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("reports-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    column_ = scrollingPageColumn(this, QStringLiteral("reports-scroll"), 8);

    for (const QString& key : {settings_keys::currency, settings_keys::firstDayWeek, layout_keys::chartOrder,
                               layout_keys::hiddenCharts, settings_keys::accentColor}) {
        connect(&providers_->setting(key), &ProviderBase::valueChanged, this, &ReportsScreen::scheduleRebuild);
    }
    // The report and the loans are computed on a worker; each result rebuilds the page.
    connect(&providers_->loans(), &ProviderBase::valueChanged, this, &ReportsScreen::scheduleRebuild);
    connect(&providers_->categories(), &ProviderBase::valueChanged, this, &ReportsScreen::scheduleRebuild);
    connect(&providers_->wallets(), &ProviderBase::valueChanged, this, &ReportsScreen::scheduleRebuild);
    watchReport();
    rebuild();
}

ReportsScreen::~ReportsScreen() {
    // The export reads through the ledger's place, which outlives this page
    // but not the wait: the page goes before the repository.
    if (export_) {
        disconnect(export_, nullptr, this, nullptr);
        try {
            export_->waitForFinished();
        } catch (...) {
            // The failure of a file nobody will be told about.
        }
    }
}

void ReportsScreen::setClock(const Clock& clock) {
    clock_ = &clock;
    rebuild();
}

void ReportsScreen::setRange(std::optional<ui::DayRange> range) {
    state_.setRange(std::move(range));
    watchReport();
    rebuild();
}

void ReportsScreen::watchReport() {
    disconnect(reportConnection_);
    report_ = providers_->reportAnalytics(state_.bounds());
    reportConnection_ = connect(report_.get(), &ProviderBase::valueChanged, this, &ReportsScreen::scheduleRebuild);
}

void ReportsScreen::rebuildNow() { rebuild(); }

bool ReportsScreen::isComputing() const {
    return (report_ && report_->isComputing()) || providers_->loans().isComputing();
}

void ReportsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        scheduleRebuild();
    }
}

void ReportsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!rebuildWhenShown_) return;
    rebuildWhenShown_ = false;
    rebuild();
}

void ReportsScreen::scheduleRebuild() {
    // A page the frame keeps hidden, once it shows a report, is built again
    // when it is shown: a build of every chart holds the UI thread longer
    // than a commit may, and no one sees it meanwhile. Its first report is
    // built at once, so that its parts (the guided tour's places among them)
    // are there before it is shown.
    if (isHidden() && showsReport_) {
        rebuildWhenShown_ = true;
        return;
    }
    rebuilds_.schedule();
}

std::optional<QString> ReportsScreen::setting(const QString& key) {
    const auto& value = providers_->setting(key).value();
    if (const auto* data = value.data()) return *data;
    return std::nullopt;
}

QString ReportsScreen::currency() { return currencyFrom(setting(settings_keys::currency)); }

void ReportsScreen::rebuild() {
    rebuilds_.cancel();
    rebuildWhenShown_ = false;
    delete section_;
    auto* section = new QWidget(column_->parentWidget());
    section->setObjectName(QStringLiteral("reports-content"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    column_->addWidget(section);
    section_ = section;

    const AsyncValue<AnalyticsSnapshot>& value = report_->value();
    showsReport_ = value.hasData();
    if (!value.hasData()) {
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
    if (QWidget* loans = buildLoans(section)) layout->addWidget(loans);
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
    const QString subtitle = range ? DisplayText::date(range->start()) + QStringLiteral(" \u2013 ") +
                                         DisplayText::date(LocalCalendar::startOfDay(range->last))
                                   : t.reportsAllTime();
    QHBoxLayout* row = nullptr;
    TapArea* card = listTile(QStringLiteral("tutorial-reports-summary"), QStringLiteral("date_range"),
                             t.reportsRangeTitle(), subtitle, parent, &row);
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
    showExportState();
    return card;
}

void ReportsScreen::showExportState() {
    if (!exportCard_) return;
    exportCard_->setEnabled(!isExporting());
    exportShare_->setVisible(!isExporting());
    exportRing_->setVisible(isExporting());
}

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
    auto* grid = new AspectGrid(kWideLoansFrom, 4, 1.0, 2, 1.0, kLoanCardHeight, block);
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
        auto* card = new ReportCard(grid);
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
    auto* grid = new AspectGrid(kWideFiguresFrom, 4, 1.7, 2, 0, 0, parent);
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
    const AppLocalizations& t = texts();
    const QString ledgerCurrency = currency();
    const ui::ColorScheme colors =
        ui::buildFenmorTheme(ui::accentColorFrom(setting(settings_keys::accentColor)),
                             financeSurfaces().dark ? ui::Brightness::dark : ui::Brightness::light)
            .colors;
    auto* card = new ReportCard(parent);
    card->setObjectName(QStringLiteral("reports-chart-") + key);
    QVBoxLayout* column = cardColumn(card);

    auto periodCard = [&](const QString& title, const QList<ChartBar>& bars) {
        column->addWidget(cardTitle(title, card));
        for (const ChartBar& bar : bars) {
            auto* row = new TapArea(false, card);
            row->setObjectName(QStringLiteral("reports-bar"));
            const QString amount = DisplayText::amount(bar.value, ledgerCurrency);
            row->setToolTip(bar.label + QStringLiteral(": ") + amount);
            row->setAccessibleName(row->toolTip());
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            line->setSpacing(8);
            auto* label = new QLabel(bar.label, row);
            label->setFixedWidth(kPeriodLabelWidth);
            line->addWidget(label);
            line->addWidget(new ReportBar(bar.fraction, 9, colors.primary, row), 1);
            auto* value = new QLabel(amount, row);
            value->setObjectName(QStringLiteral("reports-bar-amount"));
            value->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
            value->setMinimumWidth(110);
            line->addWidget(value);
            const DrillDown query = bar.drillDown;
            connect(row, &QAbstractButton::clicked, this, [this, query] { drillDown(query); });
            column->addWidget(row);
        }
    };
    auto groupCard = [&](const QString& title, const QList<ReportGroup>& groups,
                         std::function<void(const ReportGroup&)> onTap) {
        column->addWidget(cardTitle(title, card));
        const QList<GroupRow> rows = groupRows(groups);
        if (rows.isEmpty()) {
            auto* none = new QLabel(t.reportsNoData(), card);
            none->setObjectName(QStringLiteral("reports-group-empty"));
            column->addWidget(none);
            return;
        }
        for (const GroupRow& row : rows) {
            auto* area = new TapArea(false, card);
            area->setObjectName(QStringLiteral("reports-group"));
            const QString amount = DisplayText::amount(row.group.total, ledgerCurrency);
            area->setToolTip(row.group.label + QStringLiteral(": ") + amount);
            area->setAccessibleName(area->toolTip());
            auto* rowColumn = new QVBoxLayout(area);
            rowColumn->setContentsMargins(0, 2, 0, 4);
            rowColumn->setSpacing(4);
            auto* line = new QHBoxLayout;
            auto* label = new ClampedLabel(row.group.label, 1, area);
            label->setObjectName(QStringLiteral("reports-group-label"));
            line->addWidget(label, 1);
            auto* value = new QLabel(amount, area);
            value->setObjectName(QStringLiteral("reports-group-amount"));
            line->addWidget(value);
            rowColumn->addLayout(line);
            rowColumn->addWidget(new ReportBar(row.fraction, 7, colors.primary, area));
            const ReportGroup group = row.group;
            connect(area, &QAbstractButton::clicked, this, [onTap, group] { onTap(group); });
            column->addWidget(area);
        }
    };

    if (key == QStringLiteral("daily")) {
        column->addWidget(cardTitle(t.reportsChartDaily(), card));
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("reports-day-columns"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        for (const ChartBar& bar : dayColumns(snapshot, periods)) {
            auto* dayColumn = new DayColumn(bar, colors.primary, row);
            dayColumn->setObjectName(QStringLiteral("reports-day"));
            dayColumn->setToolTip(bar.drillDown.title + QStringLiteral(": ") +
                                  DisplayText::amount(bar.value, ledgerCurrency));
            const DrillDown query = bar.drillDown;
            connect(dayColumn, &QAbstractButton::clicked, this, [this, query] { drillDown(query); });
            line->addWidget(dayColumn, 1);
        }
        column->addWidget(row);
    } else if (key == QStringLiteral("weekly")) {
        periodCard(t.reportsChartWeekly(), weekBars(snapshot, periods));
    } else if (key == QStringLiteral("monthly")) {
        periodCard(t.reportsChartMonthly(), monthBars(snapshot, periods));
    } else if (key == QStringLiteral("category")) {
        groupCard(t.reportsChartCategory(), snapshot.byCategory,
                  [this](const ReportGroup& g) { categoryDrillDown(g); });
    } else if (key == QStringLiteral("person")) {
        groupCard(t.reportsChartPerson(), snapshot.byPerson,
                  [this](const ReportGroup& g) { drillDown(personDrillDown(g)); });
    } else if (key == QStringLiteral("wallet")) {
        groupCard(t.reportsChartWallet(), snapshot.byWallet,
                  [this](const ReportGroup& g) { drillDown(walletDrillDown(g)); });
    } else if (key == QStringLiteral("source")) {
        groupCard(t.reportsChartSource(), snapshot.incomeByCategory,
                  [this](const ReportGroup& g) { drillDown(sourceDrillDown(g)); });
    } else if (key == QStringLiteral("income_expense")) {
        column->addWidget(cardTitle(t.reportsChartIncomeExpense(), card));
        const QColor incomeColor = colors.chartIncome;
        const QColor expenseColor = colors.chartExpense;
        auto* legend = new QHBoxLayout;
        legend->setSpacing(6);
        auto dot = [&](const QColor& color) {
            auto* circle = new QLabel(card);
            QPixmap pixmap(10, 10);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(0, 0, 10, 10);
            circle->setPixmap(pixmap);
            return circle;
        };
        legend->addWidget(dot(incomeColor));
        legend->addWidget(new QLabel(t.income(), card));
        legend->addSpacing(18);
        legend->addWidget(dot(expenseColor));
        legend->addWidget(new QLabel(t.expense(), card));
        legend->addStretch(1);
        column->addLayout(legend);
        for (const ComparisonRow& row : comparisonRows(snapshot, periods)) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            auto* label = new QLabel(row.label, card);
            label->setFixedWidth(kPeriodLabelWidth);
            line->addWidget(label);
            for (const auto& [bar, color] :
                 {std::pair{row.income, incomeColor}, std::pair{row.expense, expenseColor}}) {
                auto* area = new TapArea(false, card);
                area->setObjectName(bar.drillDown.kind == EntryKind::income ? QStringLiteral("reports-income-bar")
                                                                            : QStringLiteral("reports-expense-bar"));
                area->setToolTip(DisplayText::amount(bar.value, ledgerCurrency));
                area->setAccessibleName(area->toolTip());
                auto* inner = new QHBoxLayout(area);
                inner->setContentsMargins(0, 3, 0, 3);
                inner->addWidget(new ReportBar(bar.fraction, 11, color, area));
                const DrillDown query = bar.drillDown;
                connect(area, &QAbstractButton::clicked, this, [this, query] { drillDown(query); });
                line->addWidget(area, 1);
            }
            column->addLayout(line);
        }
    }
    return card;
}

void ReportsScreen::pickRange() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !ui::StillShown(this)) return;
    const AppLocalizations& t = texts();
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

void ReportsScreen::drillDown(const DrillDown& query) {
    FinanceRepository* repository = providers_->findRepository();
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!repository || !host || !ui::StillShown(this)) return;
    const AppLocalizations& t = texts();
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("report-drill-down"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sheetTitle(query.title, sheet));
    auto* list = new EntryList(false, sheet);
    list->setContentsMargins(8, 0, 8, 8);
    list->view().setObjectName(QStringLiteral("sheet-list"));
    list->setEmptyText(t.homeNoTransactionsYet());
    list->model().setCurrency(currency());
    FinanceRepository::EntryListFilter filter;
    filter.entries = query.filter();
    list->setFilter(repository, filter);
    if (list->model().failed()) {
        // A list that cannot be read opens no sheet.
        delete sheet;
        return;
    }
    column->addWidget(list, 1);
    host->navigator().showSheet<bool>(sheet,
                                      {.objectName = QStringLiteral("report-drill-down"), .heightFraction = 0.7});
}

void ReportsScreen::categoryDrillDown(const ReportGroup& group) {
    FinanceRepository* repository = providers_->findRepository();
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
    const AppLocalizations& words = texts();
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("report-subcategories"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    column->addWidget(sheetTitle(group.label, sheet));
    auto route = std::make_shared<ui::Route<bool>>();
    const ui::StillShown shown(this);
    for (ReportGroup child : level.children) {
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
        auto* count =
            new QLabel(words.loanSheetTransactions() + QStringLiteral(": ") + DisplayText::count(child.count), row);
        count->setObjectName(QStringLiteral("subcategory-count"));
        QPalette palette = count->palette();
        palette.setColor(QPalette::WindowText, muted());
        count->setPalette(palette);
        texts->addWidget(count);
        line->addLayout(texts, 1);
        auto* amount = new QLabel(DisplayText::amount(child.total, ledgerCurrency), row);
        amount->setObjectName(QStringLiteral("subcategory-amount"));
        line->addWidget(amount);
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

void ReportsScreen::exportCsv() {
    FinanceRepository* repository = providers_->findRepository();
    if (!repository || isExporting()) return;
    // The range's entries can be the whole ledger: they are read, with the
    // names they refer to, in one read transaction on a connection of the
    // worker's own, and written there.
    const FinanceRepository::SnapshotSource source = repository->snapshotSource();
    const ReportRange bounds = state_.bounds();
    QFuture<QString> job;
    try {
        job = runOnWorker([source, bounds, currency = currency(), folder = reportExportFolder(), now = clock_->now()] {
            QList<FinanceEntry> entries;
            QList<Category> categories;
            QList<Owner> owners;
            QList<Wallet> wallets;
            {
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
    connect(export_, &QFutureWatcher<QString>::finished, this, &ReportsScreen::exportFinished);
    export_->setFuture(job);
    showExportState();
}

void ReportsScreen::exportFinished() {
    QFutureWatcher<QString>* watcher = export_;
    export_ = nullptr;
    watcher->deleteLater();
    showExportState();
    const ui::StillShown shown(this);
    QString path;
    try {
        path = watcher->future().result();
    } catch (...) {
        if (shown) showFailure(std::current_exception());
        return;
    }
    // Written is done: handing it on is best effort, and the user is told
    // where the file is whatever the desktop's launcher does.
    DesktopServices::current().shareFile(path);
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
