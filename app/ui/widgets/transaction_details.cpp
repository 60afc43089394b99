/*
 * Shows one entry as a scrolling list of captioned lines. entryDetailLines and entryLoanLines turn
 * the entry and looked-up ledger data into plain text lines, and rebuild() gathers that data from
 * the surrounding providers and makes a widget for each line. The first showEvent connects the
 * providers and builds; later changes arrive through follow(), which rebuilds at once when visible
 * or leaves a flag for the next showEvent. showTransactionDetails puts such a view in a dialog or
 * a sheet, by window width, and ties its close signal to the dismissal.
 */
#include "ui/widgets/transaction_details.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "repositories/finance_repository.h"
#include "services/attachment_service.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

const QString kUnknownWallet = QStringLiteral("—");

// The first match wins, and the result points into the given list, so it is valid only while that
// list lives unchanged. Null means not found.
template <class T, class Id>
const T* findById(const QList<T>& list, const Id& id, const QString& (*idOf)(const T&)) {
    for (const T& item : list) {
        if (idOf(item) == id) return &item;
    }
    return nullptr;
}

const QString& walletIdOf(const WalletBalance& w) { return w.wallet.id; }
const QString& ownerIdOf(const OwnerBalance& o) { return o.owner.id; }
const QString& positionIdOf(const OwnerFinancialPosition& p) { return p.owner.id; }
const QString& categoryIdOf(const Category& c) { return c.id; }

// A wallet's shown name: the seeded cash wallet in the language shown, "—"
// for an id the ledger no longer has, nothing without an id.
QString walletName(const AppLocalizations& texts, const EntryDetailsData& data, const QString& id) {
    if (id.isEmpty()) return {};
    const WalletBalance* wallet = findById(data.wallets, id, walletIdOf);
    return wallet ? localizedWalletName(texts, wallet->wallet) : kUnknownWallet;
}

// Null stands both for no id and for an id the ledger data lacks; callers cannot tell the two
// apart.
const Owner* findOwner(const EntryDetailsData& data, const std::optional<QString>& id) {
    if (!id) return nullptr;
    const OwnerBalance* owner = findById(data.owners, *id, ownerIdOf);
    return owner ? &owner->owner : nullptr;
}

bool isLoanRole(FinancialRole role) {
    return role == FinancialRole::borrow || role == FinancialRole::lend || role == FinancialRole::borrowRepayment ||
           role == FinancialRole::lendRepayment;
}

}  // namespace

