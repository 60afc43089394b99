#pragma once
// The building blocks of the planning page: its two kinds of card, the
// empty and loading lines of its sections, and the pieces of its editor
// dialogs (captioned fields with their error lines, drop-downs, picker rows,
// the scrolling form, the save that keeps the dialog busy, the day picker).

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "repositories/ui_ledger.h"
#include "ui/kit/navigator.h"
#include "ui/planning/planning_screen_model.h"
#include "ui/providers/async_value.h"
#include "ui/widgets/localized_ui_error.h"

class QComboBox;
class QPushButton;

namespace fenmor::ui {
class DialogFrame;
class OverlayHost;
class UiTimer;
}  // namespace fenmor::ui

namespace fenmor::planningparts {

// Shows `message` on `label`, or hides it when there is none.
void showError(QLabel* label, const std::optional<QString>& message);
// A thin bar that moves while a section is read.
QProgressBar* thinLoadingBar(const QString& key, QWidget* parent);

// A rounded card of the theme that takes taps and long presses (held 500 ms,
// a right click or the menu key); its children are labels.
class PlanningCard : public QAbstractButton {
public:
    static constexpr std::chrono::milliseconds kHold{500};

    explicit PlanningCard(QWidget* parent);
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    ui::UiTimer* hold_;
    bool held_ = false;
};

// A plain rounded card without actions of its own.
class BudgetCard : public QFrame {
public:
    explicit BudgetCard(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};

// A drop-down named `key`, as wide as a dozen characters at least.
QComboBox* choiceBox(const QString& key, QWidget* parent);
// Fills `box` with `choices` and selects `value`; a value that is not among
// them leaves no selection.
void fillChoices(QComboBox* box, const QList<EditorChoice>& choices, const std::optional<QString>& value);
// A caption above its field, and the field's error line (errorLabel in
// page_components.h) below it, hidden until showError gives it a message; the
// block holding them is added to `form` (and handed back in `block`).
QVBoxLayout* fieldBlock(QVBoxLayout* form, const QString& caption, QWidget* field, QLabel* error, QWidget* parent,
                        QWidget** block = nullptr);
// A row that shows a caption and a value and opens a picker on a tap.
QPushButton* pickerRow(const QString& key, QWidget* parent);
// The editor's form in a scroll area of the dialog's width.
QWidget* scrollingForm(QWidget* form);

// The column of a section's cards, named `key` + "-list"; false when the
// value has no data yet, and then the column holds the failure ("-error") or
// the loading line ("-loading") instead.
template <typename T>
bool sectionList(const QString& key, const AsyncValue<T>& value, QWidget* parent, QWidget*& list,
                 QVBoxLayout*& column) {
    list = new QWidget(parent);
    list->setObjectName(key + QStringLiteral("-list"));
    column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (value.hasError() && !value.hasData()) {
        auto* failure = new QLabel(localizedUiError(AppLocalizations::active(), value.error()), list);
        failure->setObjectName(key + QStringLiteral("-error"));
        failure->setWordWrap(true);
        column->addWidget(failure);
        return false;
    }
    if (!value.hasData()) {
        column->addWidget(thinLoadingBar(key + QStringLiteral("-loading"), list));
        return false;
    }
    return true;
}

// A section's line while it has no cards, in the quiet colour of the cards' subtitles.
QLabel* emptyLine(const QString& key, const QString& text, QWidget* parent);

// An editor dialog named `key` ("<key>-cancel", "<key>-save") and the column
// its fields go in.
struct EditorForm {
    ui::DialogFrame* dialog = nullptr;
    QWidget* form = nullptr;
    QVBoxLayout* fields = nullptr;
};

EditorForm editorForm(const QString& title, const QString& key);

// Shows the editor over `host`; once it closes saved, "Saved" shows on `page`
// while the page is still shown.
ui::Route<bool> showEditor(ui::OverlayHost* host, ui::DialogFrame* dialog, QWidget* page);

// The save of a valid form: the dialog is busy while `save` runs; a failure
// shows on the dialog, which stays open, and a success closes it as saved.
void saveAndClose(const ui::Route<bool>& route, const QPointer<ui::DialogFrame>& frame, UiLedger repository,
                  std::function<void(FinanceRepository&)> save);

// The day picker named `key` over `host`, starting on `initial`; a picked day
// goes to `onPicked`. The focus, back on `opener` (the editor's button that
// opened the picker), then moves on to the editor's filled button, so that
// the next Enter saves instead of opening the picker again.
ui::Route<UtcTime> pickDay(ui::OverlayHost& host, const Clock& clock, const QString& title, UtcTime initial,
                           const QString& key, QWidget* opener, std::function<void(UtcTime)> onPicked);

}  // namespace fenmor::planningparts
