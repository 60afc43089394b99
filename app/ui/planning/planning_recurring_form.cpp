/*
 * Builds the recurring editor's fields from a shared RecurringEditorState and sends their edits
 * back into it. addRecurringFields reads the state and makes the widgets; followRecurringFields
 * connects them afterwards, so the first filling does not pass through its handlers. A drop-down
 * reports a row number, which is turned back into a value through the list that filled the box, so
 * both sides must keep the same order. The date picker and the save work on the same state object,
 * and the save reads that state rather than the widgets.
 */
#include "ui/planning/planning_recurring_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "repositories/ui_ledger.h"
#include "services/analytics.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/toggle_switch.h"
#include "ui/planning/planning_page_parts.h"
#include "ui/widgets/page_components.h"

namespace fenmor::planningparts {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

// The kinds and frequencies in the order of their drop-downs.
QList<EntryKind> recurringKinds() { return {EntryKind::expense, EntryKind::income, EntryKind::transfer}; }
// Fills the box, finds the starting row and turns a chosen row back into a frequency, so weekly is
// row 1 in all three places.
QList<RecurrenceFrequency> recurringFrequencies() {
    return {RecurrenceFrequency::daily, RecurrenceFrequency::weekly, RecurrenceFrequency::monthly,
            RecurrenceFrequency::yearly};
}

// The button's text is a copy that does not follow the state, so this is called when the row is
// built and again after each pick.
void showNextDue(QPushButton* nextDue, const RecurringEditorState& state) {
    nextDue->setText(texts().planningNextDue() + QStringLiteral(": ") + DisplayText::date(state.nextDue));
}


}  // namespace

RecurringFields addRecurringFields(QVBoxLayout* fields, QWidget* form, const RecurringEditorState& state,
                                   const AppLocalizations& t) {
    RecurringFields f;
    // Made without a parent, since fieldBlock puts it into a block of the form; the inputs below
    // work the same way.
    f.name = new QLineEdit;
    f.name->setObjectName(QStringLiteral("recurring-name"));
    f.name->setText(state.name);
    f.nameError = errorLabel(form, QStringLiteral("recurring-name-error"));
    fieldBlock(fields, t.planningName(), f.name, f.nameError, form);

    f.amount = new QLineEdit;
    f.amount->setObjectName(QStringLiteral("recurring-amount-field"));
    f.amount->setText(state.amountText);
    // The hints steer an on-screen keyboard and do not filter what is typed or pasted, so the
    // amount stays text in the state until the save checks it.
    f.amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    f.amountError = errorLabel(form, QStringLiteral("recurring-amount-error"));
    fieldBlock(fields, t.amount(), f.amount, f.amountError, form);

    f.kind = choiceBox(QStringLiteral("recurring-kind"), nullptr);
    f.kind->addItems({t.expense(), t.income(), t.transfer()});
    // The labels above are written out by hand and must match recurringKinds(): expense is row 0,
    // income row 1, transfer row 2. A kind missing from that list would give -1, which is no
    // selection.
    f.kind->setCurrentIndex(int(recurringKinds().indexOf(state.kind)));
    fieldBlock(fields, t.planningType(), f.kind, nullptr, form);

    f.frequency = choiceBox(QStringLiteral("recurring-frequency"), nullptr);
    for (const RecurrenceFrequency frequency : recurringFrequencies()) {
        f.frequency->addItem(frequencyLabel(t, frequency));
    }
    f.frequency->setCurrentIndex(int(recurringFrequencies().indexOf(state.frequency)));
    fieldBlock(fields, t.planningFrequency(), f.frequency, nullptr, form);

    f.wallet = choiceBox(QStringLiteral("recurring-wallet"), nullptr);
    fillChoices(f.wallet, state.walletChoices(t), state.walletId);
    f.walletError = errorLabel(form, QStringLiteral("recurring-wallet-error"));
    fieldBlock(fields, t.wallet(), f.wallet, f.walletError, form);

    f.destination = choiceBox(QStringLiteral("recurring-destination"), nullptr);
    fillChoices(f.destination, state.destinationChoices(t), state.destinationWalletId);
    f.destinationError = errorLabel(form, QStringLiteral("recurring-destination-error"));
    // The block is kept so that followRecurringFields can hide the caption, the field and its
    // error line together.
    fieldBlock(fields, t.planningDestinationWallet(), f.destination, f.destinationError, form, &f.destinationBlock);

    f.owner = choiceBox(QStringLiteral("recurring-owner"), nullptr);
    fillChoices(f.owner, state.ownerChoices(t), state.ownerId);
    f.ownerError = errorLabel(form, QStringLiteral("recurring-owner-error"));
    fieldBlock(fields, t.planningPersonOrPurpose(), f.owner, f.ownerError, form, &f.ownerBlock);

    f.category = choiceBox(QStringLiteral("recurring-category"), nullptr);
    fillChoices(f.category, state.categoryChoices(t), state.categoryId);
    f.categoryError = errorLabel(form, QStringLiteral("recurring-category-error"));
    fieldBlock(fields, t.category(), f.category, f.categoryError, form, &f.categoryBlock);

    f.nextDue = pickerRow(QStringLiteral("recurring-next-due"), form);
    showNextDue(f.nextDue, state);
    fields->addWidget(f.nextDue);

    f.active = new ui::ToggleSwitch(t.planningActive(), form);
    f.active->setObjectName(QStringLiteral("recurring-active"));
    f.active->setChecked(state.active);
    fields->addWidget(f.active);
    // Takes up the spare height, so the fields stay together at the top of a tall dialog.
    fields->addStretch(1);
    return f;
}