// The order of the add calls is the order on screen. Amount, type, date, time, wallet, created and
// updated are added for every entry; the rest depend on its role, kind or filled fields.
QList<EntryDetailLine> entryDetailLines(const AppLocalizations& texts, const FinanceEntry& entry,
                                        const EntryDetailsData& data) {
    QList<EntryDetailLine> lines;
    const auto add = [&lines](const char* key, const QString& caption, const QString& value) {
        lines.append({QString::fromLatin1(key), caption, value});
    };
    const FinancialRole role = entry.financialRole;

    add("details-amount", texts.amount(), DisplayText::amount(entry.amount, data.currency));
    add("details-type", texts.entryDetailsTransactionType(), entryTypeLabel(texts, entry));
    add("details-date", texts.entryDetailsDate(), DisplayText::date(entry.occurredAt));
    add("details-time", texts.entryDetailsTime(), DisplayText::time(entry.occurredAt));

    // Borrowing and being repaid bring money into the wallet, lending and paying back take it out,
    // and any other role keeps the neutral caption.
    QString walletCaption = texts.wallet();
    if (role == FinancialRole::borrow || role == FinancialRole::lendRepayment) {
        walletCaption = texts.entryDetailsReceivedIntoWallet();
    } else if (role == FinancialRole::lend || role == FinancialRole::borrowRepayment) {
        walletCaption = texts.entryDetailsPaidFromWallet();
    }
    add("details-wallet", walletCaption, walletName(texts, data, entry.walletId));

    // Null when the entry has no owner or the data holds no position for it; both totals below are
    // then left out.
    const OwnerFinancialPosition* position =
        entry.ownerId ? findById(data.positions, *entry.ownerId, positionIdOf) : nullptr;
    // The total covers the owner's whole position, not this entry alone: for an entry of 50 with
    // 120 borrowed in the position, the line shows 120.
    if (position && (role == FinancialRole::borrow || role == FinancialRole::borrowRepayment)) {
        add("details-total-you-owe", texts.entryDetailsTotalYouOwe(),
            DisplayText::amount(position->borrowed, data.currency));
    }
    if (position && (role == FinancialRole::lend || role == FinancialRole::lendRepayment)) {
        add("details-total-owes-you", texts.entryDetailsTotalOwesYou(),
            DisplayText::amount(position->lent, data.currency));
    }

    if (entry.destinationWalletId) {
        add("details-destination-wallet", texts.entryDetailsDestinationWallet(),
            walletName(texts, data, *entry.destinationWalletId));
    }

    // Both ends of a transfer are named even when one has no owner: with ownerId unset and a known
    // destination owner, the lines read personal funds and then that owner's name.
    if (entry.kind == EntryKind::transfer) {
        const Owner* from = findOwner(data, entry.ownerId);
        const Owner* to = findOwner(data, entry.destinationOwnerId);
        add("details-from-person", texts.entryDetailsFromPerson(), from ? from->name : texts.personalFunds());
        add("details-to-person", texts.entryDetailsToPerson(), to ? to->name : texts.personalFunds());
    } else if (const Owner* owner = findOwner(data, entry.ownerId)) {
        // For other kinds, an owner that is missing or not found gives no line at all.
        add("details-owner",
            owner->kind == OwnerKind::purpose ? texts.entryDetailsPurpose() : texts.entryDetailsPerson(), owner->name);
    }

    // An unknown category id adds nothing. With its parent found, the category takes two lines,
    // the parent as category and itself as subcategory; with no parent, or one missing from the
    // data, it takes one line captioned category.
    if (entry.categoryId) {
        if (const Category* category = findById(data.categories, *entry.categoryId, categoryIdOf)) {
            const Category* parent =
                category->parentId ? findById(data.categories, *category->parentId, categoryIdOf) : nullptr;
            if (parent) add("details-parent-category", texts.category(), localizedCategoryName(texts, *parent));
            add("details-category", parent ? texts.entryDetailsSubcategory() : texts.category(),
                localizedCategoryName(texts, *category));
        }
    }

    // An allocation's description only marks its direction, which the type
    // line already says in words.
    const bool allocationMarker = entry.kind == EntryKind::allocation && (entry.description == kAllocateDescription ||
                                                                          entry.description == kReleaseDescription);
    // The marker is looked for only in allocations, so another kind of entry with the same words
    // keeps its description line.
    if (!entry.description.isEmpty() && !allocationMarker) {
        add("details-description", texts.entryDetailsDescription(), entry.description);
    }
    if (!entry.notes.isEmpty()) add("details-notes", texts.entryDetailsNotes(), entry.notes);
    if (!entry.tags.isEmpty()) add("details-tags", texts.entryDetailsTags(), entry.tags);
    if (!entry.location.isEmpty()) add("details-location", texts.entryDetailsLocation(), entry.location);
    add("details-created", texts.entryDetailsCreated(), DisplayText::date(entry.createdAt, true));
    add("details-updated", texts.entryDetailsUpdated(), DisplayText::date(entry.updatedAt, true));
    return lines;
}

bool listsLoans(const FinanceEntry& entry) { return isLoanRole(entry.financialRole); }

QList<EntryDetailLine> entryLoanLines(const AppLocalizations& texts, const QList<LoanRecord>& loans,
                                      const QString& currency) {
    QList<EntryDetailLine> lines;
    for (const LoanRecord& loan : loans) {
        lines.append({QStringLiteral("details-loan-") + loan.id, loanTitle(texts, loan),
                      DisplayText::amount(loan.outstanding, currency)});
    }
    return lines;
}

// ---- the view ----

