/*
 * Turns ledger records into what the owner pages show and editor results into what the ledger
 * stores, without keeping any state. Lists come as pointers that may be null while they load; each
 * function taking one then gives a usable answer, such as no position, zero sums or the owner the
 * page was opened with. What positionOf finds is the position that ownerSubtitle and
 * ownerDetailsLayout take.
 */
#include "ui/accounts/owners_screen_model.h"

#include "ui/widgets/finance_labels.h"

#include "core/display_text.h"
#include "core/money.h"
#include "frame_services/preferences/display_preferences.h"

namespace fenmor {

std::optional<OwnerFinancialPosition> positionOf(const QList<OwnerFinancialPosition>* positions,
                                                 const QString& ownerId) {
    if (!positions) return std::nullopt;
    for (const OwnerFinancialPosition& position : *positions) {
        if (position.owner.id == ownerId) return position;
    }
    return std::nullopt;
}

QString ownerSubtitle(const AppLocalizations& texts, const Owner& owner,
                      const std::optional<OwnerFinancialPosition>& position, const QString& currency) {
    if (owner.kind == OwnerKind::purpose) return texts.peoplePurpose();
    // A missing position and one with both amounts at 0 read the same. With one of them set both
    // are written out, so borrowed 300 and lent 0 still shows the 0.
    if (!position || (position->borrowed == 0 && position->lent == 0)) return texts.peoplePerson();
    return texts.peopleYouOwe() + QStringLiteral(": ") + DisplayText::amount(position->borrowed, currency) +
           QStringLiteral("  ·  ") + texts.peopleOwesYou() + QStringLiteral(": ") +
           DisplayText::amount(position->lent, currency);
}

PositionSums positionSums(const QList<OwnerFinancialPosition>* positions) {
    // The two sides are added up apart and not set off against each other: a person with 500 lent
    // and 200 borrowed adds 500 to one sum and 200 to the other, not 300 to the first.
    PositionSums sums;
    if (!positions) return sums;
    for (const OwnerFinancialPosition& position : *positions) {
        sums.owesYou += position.lent;
        sums.youOwe += position.borrowed;
    }
    return sums;
}

QStringList favoriteOwnerIds(const std::optional<QString>& stored) { return DisplayPreferences::favorites(stored); }

EntityEditorOptions ownerEditorOptions(const std::optional<Owner>& owner) {
    EntityEditorOptions options;
    options.kind = EntityEditorKind::owner;
    options.active = owner ? owner->active : true;
    options.color = owner ? owner->color : QString::fromLatin1(kNewOwnerColor);
    options.icon = owner ? owner->icon : QString::fromLatin1(kNewOwnerIcon);
    options.name = owner ? owner->name : QString();
    options.notes = owner ? owner->notes : QString();
    options.ownerKind = owner ? owner->kind : OwnerKind::person;
    options.editing = owner.has_value();
    return options;
}

OwnerFields ownerFields(const EntityEditorResult& result, const std::optional<Owner>& owner) {
    // Name and notes lose the spaces around them. No id marks a new owner.
    return {.name = result.name.trimmed(),
            .kind = result.ownerKind,
            .color = result.color,
            .icon = result.icon,
            .notes = result.notes.trimmed(),
            .active = result.active,
            .id = owner ? std::optional<QString>(owner->id) : std::nullopt};
}

OwnerBalance currentOwner(const QList<OwnerBalance>* owners, const OwnerBalance& opened) {
    if (owners) {
        for (const OwnerBalance& owner : *owners) {
            // Matched by id, so an owner renamed since the page was opened is still found, with
            // the new name and balance.
            if (owner.owner.id == opened.owner.id) return owner;
        }
    }
    return opened;
}

OwnerDetailsLayout ownerDetailsLayout(const OwnerBalance& owner,
                                      const std::optional<OwnerFinancialPosition>& position) {
    OwnerDetailsLayout layout;
    layout.person = owner.owner.kind == OwnerKind::person;
    layout.showsLoans = layout.person;
    // A purpose has no loans: it leaves here with borrowed and lent at 0 and both repayment
    // buttons off, whatever position was passed.
    if (!layout.person) {
        layout.custody = owner.balance;
        return layout;
    }
    // Until the position is there, the owner's whole balance stands in for the custody and no
    // repayment button shows.
    layout.custody = position ? position->custody : owner.balance;
    layout.borrowed = position ? position->borrowed : 0;
    layout.lent = position ? position->lent : 0;
    // Amounts are whole numbers, so 1 is the smallest that brings the button; 0 or a negative
    // amount does not.
    layout.repayBorrowed = layout.borrowed >= 1;
    layout.receiveLent = layout.lent >= 1;
    return layout;
}

QString loanGroupTitle(const AppLocalizations& texts, LoanGroup group) {
    switch (group) {
        case LoanGroup::youOwe: return texts.peopleYouOwe();
        case LoanGroup::owesYou: return texts.peopleOwesYou();
        case LoanGroup::settled: break;
    }
    // Reached by the settled group, and by a value outside the enum, so the function returns a
    // title in every case.
    return texts.ownerLoanSettled();
}

QList<std::pair<LoanGroup, QList<LoanRecord>>> loanGroups(const QList<LoanRecord>& loans) {
    QList<LoanRecord> youOwe, owesYou, settled;
    for (const LoanRecord& loan : loans) {
        // Tested before the direction, so a loan paid off counts as settled whether it was
        // borrowed or lent. One with an amount outstanding and neither of the two directions is in
        // no group.
        if (loan.outstanding == 0) {
            settled.append(loan);
        } else if (loan.direction == FinancialRole::borrow) {
            youOwe.append(loan);
        } else if (loan.direction == FinancialRole::lend) {
            owesYou.append(loan);
        }
    }
    QList<std::pair<LoanGroup, QList<LoanRecord>>> groups;
    if (!youOwe.isEmpty()) groups.append({LoanGroup::youOwe, youOwe});
    if (!owesYou.isEmpty()) groups.append({LoanGroup::owesYou, owesYou});
    if (!settled.isEmpty()) groups.append({LoanGroup::settled, settled});
    return groups;
}

QString loanCardTitle(const AppLocalizations& texts, const LoanRecord& loan) { return loanTitle(texts, loan); }

FinanceRepository::EntryListFilter ownerEntryFilter(const QString& ownerId) {
    FinanceRepository::EntryListFilter filter;
    filter.entries.ownerId = ownerId;
    return filter;
}

}  // namespace fenmor
