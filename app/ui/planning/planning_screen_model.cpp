/*
 * Turns recurring templates and budgets into display texts, icons and action rows, and holds what
 * the user has entered in the two editors until it is read out for saving. An editor state is
 * filled by its constructor from an existing template or from defaults, then changed through its
 * public members and setters. The caller is expected to run validate() first and to use fields()
 * or amount() only when the result is ok(), because those two do not check again and fall back to
 * an amount of 0. Both editors read amounts through positiveAmount(), so the check and the saved
 * value cannot disagree. The lists given at construction are the reference for every id check.
 */
#include "ui/planning/planning_screen_model.h"

#include "core/display_text.h"
#include "core/errors.h"
#include "core/money.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/localized_ui_error.h"

namespace fenmor {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Linear search used by the validators. An empty list gives false, so an id checked against it
// counts as unknown.
template <class List, class Pred>
bool containsWhere(const List& list, Pred pred) {
    return std::any_of(list.cbegin(), list.cend(), pred);
}

}  // namespace

QString frequencyLabel(const AppLocalizations& t, RecurrenceFrequency frequency) {
    switch (frequency) {
        case RecurrenceFrequency::daily: return t.planningDaily();
        case RecurrenceFrequency::weekly: return t.planningWeekly();
        case RecurrenceFrequency::monthly: return t.planningMonthly();
        case RecurrenceFrequency::yearly: return t.planningYearly();
    }
    // Reached only if the value matches no enumerator. Keeping this outside the switch, with no
    // default case, lets the compiler warn when a new enumerator has no label.
    return t.planningMonthly();
}

QString occurrenceStatusLabel(const AppLocalizations& t, RecurringOccurrenceStatus status) {
    switch (status) {
        case RecurringOccurrenceStatus::posted: return t.planningStatusPosted();
        case RecurringOccurrenceStatus::skipped: return t.planningStatusSkipped();
        case RecurringOccurrenceStatus::failed: return t.planningStatusFailed();
        case RecurringOccurrenceStatus::pending: return t.planningStatusPending();
    }
    return t.planningStatusPending();
}

// The paused and overdue parts never appear together, because recurringOverdue() requires an
// active template.
QString recurringSubtitle(const AppLocalizations& t, const RecurringTemplate& recurring, UtcTime now) {
    QString text = frequencyLabel(t, recurring.frequency) + kSeparator + DisplayText::date(recurring.nextDue);
    if (!recurring.active) text += kSeparator + t.planningPaused();
    if (recurringOverdue(recurring, now)) text += kSeparator + t.planningOverdue();
    return text;
}

bool recurringOverdue(const RecurringTemplate& recurring, UtcTime now) {
    // Compares calendar days, not instants: a template due at 09:00 today is not overdue at 18:00
    // today, only once the next day begins.
    return recurring.active && LocalCalendar::dateOf(recurring.nextDue) < LocalCalendar::dateOf(now);
}

QString recurringIcon(EntryKind kind) {
    switch (kind) {
        case EntryKind::income: return QStringLiteral("south_west");
        case EntryKind::expense: return QStringLiteral("north_east");
        default: return QStringLiteral("swap_horiz");
    }
}

// The codes are fixed and untranslated, since they identify the chosen action; only the labels
// follow the language. Post and resume share an icon but come from opposite branches, so one sheet
// never shows both.
QList<ui::SheetAction> recurringActions(const AppLocalizations& t, const RecurringTemplate& recurring) {
    QList<ui::SheetAction> actions;
    if (recurring.active) {
        actions << ui::SheetAction{.code = QStringLiteral("post"),
                                   .label = t.planningPostNow(),
                                   .iconName = QStringLiteral("play_arrow")}
                << ui::SheetAction{.code = QStringLiteral("skip"),
                                   .label = t.planningSkip(),
                                   .iconName = QStringLiteral("skip_next")}
                << ui::SheetAction{.code = QStringLiteral("pause"),
                                   .label = t.planningPause(),
                                   .iconName = QStringLiteral("pause")};
    } else {
        actions << ui::SheetAction{
            .code = QStringLiteral("resume"), .label = t.planningResume(), .iconName = QStringLiteral("play_arrow")};
    }
    actions << ui::SheetAction{.code = QStringLiteral("history"),
                               .label = t.planningHistory(),
                               .iconName = QStringLiteral("history")}
            << ui::SheetAction{.code = QStringLiteral("delete"),
                               .label = t.planningDelete(),
                               .iconName = QStringLiteral("delete_outline")};
    return actions;
}

// Rethrows the stored exception to find out its type. `failure` must hold an exception, as
// rethrowing a null pointer is undefined.
QString recurringFailureMessage(const AppLocalizations& t, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StateError& error) {
        // Recognised by a case-sensitive search in the error's message, so rewording that message
        // where it is thrown also changes which text the user sees. A StateError without the word
        // leaves the try block and gets the general text below.
        if (error.message().contains(QStringLiteral("processed"))) return t.planningAlreadyProcessed();
    } catch (...) {
    }
    return localizedUiError(t, failure);
}

