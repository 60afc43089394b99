#include "ui/settings/audit_history_screen.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "frame_services/diagnostics/crash_reporter.h"
#include "l10n/app_localizations.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/settings/settings_screen.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

constexpr int kPadding = 16;
constexpr int kDetailWidth = 520;
// What the dialog layer leaves free beside a dialog (40 on each side, 24
// above and below), and the dialog's own margins left and right.
constexpr int kLayerSideRoom = 80;
constexpr int kLayerEndRoom = 48;
constexpr int kDialogSideMargins = 48;

// Sizes the detail's scroll area to the window: as wide as the dialog can be
// there (its full width on a wide window, less on a narrow one, so the label
// column never reaches past the dialog's edge), and as high as the detail
// needs at that width, up to what the window leaves beside the dialog's
// title and button. Measured again when the technical part opens or closes
// and when the window changes size.
class DetailHeightFitter final : public QObject {
public:
    DetailHeightFitter(QScrollArea* scroll, QWidget* detail, QWidget* window, QWidget* dialog)
        : QObject(scroll), scroll_(scroll), detail_(detail), window_(window), dialog_(dialog) {
        detail_->installEventFilter(this);
        window_->installEventFilter(this);
    }

    void fit() {
        if (!scroll_ || !detail_ || !window_ || !dialog_ || fitting_) return;
        fitting_ = true;
        const int width = std::max(160, std::min(kDetailWidth, window_->width() - kLayerSideRoom - kDialogSideMargins));
        if (scroll_->width() != width || scroll_->minimumWidth() != width) scroll_->setFixedWidth(width);
        // The title, the buttons, the margins and the spacing: all the dialog
        // holds beyond the scroll area, from its layout rather than a guess.
        int chrome = 0;
        if (QLayout* layout = dialog_->layout()) {
            const QMargins margins = layout->contentsMargins();
            chrome = margins.top() + margins.bottom();
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem* item = layout->itemAt(i);
                if (item->widget() == scroll_ || item->isEmpty()) continue;
                chrome += item->sizeHint().height() + layout->spacing();
            }
        }
        const int room = std::max(120, window_->height() - kLayerEndRoom - chrome);
        const int content =
            detail_->hasHeightForWidth() ? detail_->heightForWidth(width) : detail_->sizeHint().height();
        const int wanted = std::min(room, content);
        if (scroll_->minimumHeight() != wanted) scroll_->setMinimumHeight(wanted);
        if (scroll_->maximumHeight() != room) scroll_->setMaximumHeight(room);
        fitting_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == detail_ && event->type() == QEvent::LayoutRequest) ||
            (watched == window_ && event->type() == QEvent::Resize)) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QScrollArea> scroll_;
    QPointer<QWidget> detail_;
    QPointer<QWidget> window_;
    QPointer<QWidget> dialog_;
    bool fitting_ = false;
};
constexpr int kLabelColumn = 130;

// Taps by click, Enter or Space; the style's own activation (single or
// double click) is not used, so a row opens once whatever the style.
class AuditListView : public QListView {
public:
    explicit AuditListView(std::function<void(int)> onTap, QWidget* parent)
        : QListView(parent), onTap_(std::move(onTap)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex at = indexAt(event->position().toPoint());
        QListView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && at.isValid()) onTap_(at.row());
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
            onTap_(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    std::function<void(int)> onTap_;
};

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);  // stored names are never markup
    label->setWordWrap(true);
    // At the reading start whatever the text's own script: an amount or a
    // Latin name in an Arabic dialog would otherwise sit at the left.
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignTop |
                        (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    return label;
}

QFont weighted(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QWidget* sectionWidget(const audit_detail::Section& section, const QString& objectName, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = plainLabel(section.title, QStringLiteral("audit-section-title"), box);
    title->setFont(weighted(title->font(), 16, QFont::Medium));
    column->addWidget(title);
    column->addSpacing(6);
    for (const audit_detail::Field& field : section.fields) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(0);
        QLabel* label = plainLabel(field.label, QStringLiteral("audit-field-label"), box);
        label->setFixedWidth(kLabelColumn);
        row->addWidget(label, 0, Qt::AlignTop);
        QLabel* value = plainLabel(field.value, QStringLiteral("audit-field-value"), box);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(value, 1, Qt::AlignTop);
        column->addLayout(row);
    }
    if (section.effects) {
        column->addSpacing(8);
        QLabel* effect = plainLabel(texts().auditEffect(), QStringLiteral("audit-effect-title"), box);
        effect->setFont(weighted(effect->font(), 14, QFont::Medium));
        column->addWidget(effect);
        for (const QString& line : *section.effects) {
            column->addWidget(plainLabel(line, QStringLiteral("audit-effect-line"), box));
        }
    }
    column->addSpacing(12);
    return box;
}

}  // namespace

