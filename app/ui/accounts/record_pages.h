#pragma once
// What the wallets page and the people page share: the centred states of
// their lists, the failure snack bar, the editor's save flow and the write of
// a dragged card's new order.

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include "repositories/ui_ledger.h"
#include "ui/providers/async_value.h"
#include "ui/widgets/entity_editor_dialog.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QWidget;

namespace fenmor {

class CardColumn;
class FinanceRepository;
class SectionHeading;

// The frame of a page that lists records as cards, built into `page`: the
// heading with its add action above a list that shows, page by page of its
// stack, a loading ring (0), an error line (1), the empty state (2) or the
// scrolling body (3), whose widget the page sets. `key` names the parts
// ("<key>-error", "<key>-empty", "<key>-scroll"); the tour finds the add
// action and the list as "tutorial-<key>-add" and "tutorial-<key>-list".
struct RecordListFrame {
    SectionHeading* heading = nullptr;
    QStackedWidget* stack = nullptr;
    QLabel* error = nullptr;
    QWidget* empty = nullptr;
    QScrollArea* scroll = nullptr;

    // The heading's texts in the language now active.
    void retitle(const QString& title) const;
    // Shows the error line for a failed `value` and the loading ring while it
    // holds no list; both return none. Otherwise returns the list, having
    // shown the empty state (and emptied `cards`) when it is empty: the page
    // fills `cards` from a list that is not and then calls showList().
    template <class T>
    const QList<T>* listToShow(const AsyncValue<QList<T>>& value, CardColumn& cards) const {
        if (value.hasError()) {
            showError(value.error());
            return nullptr;
        }
        const QList<T>* list = value.data();
        if (!list) {
            showLoading();
        } else if (list->isEmpty()) {
            showEmpty(cards);
        }
        return list;
    }
    void showList() const;

private:
    void showError(const std::exception_ptr& failure) const;
    void showLoading() const;
    void showEmpty(CardColumn& cards) const;
};
RecordListFrame buildRecordListFrame(QWidget* page, const QString& key, const QString& title,
                                     std::function<void()> onAdd, const QString& emptyText);

// `child` centred both ways in a box of its own (the loading, error and
// empty states of a list).
QWidget* centred(QWidget* child);

// The failure as the snack bar of the window `context` lies in.
void showFailureSnack(QWidget* context, const std::exception_ptr& failure);

// Opens the record editor with `options`; a confirmed form goes to `save`,
// then "Saved", or the failure, shows on `context` while it is still shown.
// `onDone` runs once the whole operation has ended, whichever way.
void editRecord(QWidget* context, UiLedger repository, const EntityEditorOptions& options,
                std::function<void(FinanceRepository&, const EntityEditorResult&)> save, std::function<void()> onDone);

// Writes the order of `table` after the card at `from` was dropped at
// `slot` of the shown list `shownIds`; a card dropped where it was writes
// nothing. A failed write leaves the stored order (nobody waits for it).
void reorderAfterDrop(UiLedger repository, const QString& table, const QStringList& shownIds, int from, int slot);

}  // namespace fenmor
