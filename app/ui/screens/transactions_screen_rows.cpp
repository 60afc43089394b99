/*
 * Builds the widgets that show one ledger entry: a row with its label, date and amount, and a
 * plain label used as the embedded details. makeEntryRow wraps a private widget class that fills
 * its labels in the constructor and afterwards only passes mouse events on to the callbacks it was
 * given. The texts come from the localization active at that moment, so a row must be built anew
 * to show a changed entry or language.
 */
#include "ui/screens/transactions_screen_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "core/date_text.h"
#include "core/money.h"
#include "l10n/app_localizations.h"
#include "ui/widgets/finance_labels.h"

namespace fenmor {

namespace {

// A stand-in row until the shared entry row is merged in.
class StandInRow : public QWidget {
public:
    StandInRow(const FinanceEntry& entry, const QString& currency, const EntryRowOptions& options, QWidget* parent)
        : QWidget(parent), options_(options) {
        setObjectName(QStringLiteral("transaction-") + entry.id);
        auto* row = new QHBoxLayout(this);
        const AppLocalizations& t = AppLocalizations::active();
        auto* texts = new QVBoxLayout;
        texts->addWidget(new QLabel(entryLabel(t, entry), this));
        QString subtitle = DateText::format(entry.occurredAt, true);
        if (options.subtitlePrefix) subtitle = *options.subtitlePrefix + QStringLiteral(" · ") + subtitle;
        texts->addWidget(new QLabel(subtitle, this));
        // The stretch of 1 gives the texts all spare width and keeps the amount at the trailing
        // edge.
        row->addLayout(texts, 1);
        row->addWidget(new QLabel(Money::format(entry.amount, currency), this));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && options_.onTap) options_.onTap();
    }
    // The platform's context-menu request, such as a right click, stands for the long press.
    // Calling an empty std::function throws, hence the test.
    void contextMenuEvent(QContextMenuEvent*) override {
        if (options_.onLongPress) options_.onLongPress();
    }

private:
    // A copy, because the callbacks run long after the constructor's reference argument may be
    // gone.
    EntryRowOptions options_;
};

}  // namespace

QWidget* makeEntryRow(const FinanceEntry& entry, const QString& currency, const EntryRowOptions& options,
                      QWidget* parent) {
    return new StandInRow(entry, currency, options, parent);
}

QWidget* makeEmbeddedEntryDetails(const FinanceEntry& entry, QWidget* parent) {
    auto* label = new QLabel(entryLabel(AppLocalizations::active(), entry), parent);
    label->setObjectName(QStringLiteral("transaction-details"));
    return label;
}

}  // namespace fenmor
