#pragma once
// The rules of the people page and of a person's or purpose's own page, kept
// apart from the widgets so they are tested without a window: the cards'
// subtitles, the two sums above the list, the favourite star's setting, the
// editor's values, which balance block and buttons a page shows and how its
// loans are grouped.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "records/loan_records.h"
#include "repositories/finance_repository.h"
#include "ui/widgets/entity_editor_dialog.h"

namespace fenmor {

// The colour and icon of a new owner.
inline constexpr char kNewOwnerColor[] = "0xFFB07744";
inline constexpr char kNewOwnerIcon[] = "person";

// The position of `ownerId` among `positions`, if any (none while they load).
std::optional<OwnerFinancialPosition> positionOf(const QList<OwnerFinancialPosition>* positions,
                                                 const QString& ownerId);

// A person with a borrowed or lent amount: "You owe: 3.00 EGP  ·  Owes you:
// 0.00 EGP"; any other person "Person"; a purpose "Purpose".
QString ownerSubtitle(const AppLocalizations& texts, const Owner& owner,
                      const std::optional<OwnerFinancialPosition>& position, const QString& currency);

// The sums above the list: what everybody owes the user on loans, and what
// the user owes. Custody is in neither; 0 while the positions load.
struct PositionSums {
    qint64 owesYou = 0;
    qint64 youOwe = 0;
    bool operator==(const PositionSums&) const = default;
};
PositionSums positionSums(const QList<OwnerFinancialPosition>* positions);

// The favourite owner ids of the stored setting; anything that is not a JSON
// array reads as none, and elements that are not texts are left out.
QStringList favoriteOwnerIds(const std::optional<QString>& stored);

// The editor's starting values: the owner's own, or a new active person in
// the default colour and icon.
EntityEditorOptions ownerEditorOptions(const std::optional<Owner>& owner);
// What a saved editor result stores; the owner's id when editing.
OwnerFields ownerFields(const EntityEditorResult& result, const std::optional<Owner>& owner);

// The owner of the same id in the current list, or the one the page was
// opened with when the list does not hold it.
OwnerBalance currentOwner(const QList<OwnerBalance>* owners, const OwnerBalance& opened);

// What an owner's page shows above its lists.
struct OwnerDetailsLayout {
    bool person = true;
    // A person's three rows; a purpose shows `custody` as "Remaining".
    qint64 custody = 0;
    qint64 borrowed = 0;
    qint64 lent = 0;
    // Besides "Settle balance", which is always there.
    bool repayBorrowed = false;
    bool receiveLent = false;
    bool showsLoans = true;
    bool operator==(const OwnerDetailsLayout&) const = default;
};
OwnerDetailsLayout ownerDetailsLayout(const OwnerBalance& owner, const std::optional<OwnerFinancialPosition>& position);

// The loan groups of a person's page, in this order, each only when it has a loan.
enum class LoanGroup { youOwe, owesYou, settled };
QString loanGroupTitle(const AppLocalizations& texts, LoanGroup group);
QList<std::pair<LoanGroup, QList<LoanRecord>>> loanGroups(const QList<LoanRecord>& loans);
// A loan card's title: the loan's own, else "Borrow" or "Lend" by direction.
QString loanCardTitle(const AppLocalizations& texts, const LoanRecord& loan);

// The entries an owner's page lists: the owner as owner or destination owner.
FinanceRepository::EntryListFilter ownerEntryFilter(const QString& ownerId);

}  // namespace fenmor
