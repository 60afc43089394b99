#pragma once
// The ledger's value records as the finance repository returns them, and the
// input of an entry save. Times are UTC instants; screens show them in local time.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/utc_time.h"
#include "records/enums.h"

namespace fenmor {

// A place where money is held.
struct Wallet {
    QString id;
    QString name;
    QString currency;  // always the ledger currency
    QString type;      // wallet type key, e.g. "cash"
    QString color;     // "0x" + eight hexadecimal digits AARRGGBB
    QString icon;
    QString notes;
    std::optional<QString> systemKey;  // "wallet.cash" for the seeded cash wallet
    bool active = true;                // entry saves refuse an inactive wallet
};

// A person or a purpose whose money the user holds or who has loans with the user.
struct Owner {
    QString id;
    QString name;
    QString color;
    QString icon;
    QString notes;
    OwnerKind kind = OwnerKind::person;  // only persons borrow and lend
    bool active = true;
};

// A node of the category tree.
struct Category {
    QString id;
    QString name;
    QString color;
    QString icon;
    QString notes;
    std::optional<QString> parentId;   // none for a root
    std::optional<QString> systemKey;  // "category.<seed name>" for the seeded categories
    bool active = true;
};

// A stored entry; a soft-deleted entry keeps its row with deletedAt set.
struct FinanceEntry {
    QString id;
    QString walletId;  // the only wallet of income, expense and allocation
    QString description;
    QString notes;
    QString location;
    QString tags;
    std::optional<QString> destinationWalletId;
    std::optional<QString> ownerId;  // none: the user's own money
    std::optional<QString> destinationOwnerId;
    std::optional<QString> categoryId;
    std::optional<QString> attachmentPath;
    EntryKind kind = EntryKind::income;
    FinancialRole financialRole = FinancialRole::standard;
    qint64 amount = 0;
    UtcTime occurredAt;
    UtcTime createdAt;
    UtcTime updatedAt;
    std::optional<UtcTime> deletedAt;

    bool operator==(const FinanceEntry&) const = default;
};

}  // namespace fenmor

// An entry holds no pointer into itself, so a list of entries may move its
// records in memory as they are; long entry lists then grow without copying.
Q_DECLARE_TYPEINFO(fenmor::FinanceEntry, Q_RELOCATABLE_TYPE);

namespace fenmor {

// One signed movement of an entry on one wallet.
struct Posting {
    QString walletId;
    std::optional<QString> ownerId;  // none: the user's own money
    qint64 delta = 0;                // never 0
};

// The input of an entry save, built by the entry sheet and by recurring posting.
struct EntryDraft {
    EntryKind kind = EntryKind::income;
    FinancialRole financialRole = FinancialRole::standard;
    qint64 amount = 0;
    QString walletId;
    std::optional<QString> destinationWalletId;
    std::optional<QString> ownerId;
    std::optional<QString> destinationOwnerId;
    std::optional<QString> categoryId;
    std::optional<QString> attachmentPath;
    std::optional<QString> loanId;     // none lets the save pick the loan a repayment applies to
    std::optional<UtcTime> dueAt;      // due date of a loan opened by a borrow or lend entry
    bool hasDestinationOwner = false;  // destinationOwnerId was chosen explicitly, none included
    QString description;               // also the title of a loan the entry opens
    QString notes;                     // also the notes of a loan the entry opens
    QString location;
    QString tags;
    std::optional<UtcTime> occurredAt;  // none: now for a new entry, the stored time for an edit
};

// The owner on the destination side of a draft, the one rule shared by the
// posting rules, the entry save and recurring posting. Only transfers have one:
// the explicit choice when hasDestinationOwner is set (which may be none),
// otherwise destinationOwnerId when given, else the draft's own owner.
std::optional<QString> effectiveDestinationOwnerId(const EntryDraft& draft);

}  // namespace fenmor