QString budgetAmountsText(const BudgetStatus& budget, const QString& currency, Qt::LayoutDirection direction) {
    return DisplayText::amountOf(budget.spent, budget.amount, currency, direction);
}

double budgetProgress(const BudgetStatus& budget) {
    // Avoids dividing by zero; 0 spent of 0 would otherwise give NaN, which clamp cannot bring
    // into range.
    if (budget.amount == 0) return 0.0;
    // Converted before dividing, because integer division would turn 250 of 500 into 0 instead of
    // 0.5. The clamp then holds 650 of 500 (1.3) at 1.0 and a negative spent value at 0.0.
    const double fraction = static_cast<double>(budget.spent) / static_cast<double>(budget.amount);
    return std::clamp(fraction, 0.0, 1.0);
}

// Spending exactly the limit is not overspent. The integers are compared directly, so the clamped
// progress cannot hide the difference.
bool budgetOverspent(const BudgetStatus& budget) { return budget.spent > budget.amount; }

int choiceIndex(const QList<EditorChoice>& choices, const std::optional<QString>& value) {
    for (int i = 0; i < choices.size(); ++i) {
        // Compares optionals, so an empty `value` matches the choice that has no value, such as
        // the first entry of ownerChoices(), and gives index 0.
        if (choices.at(i).value == value) return i;
    }
    return -1;
}