// Needs the three blocks addRecurringFields has set. The handlers share ownership of `state`, and
// `form` is their context object, so the connections end with it.
void followRecurringFields(const RecurringFields& f, QWidget* form,
                           const std::shared_ptr<RecurringEditorState>& state) {
    // Hiding a block changes nothing in the state: going from expense to transfer and back finds
    // the same person and category still chosen.
    auto showKind = [state, destinationBlock = f.destinationBlock, ownerBlock = f.ownerBlock,
                     categoryBlock = f.categoryBlock] {
        const bool transfer = state->kind == EntryKind::transfer;
        destinationBlock->setVisible(transfer);
        ownerBlock->setVisible(!transfer);
        categoryBlock->setVisible(!transfer);
    };
    // Run once by hand, as no change has been signalled yet; a stored transfer then opens with its
    // destination showing.
    showKind();

    QObject::connect(f.name, &QLineEdit::textChanged, form, [state](const QString& text) { state->name = text; });
    QObject::connect(f.amount, &QLineEdit::textChanged, form,
                     [state](const QString& text) { state->amountText = text; });
    QObject::connect(f.kind, &QComboBox::currentIndexChanged, form,
                     [state, kinds = recurringKinds(), showKind](int index) {
                         // The index is -1 when a box has no selection; the check then keeps the
                         // previous kind.
                         if (index >= 0 && index < kinds.size()) state->kind = kinds.at(index);
                         showKind();
                     });
    QObject::connect(f.frequency, &QComboBox::currentIndexChanged, form,
                     [state, frequencies = recurringFrequencies()](int index) {
                         if (index >= 0 && index < frequencies.size()) state->frequency = frequencies.at(index);
                     });
    QObject::connect(f.wallet, &QComboBox::currentIndexChanged, form, [state, destination = f.destination](int index) {
        const QList<EditorChoice> choices = state->walletChoices(texts());
        // walletId is a plain string, so a choice without a value is stored as an empty id.
        if (index >= 0 && index < choices.size()) state->walletId = choices.at(index).value.value_or(QString());
        // The destination list leaves the chosen wallet out; a destination
        // equal to it stays in the state, shown as no selection.
        fillChoices(destination, state->destinationChoices(texts()), state->destinationWalletId);
    });
    QObject::connect(f.destination, &QComboBox::currentIndexChanged, form, [state](int index) {
        // Asked for anew on each change, because the rows depend on the chosen wallet. With
        // wallets A, B and C in that order, row 0 is B while A is chosen, but A once B is chosen.
        const QList<EditorChoice> choices = state->destinationChoices(texts());
        if (index >= 0 && index < choices.size()) state->destinationWalletId = choices.at(index).value;
    });
    QObject::connect(f.owner, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->ownerChoices(texts());
        // The optional is stored as it is, so a choice without a value clears the person.
        if (index >= 0 && index < choices.size()) state->ownerId = choices.at(index).value;
    });
    QObject::connect(f.category, &QComboBox::currentIndexChanged, form, [state](int index) {
        const QList<EditorChoice> choices = state->categoryChoices(texts());
        if (index >= 0 && index < choices.size()) state->categoryId = choices.at(index).value;
    });
    QObject::connect(f.active, &QAbstractButton::toggled, form, [state](bool on) { state->active = on; });
}

// The guard turns null when the host is destroyed, and a tap then does nothing. `clock` is a plain
// pointer and must outlive the form.
void connectNextDuePicker(QPushButton* nextDue, QWidget* form, QPointer<ui::OverlayHost> hostGuard, const Clock* clock,
                          const std::shared_ptr<RecurringEditorState>& state) {
    QObject::connect(nextDue, &QPushButton::clicked, form, [hostGuard, clock, state, nextDue] {
        if (!hostGuard) return;
        pickDay(*hostGuard, *clock, texts().planningNextDue(), Analytics::dayKey(state->pickerInitialDay()),
                QStringLiteral("recurring-next-due-picker"), nextDue, [state, nextDue](UtcTime day) {
                    state->pickNextDue(day);
                    // Drawn from the state and not from `day`, so the row shows what pickNextDue
                    // kept.
                    showNextDue(nextDue, *state);
                });
    });
}

// Needs the route of a dialog already shown. The dialog is the context of the connection, while
// `frame` guards it for the save, which can end after the dialog is gone.
void connectRecurringSave(ui::DialogFrame* dialog, const ui::Route<bool>& route,
                          const std::shared_ptr<RecurringEditorState>& state, UiLedger repository,
                          const RecurringFields& f) {
    QPointer<ui::DialogFrame> frame(dialog);
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [route, frame, state, repository, nameError = f.nameError, amountError = f.amountError,
                      walletError = f.walletError, destinationError = f.destinationError, ownerError = f.ownerError,
                      categoryError = f.categoryError] {
                         // All fields are checked on each press, so a corrected field loses its
                         // old message in the same pass that marks the others.
                         const RecurringEditorState::Errors errors = state->validate(texts());
                         showError(nameError, errors.name);
                         showError(amountError, errors.amount);
                         showError(walletError, errors.wallet);
                         const bool transfer = state->kind == EntryKind::transfer;
                         // An empty error hides the line, which also removes a message left from
                         // before the kind was switched.
                         showError(destinationError, transfer ? errors.destination : std::nullopt);
                         showError(ownerError, transfer ? std::nullopt : errors.owner);
                         showError(categoryError, transfer ? std::nullopt : errors.category);
                         if (!errors.ok()) return;
                         // fields() is called here and its result moves into the write, so later
                         // edits do not change what is saved.
                         saveAndClose(route, frame, repository, [fields = state->fields()](FinanceRepository& ledger) {
                             ledger.saveRecurringTemplate(fields);
                         });
                     });
}

}  // namespace fenmor::planningparts
