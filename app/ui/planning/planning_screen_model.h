#pragma once
// The rules of the planning page without its widgets: the texts of the
// template rows and budget cards, the choices of a template's action sheet,
// the failure message of a row action, and the states of the recurring
// template editor and the budget editor with their checks. The page and its
// dialogs only render these and forward what the user does.

#include <QDate>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/ledger_records.h"
#include "records/planning_records.h"
#include "repositories/finance_repository.h"
#include "ui/kit/action_sheet.h"

namespace fenmor {

QString frequencyLabel(const AppLocalizations& texts, RecurrenceFrequency frequency);
QString occurrenceStatusLabel(const AppLocalizations& texts, RecurringOccurrenceStatus status);

// "Monthly · <next due>", with " · Paused" for a paused template and
// " · Overdue" for an overdue one.
QString recurringSubtitle(const AppLocalizations& texts, const RecurringTemplate& recurring, UtcTime now);
// An active template whose next due day lies before today's (calendar days:
// due at 23:59 yesterday is overdue at 00:01). A paused one waits, so is never overdue.
bool recurringOverdue(const RecurringTemplate& recurring, UtcTime now);
// The leading icon of a template row by its kind (the entry row's icons).
QString recurringIcon(EntryKind kind);

// The rows of a template's action sheet: post, skip and pause for an active
// template, resume for a paused one; then history and delete.
QList<ui::SheetAction> recurringActions(const AppLocalizations& texts, const RecurringTemplate& recurring);

// What a failed row action shows: the "already processed" message for an
// occurrence that was posted or skipped meanwhile, else the error's text.
QString recurringFailureMessage(const AppLocalizations& texts, const std::exception_ptr& failure);

// "650.00 EGP / 500.00 EGP": spent, then the limit, in `direction` (the page's).
QString budgetAmountsText(const BudgetStatus& budget, const QString& currency, Qt::LayoutDirection direction);
// Spent over the limit, held to 0..1; 0 for a limit of 0.
double budgetProgress(const BudgetStatus& budget);
// Spent more than the limit: the bar is full and drawn in the error colour.
bool budgetOverspent(const BudgetStatus& budget);

// A choice of a drop-down: the stored value (none for "All") and its label.
struct EditorChoice {
    std::optional<QString> value;
    QString label;
    bool operator==(const EditorChoice&) const = default;
};

// The index of `value` among `choices`, or -1 when it is not one of them: a
// drop-down then shows no selection and the state keeps the value.
int choiceIndex(const QList<EditorChoice>& choices, const std::optional<QString>& value);

// The template editor's state, for as long as its dialog is open. The lists
// are those read when it opened.
class RecurringEditorState {
public:
    struct Errors {
        std::optional<QString> name;
        std::optional<QString> amount;
        std::optional<QString> wallet;
        std::optional<QString> destination;
        std::optional<QString> owner;
        std::optional<QString> category;
        bool ok() const { return !name && !amount && !wallet && !destination && !owner && !category; }
    };

    // `existing`: the template edited; none for a new one, which starts as an
    // expense, monthly, on the first wallet, due `now`, active.
    RecurringEditorState(QList<WalletBalance> wallets, QList<OwnerBalance> owners, QList<Category> categories,
                         std::optional<RecurringTemplate> existing, UtcTime now);

    QString name;
    QString amountText;
    EntryKind kind = EntryKind::expense;
    RecurrenceFrequency frequency = RecurrenceFrequency::monthly;
    QString walletId;
    std::optional<QString> destinationWalletId;
    std::optional<QString> ownerId;
    std::optional<QString> categoryId;
    UtcTime nextDue;
    bool active = true;

    bool isEdit() const { return existing_.has_value(); }
    const std::optional<RecurringTemplate>& existing() const { return existing_; }

    // The drop-downs' items, labelled in `texts`.
    QList<EditorChoice> walletChoices(const AppLocalizations& texts) const;
    // Every wallet but the chosen one.
    QList<EditorChoice> destinationChoices(const AppLocalizations& texts) const;
    // "All" (none) first.
    QList<EditorChoice> ownerChoices(const AppLocalizations& texts) const;
    QList<EditorChoice> categoryChoices(const AppLocalizations& texts) const;

    // A picked day (its local start) replaces the next due time, time of day included.
    void pickNextDue(UtcTime dayStart) { nextDue = dayStart; }
    // The day the next-due picker opens on: the next due day, but never
    // before the first pickable day.
    QDate pickerInitialDay() const;

    // The checks of "Save", each message under its field.
    Errors validate(const AppLocalizations& texts) const;
    // What is saved; only the choices that belong to the kind are kept. An
    // edit keeps what the editor does not show: the template's notes and,
    // for a transfer that stays a transfer, its owner and destination owner.
    FinanceRepository::RecurringTemplateFields fields() const;

private:
    QList<WalletBalance> wallets_;
    QList<OwnerBalance> owners_;
    QList<Category> categories_;
    std::optional<RecurringTemplate> existing_;
};

// The budget editor's state: a new budget on one category, monthly (no end)
// or up to a custom end day; the end always follows the start.
class BudgetEditorState {
public:
    // Starts on the first category and the first day of `now`'s month.
    BudgetEditorState(QList<Category> categories, UtcTime now);

    QString amountText;
    QString categoryId;

    UtcTime start() const { return start_; }
    const std::optional<UtcTime>& end() const { return end_; }
    // A new start; an end that does not follow it is cleared (monthly again).
    void setStart(UtcTime dayStart);
    // A custom end, or none for monthly; an end that does not follow the
    // start is refused (the state keeps its end).
    void setEnd(std::optional<UtcTime> dayStart);

    // The end picker's first pickable day (the day after the start) and the
    // day it opens on (the end, else the first day of the month after the start's).
    QDate endPickerFirstDay() const;
    QDate endPickerInitialDay() const;

    QList<EditorChoice> categoryChoices(const AppLocalizations& texts) const;

    struct Errors {
        std::optional<QString> amount;
        std::optional<QString> category;
        bool ok() const { return !amount && !category; }
    };
    Errors validate(const AppLocalizations& texts) const;
    qint64 amount() const;

private:
    QList<Category> categories_;
    UtcTime start_;
    std::optional<UtcTime> end_;
};

// Money::parse of the text when it is a positive amount; none otherwise.
std::optional<qint64> positiveAmount(const QString& text);

}  // namespace fenmor