namespace {

QWidget* lineRow(const EntryDetailLine& line, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(line.key);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(16, 6, 16, 6);
    column->setSpacing(2);
    auto* caption = new QLabel(line.caption, row);
    caption->setObjectName(QStringLiteral("details-caption"));
    QFont small = caption->font();
    small.setPixelSize(13);
    caption->setFont(small);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    caption->setPalette(palette);
    // Names, amounts and dates in Latin letters would otherwise align by their
    // own direction and stand apart from their Arabic caption.
    const bool rightToLeft =
        (parent ? parent->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    // U+200F gives the paragraph a right-to-left base, and U+2068 with U+2069 isolates the value
    // so that its own letters keep their order. In such a layout the label's text() therefore
    // holds three characters more than line.value.
    auto* value =
        new QLabel(rightToLeft ? QStringLiteral("\u200F\u2068") + line.value + QChar(0x2069) : line.value, row);
    // At the reading start of the pane whatever the value's script: an
    // Arabic description in an English pane would align by its own direction,
    // flush right beside values on the left.
    value->setAlignment(Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    value->setObjectName(QStringLiteral("details-value"));
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(caption);
    column->addWidget(value);
    return row;
}

// A loan row: the title and the caption on the reading start, the amount at the end.
QWidget* loanRow(const EntryDetailLine& line, const QString& caption, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(line.key);
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(16, 6, 16, 6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QLabel(line.caption, row);
    title->setObjectName(QStringLiteral("details-loan-title"));
    title->setWordWrap(true);
    auto* note = new QLabel(caption, row);
    note->setObjectName(QStringLiteral("details-loan-caption"));
    QFont small = note->font();
    small.setPixelSize(13);
    note->setFont(small);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    note->setPalette(palette);
    texts->addWidget(title);
    texts->addWidget(note);
    // The stretch of 1 gives the texts all spare width, which pushes the amount to the far end.
    across->addLayout(texts, 1);
    auto* amount = new QLabel(line.value, row);
    amount->setObjectName(QStringLiteral("details-loan-amount"));
    across->addWidget(amount);
    return row;
}

}  // namespace

// Takes a copy of the entry, so rebuild() renews the ledger data around it but not the entry's own
// fields. No lines are made here; that waits for the first showEvent.
TransactionDetails::TransactionDetails(const FinanceEntry& entry, bool embedded, QWidget* parent)
    : QWidget(parent), entry_(entry), embedded_(embedded) {
    setObjectName(QStringLiteral("transaction-details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const AppLocalizations& texts = AppLocalizations::active();
    if (!embedded_) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("details-title-bar"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(16, 4, 4, 4);
        auto* title = new QLabel(texts.entryDetailsTitle(), bar);
        title->setObjectName(QStringLiteral("details-title"));
        QFont font = title->font();
        font.setPixelSize(22);
        title->setFont(font);
        auto* close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("details-close"));
        close->setToolTip(texts.entryDetailsClose());
        close->setAccessibleName(texts.entryDetailsClose());
        close->setIcon(ui::icon(QStringLiteral("close")));
        close->setIconSize(QSize(24, 24));
        close->setAutoRaise(true);
        close->setFixedSize(48, 48);
        connect(close, &QToolButton::clicked, this, &TransactionDetails::closeRequested);
        row->addWidget(title, 1);
        row->addWidget(close);
        column->addWidget(bar);
    }
    // The lines scroll under the bar; the card shows through them.
    const ScrollingColumn scrolling =
        scrollingColumn(QStringLiteral("details-scroll"), QMargins(0, 4, 0, 16), 0, ScrollBackground::none);
    // Rows are created as children of body_ and placed in lines_, which rebuild() empties and
    // fills.
    body_ = scrolling.body;
    lines_ = scrolling.column;
    column->addWidget(scrolling.scroll, 1);
}

void TransactionDetails::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the view reappears. The flag keeps the connections from
    // being made twice, which would run follow() more than once per change.
    if (connected_) {
        if (rebuildWhenShown_) rebuild();
        return;
    }
    // The scope is known only once the view lies in its page, sheet or dialog.
    connected_ = true;
    // Outside a scope the view shows what the entry itself holds.
    if (AppProviders* providers = AppProviders::find(this)) {
        // These are the values rebuild() reads; a further one used there has to be connected here
        // as well, or its changes would not show.
        for (ProviderBase* provider : std::initializer_list<ProviderBase*>{
                 &providers->wallets(), &providers->owners(), &providers->categories(),
                 &providers->ownerFinancialPositions(), &providers->setting(settings_keys::currency)}) {
            connect(provider, &ProviderBase::valueChanged, this, &TransactionDetails::follow);
        }
    }
    rebuild();
}

void TransactionDetails::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Before the first show there are no lines yet, and showEvent will build them in the language
    // then active. A hidden view that was shown before rebuilds at once here, unlike in follow().
    if (event->type() == QEvent::LanguageChange && connected_) rebuild();
}

void TransactionDetails::follow() {
    // Not seen (the frame keeps its page hidden): built again once shown,
    // rather than for each value of every save.
    if (!isVisible()) {
        // isVisible() is also false while only a parent is hidden; the showEvent that follows
        // clears the flag by rebuilding once.
        rebuildWhenShown_ = true;
        return;
    }
    rebuild();
}

void TransactionDetails::rebuild() {
    rebuildWhenShown_ = false;
    clearLayoutLater(lines_);
    const AppLocalizations& texts = AppLocalizations::active();
    // Whatever has no value yet stays at its default: with no wallets loaded, a set wallet id is
    // shown as a dash until valueChanged brings a rebuild.
    EntryDetailsData data;
    const FinanceRepository* repository = nullptr;
    if (AppProviders* providers = AppProviders::find(this)) {
        // May be null, in which case the loans are left out and the attachment folder is empty.
        repository = providers->findRepository().get();
        if (const auto* wallets = providers->wallets().value().latest()) data.wallets = *wallets;
        if (const auto* owners = providers->owners().value().latest()) data.owners = *owners;
        if (const auto* categories = providers->categories().value().latest()) data.categories = *categories;
        if (const auto* positions = providers->ownerFinancialPositions().value().latest()) data.positions = *positions;
        // Two steps, as there may be no value yet or a value that is itself unset; either way the
        // default currency stays.
        if (const auto* currency = providers->setting(settings_keys::currency).value().latest()) {
            if (*currency) data.currency = **currency;
        }
    }

    for (const EntryDetailLine& line : entryDetailLines(texts, entry_, data)) lines_->addWidget(lineRow(line, body_));

    // Loans come straight from the repository and are read anew on every rebuild, without a
    // provider to follow.
    if (listsLoans(entry_) && repository) {
        QList<LoanRecord> loans;
        try {
            loans = repository->loansForEntry(entry_.id);
        } catch (const std::exception&) {
            // A failed read leaves the loan section empty.
            loans.clear();
        }
        for (const EntryDetailLine& line : entryLoanLines(texts, loans, data.currency)) {
            lines_->addWidget(loanRow(line, texts.entryDetailsLoanOutstanding(), body_));
        }
    }

    if (entry_.attachmentPath && !entry_.attachmentPath->isEmpty()) {
        const QString folder =
            repository ? AttachmentService::attachmentsFolder(repository->documentsDir()) : QString();
        auto* attachment = new AttachmentActions(*entry_.attachmentPath, folder, body_);
        attachment->setContentsMargins(12, 8, 12, 0);
        lines_->addWidget(attachment);
    }
    // Has to come last: it takes up the height left over, so that a short list stays at the top.
    lines_->addStretch(1);
}

// With no context or no host there is nothing to show, yet onClosed still runs, straight away, so
// a caller that waits for it is not left hanging.
void showTransactionDetails(QWidget* context, const FinanceEntry& entry, std::function<void()> onClosed) {
    ui::OverlayHost* host = context ? ui::OverlayHost::of(context) : nullptr;
    if (!host) {
        if (onClosed) onClosed();
        return;
    }
    // Fits onClosed to the result type of the routes and drops the result. Only one of the
    // branches below takes it, so it is moved from once.
    auto done = [onClosed = std::move(onClosed)](std::optional<bool>) {
        if (onClosed) onClosed();
    };
    const int windowWidth = host->hostWidget()->window()->width();
    auto* details = new TransactionDetails(entry, false);
    if (windowWidth >= 700) {
        auto* dialog = new ui::DialogFrame({.objectName = QStringLiteral("transaction-details-dialog")});
        dialog->layout()->setContentsMargins(8, 8, 8, 8);
        dialog->actionButton()->hide();
        // At a window width of 700 this gives min(600, 580) = 580; from 720 on it stays at 600.
        details->setMinimumWidth(qMin(600, windowWidth - 120));
        // The dialog's margins of 8 above and below make up the 16, for 760 in all.
        details->setMaximumHeight(760 - 16);
        // A host 600 high gives min(560, 520) = 520, which leaves 80 for the surroundings; from
        // 640 on it is 560.
        details->setMinimumHeight(qMin(560, host->hostWidget()->height() - 80));
        dialog->setBody(details);
        auto route =
            host->navigator().showDialog<bool>(dialog, std::move(done), {.dismissible = true, .maxWidth = 680});
        // With details as the context object the connection ends with the view. The route is
        // copied into the lambda, since the local one is gone by the time of a click.
        QObject::connect(details, &TransactionDetails::closeRequested, details, [route] { route.dismiss(); });
    } else {
        auto route = host->navigator().showSheet<bool>(
            details, {.objectName = QStringLiteral("transaction-details-sheet"), .heightFraction = 0.9},
            std::move(done));
        QObject::connect(details, &TransactionDetails::closeRequested, details, [route] { route.dismiss(); });
    }
}

}  // namespace fenmor
