#pragma once
// The one row of an entry in every list: a round icon by role and kind, the
// entry's label, its date and time (after an optional prefix) and its amount.
// A tap opens the entry's details unless the page gives its own tap action; a
// long press (or a right click, or the menu key) runs the page's long-press
// action when it gives one.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "records/ledger_records.h"

class QLabel;

namespace fenmor::ui {
class UiTimer;
}

namespace fenmor {

struct TransactionListTileOptions {
    std::optional<QString> subtitlePrefix{};
    std::function<void()> onLongPress{};
    std::function<void()> onTap{};
};

class TransactionListTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    TransactionListTile(const FinanceEntry& entry, const QString& currency, TransactionListTileOptions options = {},
                        QWidget* parent = nullptr);

    const FinanceEntry& entry() const { return entry_; }

    // The Material icon of the row's avatar: by role first, then by kind.
    static QString iconName(const FinanceEntry& entry);
    // Only a standard-role expense shows its amount in the error colour.
    static bool showsAmountAsSpending(const FinanceEntry& entry);
    // The date and time, after the prefix and " · " when one is given.
    static QString subtitle(const FinanceEntry& entry, const std::optional<QString>& prefix);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* amountLabel() const { return amount_; }

    // What a tap does: the page's action, else the details.
    void activate();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void longPress();

    FinanceEntry entry_;
    QString currency_;
    TransactionListTileOptions options_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* amount_;
    ui::UiTimer* holdTimer_;
    bool longPressed_ = false;
    bool hovered_ = false;
};

}  // namespace fenmor