// ---- the list -----------------------------------------------------------------

AuditLogModel::AuditLogModel(const FinanceRepository* repository, FinanceRepository::AuditPage first, QObject* parent)
    : PagedListModel(parent), repository_(repository) {
    append(first);
}

void AuditLogModel::append(const FinanceRepository::AuditPage& page) {
    for (const QVariantMap& columns : page.rows) rows_.push_back(Row{columns});
    next_ = page.next;
}

int AuditLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

void AuditLogModel::ensureTexts(const Row& row) const {
    if (row.hasTexts) return;
    row.title = auditRowTitle(texts(), row.columns);
    row.subtitle = auditRowSubtitle(row.columns);
    row.hasTexts = true;
}

QVariant AuditLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_.at(std::size_t(index.row()));
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: ensureTexts(row); return row.title;
        case SubtitleRole: ensureTexts(row); return row.subtitle;
        case Qt::AccessibleTextRole: ensureTexts(row); return row.title + QStringLiteral(", ") + row.subtitle;
        case RowRole: return row.columns;
        default: return {};
    }
}

FinanceRepository::AuditPage AuditLogModel::readAfter(const FinanceRepository::AuditCursor& cursor) const {
    return repository_->auditPage(kPageSize, cursor);
}

void AuditRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    paintRowTint(painter, row, option);
    const QFont regular = option.font;
    QFont small = option.font;
    small.setPixelSize(13);
    const QFontMetrics regularMetrics(regular);
    const QFontMetrics smallMetrics(small);
    const QRect text = row.adjusted(kPadding, 0, -kPadding, 0);
    const int height = regularMetrics.height() + 2 + smallMetrics.height();
    const int top = row.center().y() - height / 2 + 1;
    const int side = Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine |
                     (option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    painter->setFont(regular);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(
        QRect(text.left(), top, text.width(), regularMetrics.height()), side,
        regularMetrics.elidedText(index.data(AuditLogModel::TitleRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(small);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(
        QRect(text.left(), top + regularMetrics.height() + 2, text.width(), smallMetrics.height()), side,
        smallMetrics.elidedText(index.data(AuditLogModel::SubtitleRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

QSize AuditRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// ---- the page -----------------------------------------------------------------

AuditHistoryScreen::AuditHistoryScreen(const FinanceRepository* repository, FinanceRepository::AuditPage first,
                                       AuditNames names, QWidget* parent)
    : QWidget(parent), names_(std::move(names)) {
    setObjectName(QStringLiteral("audit-history"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    model_ = new AuditLogModel(repository, std::move(first), this);
    view_ = new AuditListView([this](int row) { openRow(row); }, this);
    view_->setObjectName(QStringLiteral("audit-list"));
    view_->setAccessibleName(texts().settingsAuditHistory());
    view_->setFrameShape(QFrame::NoFrame);
    view_->setUniformItemSizes(true);
    view_->setMouseTracking(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->viewport()->setAutoFillBackground(false);
    view_->setItemDelegate(new AuditRowDelegate(view_));
    view_->setModel(model_);
    column->addWidget(view_);
}

void AuditHistoryScreen::openRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    const AppLocalizations& t = texts();
    auto* dialog = new ui::DialogFrame({.title = t.auditDetails(),
                                        .cancelLabel = t.auditCancel(),
                                        .objectName = QStringLiteral("audit-detail-dialog"),
                                        .cancelObjectName = QStringLiteral("audit-detail-cancel")},
                                       host->hostWidget());
    // "Cancel" is the dialog's one action.
    dialog->actionButton()->hide();
    auto* detail = new AuditDetailView(model_->rowAt(row), names_, dialog);
    QScrollArea* scroll = scrollingBody(detail, QStringLiteral("audit-detail-scroll"), ScrollBackground::none, dialog);
    // As high as the detail needs, up to what the window leaves beside the
    // dialog's title and button; beyond that it scrolls. Measured again when
    // the technical part opens or closes and when the window changes height,
    // so the dialog grows with its content up to the window.
    auto* fitter = new DetailHeightFitter(scroll, detail, host->hostWidget(), dialog);
    dialog->setBody(scroll);
    host->navigator().showDialog<bool>(dialog, {}, {.maxWidth = kDetailWidth + kDialogSideMargins});
    fitter->fit();
}

// ---- the detail -----------------------------------------------------------------

AuditDetailView::AuditDetailView(const QVariantMap& row, const AuditNames& names, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("audit-detail"));
    const AppLocalizations& t = texts();
    const audit_detail::Detail detail = audit_detail::build(t, row, names);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (detail.before) column->addWidget(sectionWidget(*detail.before, QStringLiteral("audit-section-before"), this));
    if (detail.after) column->addWidget(sectionWidget(*detail.after, QStringLiteral("audit-section-after"), this));

    auto* toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("audit-technical-toggle"));
    toggle->setText(t.auditTechnicalDetails());
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setProperty("fenmorDisclosure", true);  // open or closed by its arrow, flat either way
    toggle->setIcon(ui::IconFont::icon(QStringLiteral("expand_more")));
    column->addWidget(toggle, 0, Qt::AlignLeading);
    auto* raw = new QPlainTextEdit(this);
    raw->setObjectName(QStringLiteral("audit-technical-text"));
    raw->setReadOnly(true);
    raw->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // JSON has few blanks: long runs break anywhere rather than widen the dialog.
    raw->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    raw->setPlainText(detail.technical);
    // As high as its lines: the dialog around it scrolls, so a box of its
    // own that scrolls inside would only clip the text.
    raw->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    raw->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto fitLines = [raw] {
        const int lines = std::max(1, int(raw->document()->documentLayout()->documentSize().height()));
        // The frame, the style's padding and the margins: what the box holds
        // beyond its view.
        if (!raw->isVisible()) return;
        const int chrome = std::max(0, raw->height() - raw->viewport()->height());
        // A line of room below the last one: the edit's own line height rounds
        // above the font's spacing, and a clipped last line is what this avoids.
        const int height =
            (lines + 1) * raw->fontMetrics().lineSpacing() + 2 * int(raw->document()->documentMargin()) + chrome;
        if (raw->height() != height) raw->setFixedHeight(height);
    };
    connect(raw->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, raw, fitLines);
    fitLines();
    raw->hide();
    column->addWidget(raw);
    connect(toggle, &QToolButton::toggled, this, [toggle, raw, fitLines](bool open) {
        raw->setVisible(open);
        // Measured once shown and laid out: only then are its frame and
        // padding known.
        if (open) QTimer::singleShot(0, raw, fitLines);
        toggle->setIcon(ui::IconFont::icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more")));
    });
    column->addStretch(1);
}

// ---- the settings page's flow -----------------------------------------------------

QString SettingsScreen::auditAction(const AppLocalizations& texts, const QString& code) {
    return auditActionLabel(texts, code);
}

QString SettingsScreen::auditEntity(const AppLocalizations& texts, const QString& code) {
    return auditEntityLabel(texts, code);
}

void SettingsScreen::showAudit(QWidget* context, std::function<void()> onClosed) {
    auto finish = [onClosed] {
        if (onClosed) onClosed();
    };
    AppProviders* providers = AppProviders::find(context);
    UiLedger repository = providers ? providers->findRepository() : UiLedger();
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!repository || !host) {
        finish();
        return;
    }
    const ui::StillShown shown(context);
    const AppLocalizations& t = texts();
    FinanceRepository::AuditPage first;
    AuditNames names;
    try {
        // The first page of the log, then every name the detail may need
        // (archived ones too): the lists are the ledger's catalogue, not the
        // log, so their size does not grow with it.
        first = repository->auditPage(AuditLogModel::kPageSize);
        for (const Wallet& wallet : repository->wallets())
            names.wallets.insert(wallet.id, localizedWalletName(t, wallet));
        for (const Owner& owner : repository->owners()) names.owners.insert(owner.id, owner.name);
        for (const Category& category : repository->categories()) {
            names.categories.insert(category.id, localizedCategoryName(t, category));
        }
        names.currency = currencyFrom(repository->setting(settings_keys::currency));
    } catch (...) {
        // No page and no message; the failure is recorded as unhandled.
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        finish();
        return;
    }
    if (!shown) {
        finish();
        return;
    }
    auto* page = new AuditHistoryScreen(repository.get(), std::move(first), std::move(names), host->hostWidget());
    host->navigator().pushPage<bool>(page,
                                     {.title = t.settingsAuditHistory(),
                                      .backTooltip = t.pageBackTooltip(),
                                      .objectName = QStringLiteral("audit-history-page")},
                                     [finish](std::optional<bool>) { finish(); });
}

}  // namespace fenmor
