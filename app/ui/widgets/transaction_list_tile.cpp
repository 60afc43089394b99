/*
 * Draws one entry as a row of avatar, title over subtitle, and amount, and turns mouse and
 * keyboard input into one of two actions. A left press starts holdTimer_; if it fires while a long
 * press handler is set, that handler runs and longPressed_ makes the following release do nothing.
 * Otherwise a release inside the row, or Return, Enter or Space, reaches activate(), which calls
 * the tap handler or else opens the entry's details. The labels are filled once, in the
 * constructor.
 */
#include "ui/widgets/transaction_list_tile.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "frame_services/ui_thread/ui_timer.h"
#include "l10n/app_localizations.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_theme.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/transaction_details.h"

namespace fenmor {

namespace {

constexpr int kAvatarSize = 40;

// The round leading avatar with the row's icon.
class Avatar final : public QWidget {
public:
    Avatar(const QString& iconName, QWidget* parent) : QWidget(parent), iconName_(iconName) {
        setObjectName(QStringLiteral("transaction-avatar"));
        setFixedSize(kAvatarSize, kAvatarSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::KitTheme& theme = ui::KitTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.primaryContainer);
        painter.drawEllipse(rect());
        // The pixmap may hold more pixels than its logical size on a scaled display;
        // deviceIndependentSize() allows for that, so a glyph 22 wide starts at (40 - 22) / 2 = 9.
        const QPixmap glyph = ui::IconFont::pixmap(iconName_, 22, theme.onPrimaryContainer, devicePixelRatioF());
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
    }

private:
    QString iconName_;
};

}  // namespace

// The role is asked before the kind: a lend or a repayment shows its loan icon whatever its kind
// is, and only the standard and transfer roles go on to the second switch.
QString TransactionListTile::iconName(const FinanceEntry& entry) {
    switch (entry.financialRole) {
        case FinancialRole::borrow:
        case FinancialRole::lend: return QStringLiteral("handshake");
        case FinancialRole::borrowRepayment:
        case FinancialRole::lendRepayment: return QStringLiteral("payments");
        case FinancialRole::standard:
        case FinancialRole::transferIn:
        case FinancialRole::transferOut: break;
    }
    switch (entry.kind) {
        case EntryKind::income: return QStringLiteral("south_west");
        case EntryKind::expense: return QStringLiteral("north_east");
        case EntryKind::transfer: return QStringLiteral("swap_horiz");
        case EntryKind::allocation: return QStringLiteral("inventory_2");
        case EntryKind::settlement: return QStringLiteral("handshake");
        case EntryKind::adjustment: return QStringLiteral("tune");
    }
    // Reached only with a kind outside the enumerators listed above.
    return QStringLiteral("tune");
}

// An expense with a loan role is not counted as spending, so its amount keeps the normal colour.
bool TransactionListTile::showsAmountAsSpending(const FinanceEntry& entry) {
    return entry.kind == EntryKind::expense && entry.financialRole == FinancialRole::standard;
}

QString TransactionListTile::subtitle(const FinanceEntry& entry, const std::optional<QString>& prefix) {
    const QString when = DisplayText::date(entry.occurredAt, true);
    return prefix ? DisplayText::name(*prefix) + QStringLiteral(" · ") + when : when;
}

TransactionListTile::TransactionListTile(const FinanceEntry& entry, const QString& currency,
                                         TransactionListTileOptions options, QWidget* parent)
    : QWidget(parent), entry_(entry), currency_(currency), options_(std::move(options)) {
    setObjectName(QStringLiteral("transaction-") + entry_.id);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const AppLocalizations& texts = AppLocalizations::active();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    row->addWidget(new Avatar(iconName(entry_), this));

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    title_ = new QLabel(entryLabel(texts, entry_), this);
    title_->setObjectName(QStringLiteral("transaction-title"));
    title_->setMinimumWidth(40);
    // Ignored drops the text's own width from the layout, so a long title is cut short rather than
    // pushing the amount out of the row; the minimum of 40 keeps some of it visible.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ =
        new QLabel(DisplayText::inDirection(subtitle(entry_, options_.subtitlePrefix), layoutDirection()), this);
    subtitle_->setObjectName(QStringLiteral("transaction-subtitle"));
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont small = subtitle_->font();
    small.setPixelSize(13);
    subtitle_->setFont(small);
    QPalette subtle = subtitle_->palette();
    subtle.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    subtitle_->setPalette(subtle);
    // On the reading side of the row, whatever the script of the description.
    const Qt::Alignment readingSide =
        Qt::AlignAbsolute | Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    title_->setAlignment(readingSide);
    subtitle_->setAlignment(readingSide);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    row->addLayout(column, 1);

    amount_ = new QLabel(DisplayText::amount(entry_.amount, currency_), this);
    amount_->setObjectName(QStringLiteral("transaction-amount"));
    QFont strong = amount_->font();
    strong.setBold(true);
    amount_->setFont(strong);
    if (showsAmountAsSpending(entry_)) {
        QPalette palette = amount_->palette();
        palette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
        amount_->setPalette(palette);
    }
    row->addWidget(amount_);

    setAccessibleName(title_->text() + QStringLiteral(", ") + amount_->text());

    holdTimer_ = new ui::UiTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(std::chrono::milliseconds(kLongPressMs));
    connect(holdTimer_, &ui::UiTimer::timeout, this, [this] {
        // With no handler the flag stays false, so a long hold still ends as a tap.
        if (!options_.onLongPress) return;
        // Set before the call, so the release that follows is swallowed in mouseReleaseEvent.
        longPressed_ = true;
        longPress();
    });
}

void TransactionListTile::activate() {
    if (options_.onTap) {
        options_.onTap();
        return;
    }
    showTransactionDetails(this, entry_);
}

void TransactionListTile::longPress() {
    if (options_.onLongPress) options_.onLongPress();
}

void TransactionListTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Clears what an earlier press may have left behind, such as one whose release never
        // arrived here.
        longPressed_ = false;
        holdTimer_->start();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TransactionListTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Has to be read before stop(), after which isActive() is false: every release would then look
    // held, and rows with a long press handler would never be tapped.
    const bool wasHeld = longPressed_ || !holdTimer_->isActive();
    holdTimer_->stop();
    event->accept();
    if (longPressed_) {
        longPressed_ = false;
        return;
    }
    // A press that ends outside the row is no tap.
    if (!rect().contains(event->position().toPoint())) return;
    // Without a long press handler the length of the press does not matter.
    if (wasHeld && options_.onLongPress) return;
    activate();
}

// A right click or the menu key does the same as a long hold. With no handler the event goes to
// QWidget, which ignores it so that the parent may answer.
void TransactionListTile::contextMenuEvent(QContextMenuEvent* event) {
    if (options_.onLongPress) {
        event->accept();
        longPress();
        return;
    }
    QWidget::contextMenuEvent(event);
}

// Keys other than these go to QWidget, which leaves them to the parent, so the surrounding page
// can still act on them.
void TransactionListTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Paints only a tint behind the labels, as children are drawn after their parent. A shown focus
// mark wins over hover: with both, the alpha is 0.10 and not 0.06.
void TransactionListTile::paintEvent(QPaintEvent*) {
    if (!hovered_ && !ui::FocusMarks::shown(this)) return;
    QPainter painter(this);
    QColor tint = ui::KitTheme::current().onSurface;
    tint.setAlphaF(ui::FocusMarks::shown(this) ? 0.10f : 0.06f);
    painter.fillRect(rect(), tint);
}

// paintEvent reads the flag, so update() is needed to have the row drawn again.
void TransactionListTile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void TransactionListTile::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace fenmor
