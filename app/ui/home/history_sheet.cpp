/*
 * Opens the two sheets behind the home page's money cards. The entry list turns a HistoryQuery
 * into the repository's filter and leaves the reading and the rows to the shared entry-list sheet.
 * The loan sheet reads the people of one side once, builds a button row for each, shows the sheet
 * and only then wires the rows, because a click needs the route that showing returns. Choosing a
 * person leads back to the caller through a callback, with a query for that person.
 */
#include "ui/home/history_sheet.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/entry_list_sheet.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

// A person behind a loan total: icon, name, "Outstanding balance" and the
// amount of that side. The whole row is one button.
class PositionRow : public QAbstractButton {
public:
    // `amount` comes apart from `position`, which holds both sides, so the row needn't know which
    // side it shows. The owner's id in the object name tells the rows apart even when two people
    // share a name.
    PositionRow(const OwnerFinancialPosition& position, qint64 amount, const QString& currency, QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("loan-position-") + position.owner.id);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        const AppLocalizations& t = AppLocalizations::active();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(16);
        auto* icon = new QLabel(this);
        icon->setPixmap(
            ui::IconFont::pixmap(QStringLiteral("person"), 24, ui::KitTheme::current().primary, devicePixelRatioF()));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(position.owner.name, this);
        name->setObjectName(QStringLiteral("loan-position-name"));
        texts->addWidget(name);
        texts->addWidget(mutedLabel(t.homeOutstandingBalance(), this));
        row->addLayout(texts, 1);
        auto* value = new QLabel(DisplayText::amount(amount, currency), this);
        value->setObjectName(QStringLiteral("loan-position-amount"));
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        row->addWidget(value);
    }

    // Relies on the layout the constructor installs, so the size follows the labels and the
    // margins.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Paints only the wash; the icon and the texts are child widgets that draw themselves over it.
    // The tint is the text colour at 6%, so it stands out on light and dark backgrounds alike.
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !ui::FocusMarks::shown(this)) return;
        QPainter painter(this);
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(0.06f);
        painter.fillRect(rect(), hover);
    }
};

}  // namespace

FinanceRepository::EntryListFilter historyFilter(const HistoryQuery& query) {
    FinanceRepository::EntryListFilter filter;
    filter.entries.kind = query.kind;
    filter.entries.from = query.from;
    filter.entries.until = query.until;
    filter.entries.ownerId = query.ownerId;
    filter.entries.personalOnly = query.personalOnly;
    // The same restriction under two names: allocatedOnly in the query, ownedOnly in the filter.
    filter.ownedOnly = query.allocatedOnly;
    filter.cashFlowOnly = query.cashFlowOnly;
    // Without roles in the query the filter keeps its own default; a set that is present but empty
    // is still copied, as an empty list.
    if (query.roles) filter.roles = QList<FinancialRole>(query.roles->begin(), query.roles->end());
    return filter;
}

ui::Route<bool> showHistorySheet(QWidget* context, const FinanceRepository& repository, const QString& currency,
                                 const HistoryQuery& query) {
    return showEntryListSheet(context, repository, historyFilter(query),
                              {.title = query.title,
                               .currency = currency,
                               .objectName = QStringLiteral("history"),
                               .contentName = QStringLiteral("history-sheet"),
                               .heightFraction = 0.72});
}

ui::Route<bool> showLoanPositionsSheet(QWidget* context, const FinanceRepository& repository, const QString& currency,
                                       bool borrowed, std::function<void(const HistoryQuery& query)> openHistory) {
    const QList<OwnerFinancialPosition> positions = loanPositionsOf(repository.ownerFinancialPositions(), borrowed);
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    // Leaves before the first widget is made, so an early return has no parentless sheet to clean
    // up. The caller gets an empty route.
    if (!host || !ui::StillShown(context)) return {};
    const AppLocalizations& t = AppLocalizations::active();

    QVBoxLayout* column = sheetColumn(QStringLiteral("loan-positions-sheet"));
    QWidget* sheet = column->parentWidget();
    column->addWidget(sheetTitle(borrowed ? t.homeCardBorrowed() : t.homeCardLent(), sheet));
    // Filled in the order of `positions`, so index i means the same person in both lists. It stays
    // empty when there are no positions, and the wiring loop below then does nothing.
    QList<PositionRow*> rowsShown;
    if (positions.isEmpty()) {
        column->addWidget(new EmptyState(t.homeNoTransactionsYet(), QStringLiteral("inbox"), sheet), 1);
    } else {
        // The rows scroll under the title, filling the rest of the sheet.
        const ScrollingColumn scrolling = scrollingColumn(QStringLiteral("sheet-list"), QMargins(8, 0, 8, 8), 0);
        column->addWidget(scrolling.scroll, 1);
        QVBoxLayout* rows = scrolling.column;
        for (const OwnerFinancialPosition& position : positions) {
            // The figure is that of the side asked for: a person with 500 borrowed and 200 lent
            // shows 500 when `borrowed` is true and 200 otherwise.
            auto* row =
                new PositionRow(position, borrowed ? position.borrowed : position.lent, currency, rows->parentWidget());
            rows->addWidget(row);
            rowsShown.append(row);
        }
        // Takes the spare height, so a few rows stay together at the top instead of spreading out.
        rows->addStretch(1);
    }
    auto route = host->navigator().showSheet<bool>(
        sheet, {.objectName = QStringLiteral("loan-positions"), .heightFraction = 0.65});
    for (int i = 0; i < rowsShown.size(); ++i) {
        const HistoryQuery query = loanHistoryQuery(positions.at(i).owner.name, positions.at(i).owner.id, borrowed);
        // The captures are copies because the click comes long after this function has returned.
        // With the sheet as context, the connection ends when the sheet is destroyed.
        QObject::connect(rowsShown.at(i), &QAbstractButton::clicked, sheet, [route, query, openHistory] {
            // Dismissed before the callback runs, so the person's list is requested after this
            // sheet was told to close. An empty callback is skipped, since calling an empty
            // std::function throws.
            route.dismiss();
            if (openHistory) openHistory(query);
        });
    }
    return route;
}

}  // namespace fenmor