// Zero, negative amounts and text on which parsing throws all end in the same empty result, so
// callers need no exception handling of their own.
std::optional<qint64> positiveAmount(const QString& text) {
    try {
        const qint64 amount = Money::parse(text);
        if (amount > 0) return amount;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// ---- RecurringEditorState ----

RecurringEditorState::RecurringEditorState(QList<WalletBalance> wallets, QList<OwnerBalance> owners,
                                           QList<Category> categories, std::optional<RecurringTemplate> existing,
                                           UtcTime now)
    : wallets_(std::move(wallets)),
      owners_(std::move(owners)),
      categories_(std::move(categories)),
      existing_(std::move(existing)) {
    // Tests the member, not the parameter, which has already been moved from.
    if (existing_) {
        name = existing_->name;
        amountText = Money::decimal(existing_->amount);
        kind = existing_->kind;
        frequency = existing_->frequency;
        walletId = existing_->walletId;
        destinationWalletId = existing_->destinationWalletId;
        ownerId = existing_->ownerId;
        categoryId = existing_->categoryId;
        nextDue = existing_->nextDue;
        active = existing_->active;
    } else {
        // Without wallets no id is chosen here, and validate() then reports the wallet as missing.
        if (!wallets_.isEmpty()) walletId = wallets_.first().wallet.id;
        nextDue = now;
    }
}

QList<EditorChoice> RecurringEditorState::walletChoices(const AppLocalizations& t) const {
    QList<EditorChoice> choices;
    for (const WalletBalance& w : wallets_) choices << EditorChoice{w.wallet.id, localizedWalletName(t, w.wallet)};
    return choices;
}

QList<EditorChoice> RecurringEditorState::destinationChoices(const AppLocalizations& t) const {
    QList<EditorChoice> choices;
    for (const WalletBalance& w : wallets_) {
        // Depends on the current walletId, so the list must be asked for again after the source
        // wallet changes. A destination equal to the new source is not cleared here; it drops out
        // of the choices and validate() rejects it.
        if (w.wallet.id != walletId) choices << EditorChoice{w.wallet.id, localizedWalletName(t, w.wallet)};
    }
    return choices;
}

// A template books one entry at a time: no owner is the user's own money and
// no category is an uncategorized entry, named as the entry sheet names them,
// never "All", which belongs to filters.
QList<EditorChoice> RecurringEditorState::ownerChoices(const AppLocalizations& t) const {
    QList<EditorChoice> choices{EditorChoice{std::nullopt, t.personalFunds()}};
    for (const OwnerBalance& o : owners_) choices << EditorChoice{o.owner.id, o.owner.name};
    return choices;
}

QList<EditorChoice> RecurringEditorState::categoryChoices(const AppLocalizations& t) const {
    QList<EditorChoice> choices{EditorChoice{std::nullopt, t.entryNoCategory()}};
    for (const Category& c : categories_) choices << EditorChoice{c.id, localizedCategoryName(t, c)};
    return choices;
}

QDate RecurringEditorState::pickerInitialDay() const {
    const QDate day = nextDue.localDate();
    // Only the day shown is raised to the limit; nextDue keeps its stored value until a day is
    // picked.
    return day < ui::firstPickableDate() ? ui::firstPickableDate() : day;
}

RecurringEditorState::Errors RecurringEditorState::validate(const AppLocalizations& t) const {
    Errors errors;
    if (name.trimmed().isEmpty()) errors.name = t.planningEnterName();
    if (!positiveAmount(amountText)) errors.amount = t.entryInvalidAmount();
    if (!containsWhere(wallets_, [this](const WalletBalance& w) { return w.wallet.id == walletId; })) {
        errors.wallet = t.errorChooseWallet();
    }
    if (kind == EntryKind::transfer) {
        // The destination is tested for presence first, so the lambda dereferences it only when it
        // is set.
        const bool known = destinationWalletId && containsWhere(wallets_, [this](const WalletBalance& w) {
                               return w.wallet.id == *destinationWalletId;
                           });
        if (!known || destinationWalletId == walletId) errors.destination = t.planningTransferInvalid();
    } else {
        // No owner is valid, while an id that is not in the list is an error. The same holds for
        // the category. Neither is checked for a transfer, because fields() does not take them
        // from the state then.
        if (ownerId && !containsWhere(owners_, [this](const OwnerBalance& o) { return o.owner.id == *ownerId; })) {
            errors.owner = t.errorChoosePerson();
        }
        if (categoryId && !containsWhere(categories_, [this](const Category& c) { return c.id == *categoryId; })) {
            errors.category = t.planningChooseCategory();
        }
    }
    return errors;
}

FinanceRepository::RecurringTemplateFields RecurringEditorState::fields() const {
    EntryDraft draft;
    draft.kind = kind;
    draft.financialRole = FinancialRole::standard;
    draft.amount = positiveAmount(amountText).value_or(0);
    draft.walletId = walletId;
    if (kind == EntryKind::transfer) {
        draft.destinationWalletId = destinationWalletId;
        // Requires the stored kind to be a transfer too. An expense edited into a transfer
        // therefore loses its owner, and one turned from a transfer into an expense takes the
        // owner from the state instead.
        if (existing_ && existing_->kind == EntryKind::transfer) {
            // The editor shows no people for a transfer; an edit keeps the
            // template's exactly as stored.
            draft.ownerId = existing_->ownerId;
            draft.destinationOwnerId = existing_->destinationOwnerId;
            draft.hasDestinationOwner = true;
        }
    } else {
        draft.ownerId = ownerId;
        draft.categoryId = categoryId;
    }
    if (existing_) draft.notes = existing_->notes;
    FinanceRepository::RecurringTemplateFields out;
    out.name = name;
    out.draft = draft;
    out.frequency = frequency;
    out.nextDue = nextDue;
    out.active = active;
    // The id is set only for an edit; a new template leaves it at its default.
    if (existing_) out.id = existing_->id;
    return out;
}

// ---- BudgetEditorState ----

BudgetEditorState::BudgetEditorState(QList<Category> categories, UtcTime now) : categories_(std::move(categories)) {
    if (!categories_.isEmpty()) categoryId = categories_.first().id;
    const QDate today = now.localDate();
    // The month is taken from the local date: opened on 17 March, the budget starts at the
    // beginning of 1 March.
    start_ = LocalCalendar::startOfDay(QDate(today.year(), today.month(), 1));
}

void BudgetEditorState::setStart(UtcTime dayStart) {
    start_ = dayStart;
    // Keeps the end strictly after the start. With an end of 20 March, moving the start to 20
    // March clears the end, while moving it to 19 March keeps it.
    if (end_ && *end_ <= start_) end_.reset();
}

void BudgetEditorState::setEnd(std::optional<UtcTime> dayStart) {
    // Checked against the start as it is now, so when both change, set the start first: with a
    // start of 10 March, an end of 5 March is ignored even if the start later moves to 1 March. An
    // empty value always passes and removes the end.
    if (dayStart && *dayStart <= start_) return;
    end_ = dayStart;
}

QDate BudgetEditorState::endPickerFirstDay() const { return start_.addSeconds(86400).localDate(); }

QDate BudgetEditorState::endPickerInitialDay() const {
    if (end_) return end_->localDate();
    const QDate startDay = start_.localDate();
    // Goes back to the first of the month before adding one, so a start on 31 January gives 1
    // February; adding a month to the 31st itself would land on the last day of February. The
    // result always lies after the start day.
    return QDate(startDay.year(), startDay.month(), 1).addMonths(1);
}

QList<EditorChoice> BudgetEditorState::categoryChoices(const AppLocalizations& t) const {
    QList<EditorChoice> choices;
    for (const Category& c : categories_) choices << EditorChoice{c.id, localizedCategoryName(t, c)};
    return choices;
}

BudgetEditorState::Errors BudgetEditorState::validate(const AppLocalizations& t) const {
    Errors errors;
    if (!positiveAmount(amountText)) errors.amount = t.entryInvalidAmount();
    // Unlike in a template, the category is required here, so with no categories at all this error
    // is always reported.
    if (!containsWhere(categories_, [this](const Category& c) { return c.id == categoryId; })) {
        errors.category = t.planningChooseCategory();
    }
    return errors;
}

// Gives 0 for text that validate() rejects, so a 0 from here means the amount was not valid.
qint64 BudgetEditorState::amount() const { return positiveAmount(amountText).value_or(0); }

}  // namespace fenmor
