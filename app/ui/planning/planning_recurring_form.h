#pragma once
// The recurring template editor's form: its fields in their order down the
// dialog, the edits that go into the editor's state, the next-due picker and
// the save that checks the fields first.

#include <QPointer>
#include <memory>

#include "core/clock.h"
#include "ui/kit/navigator.h"
#include "ui/planning/planning_screen_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace fenmor {
class AppLocalizations;
class UiLedger;
}  // namespace fenmor

namespace fenmor::ui {
class DialogFrame;
class OverlayHost;
class ToggleSwitch;
}  // namespace fenmor::ui

namespace fenmor::planningparts {

// The recurring editor's fields; the choices the kind hides sit in blocks
// of their own.
struct RecurringFields {
    QLineEdit* name = nullptr;
    QLabel* nameError = nullptr;
    QLineEdit* amount = nullptr;
    QLabel* amountError = nullptr;
    QComboBox* kind = nullptr;
    QComboBox* frequency = nullptr;
    QComboBox* wallet = nullptr;
    QLabel* walletError = nullptr;
    QWidget* destinationBlock = nullptr;
    QComboBox* destination = nullptr;
    QLabel* destinationError = nullptr;
    QWidget* ownerBlock = nullptr;
    QComboBox* owner = nullptr;
    QLabel* ownerError = nullptr;
    QWidget* categoryBlock = nullptr;
    QComboBox* category = nullptr;
    QLabel* categoryError = nullptr;
    QPushButton* nextDue = nullptr;
    ui::ToggleSwitch* active = nullptr;
};


// The fields in their order down the form, filled from `state`.
RecurringFields addRecurringFields(QVBoxLayout* fields, QWidget* form, const RecurringEditorState& state,
                                   const AppLocalizations& t);

// Every edit goes into `state`; the kind shows the destination of a
// transfer or the person and category of the other kinds.
void followRecurringFields(const RecurringFields& f, QWidget* form, const std::shared_ptr<RecurringEditorState>& state);

// The next-due row opens the date picker; a picked day goes into `state`.
void connectNextDuePicker(QPushButton* nextDue, QWidget* form, QPointer<ui::OverlayHost> hostGuard, const Clock* clock,
                          const std::shared_ptr<RecurringEditorState>& state);

// Save checks the fields, shows each error under its field (the ones the
// kind hides left empty) and, when all pass, saves and closes the dialog.
void connectRecurringSave(ui::DialogFrame* dialog, const ui::Route<bool>& route,
                          const std::shared_ptr<RecurringEditorState>& state, UiLedger repository,
                          const RecurringFields& f);

}  // namespace fenmor::planningparts
