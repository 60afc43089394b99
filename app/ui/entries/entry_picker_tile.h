#pragma once
// The one kind of choice control of the entry sheet: a tile showing an icon,
// the picker's label, the chosen item's label and a chevron, outlined in the
// error colour with the message below it while its field has an error, and
// optionally a creation button at the end of its row. A click on the tile,
// or Space or Enter while it has the keyboard focus, asks for the searchable
// list (the sheet opens it); the focused tile shows the focus ring of the
// outlined controls, a border in the accent.

#include <QWidget>

#include "ui/entries/entry_sheet_model.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

namespace fenmor {

// A button outside a dialog takes only Space; the entry sheet's choice
// buttons (tiles, the dates) open on Enter as well.
void pressOnEnter(QAbstractButton* button);

class EntryPickerTile : public QWidget {
    Q_OBJECT
public:
    explicit EntryPickerTile(QWidget* parent = nullptr);

    // Shows the picker, or hides the tile when there is none; a hidden tile
    // gives up its keys so that only shown controls carry them.
    void apply(const std::optional<EntryPickerView>& view);
    const std::optional<EntryPickerView>& view() const { return view_; }

    QPushButton* tile() const { return tile_; }
    QToolButton* action() const { return action_; }

signals:
    void tapped();
    void actionTriggered();

private:
    std::optional<EntryPickerView> view_;
    QPushButton* tile_;
    QLabel* icon_;
    QLabel* label_;
    QLabel* value_;
    QLabel* chevron_;
    QToolButton* action_;
    QLabel* error_;
};

}  // namespace fenmor
