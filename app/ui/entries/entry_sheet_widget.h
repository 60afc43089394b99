#pragma once
// The entry sheet's view: renders EntrySheetModel::view() and forwards every
// input to the model. It follows the ledger through the application's
// providers and shows each committed change; it is opened by showEntrySheet.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "frame_services/ui_thread/ui_timer.h"
#include "ui/app_services.h"
#include "ui/entries/entry_sheet.h"
#include "ui/entries/entry_sheet_model.h"
#include "ui/kit/navigator.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace fenmor {

class AppProviders;
class EntryPickerTile;
namespace ui {
class ProgressRing;
}

// The dependencies with the application's own in place of the empty ones:
// the shared entity editor, the file picker with the attachment store, the
// share action and the system clock.
EntrySheetDependencies withApplicationDefaults(EntrySheetDependencies dependencies, const AppServices& services);

class EntrySheet : public QWidget {
    Q_OBJECT
public:
    // `providers` is the application's; the sheet does not own it.
    EntrySheet(const AppServices& services, AppProviders& providers, EntrySheetArguments arguments,
               EntrySheetDependencies dependencies, QWidget* parent = nullptr);
    ~EntrySheet() override;

    // The route the sheet lives in; a save closes it with the entry's id.
    void setRoute(ui::Route<QString> route) { route_ = route; }

    EntrySheetModel& model() { return *model_; }
    // Reads the observed data again and renders.
    void reload();
    // Runs the save button's action.
    void save();
    // What a save's outcome shows: the error, or the confirmation and the close.
    void conclude(const EntrySaveOutcome& outcome);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // The parts of the form, top to bottom; each adds its widgets to the
    // column it is handed.
    void buildAmount(QVBoxLayout* column);
    void buildOwnerAndWallet(QVBoxLayout* column);
    void buildTransfer(QVBoxLayout* column);
    void buildCategoryAndNote(QVBoxLayout* column);
    void buildDetails(QVBoxLayout* column);
    void buildAttachment(QVBoxLayout* detailsColumn);
    void buildDateButton(QVBoxLayout* detailsColumn);
    void buildDetailsAnimation();
    void buildSaveButton(QVBoxLayout* column);
    void render();
    void openPicker(EntryPicker picker, EntryPickerTile* tile);
    void create(EntrySheetEntityKind kind);
    void selectAttachment();
    void pickDate(bool due);
    void placeTransferSides();
    void animateDetails(bool open);
    EntryPickerTile* addTile(QBoxLayout* layout, EntryPicker picker);

    AppServices services_;
    AppProviders& providers_;
    EntrySheetDependencies dependencies_;
    std::unique_ptr<EntrySheetBackend> backend_;
    std::unique_ptr<EntrySheetModel> model_;
    ui::Route<QString> route_;
    // Runs while a pending save has not yet taken savingShownAfter.
    ui::UiTimer* savingShown_ = nullptr;
    bool focused_ = false;
    bool rendering_ = false;
    // Saved and closing: the values the save itself brings need no render.
    bool saved_ = false;
    // News came while the save was written: read it once the sheet stays.
    bool reloadAfterSave_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QLabel* title_ = nullptr;
    EntryPickerTile* type_ = nullptr;
    EntryPickerTile* debtAction_ = nullptr;
    QFrame* amountBox_ = nullptr;
    QLabel* currency_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLabel* amountError_ = nullptr;
    EntryPickerTile* owner_ = nullptr;
    QProgressBar* loanLoading_ = nullptr;
    EntryPickerTile* loan_ = nullptr;
    EntryPickerTile* wallet_ = nullptr;
    QWidget* transfer_ = nullptr;
    QBoxLayout* transferLayout_ = nullptr;
    QFrame* fromSide_ = nullptr;
    QFrame* toSide_ = nullptr;
    QLabel* transferArrow_ = nullptr;
    QLabel* fromHeading_ = nullptr;
    QLabel* toHeading_ = nullptr;
    EntryPickerTile* fromWallet_ = nullptr;
    EntryPickerTile* fromPerson_ = nullptr;
    EntryPickerTile* toWallet_ = nullptr;
    EntryPickerTile* toPerson_ = nullptr;
    EntryPickerTile* category_ = nullptr;
    QLineEdit* description_ = nullptr;
    QPushButton* moreDetails_ = nullptr;
    QWidget* details_ = nullptr;
    QVariantAnimation* detailsAnimation_ = nullptr;
    EntryPickerTile* operationType_ = nullptr;
    QPushButton* dueDate_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLineEdit* location_ = nullptr;
    QLineEdit* tags_ = nullptr;
    EntryPickerTile* savedTags_ = nullptr;
    QPushButton* attachment_ = nullptr;
    QLabel* attachmentTitle_ = nullptr;
    QLabel* attachmentName_ = nullptr;
    QToolButton* clearAttachment_ = nullptr;
    QPushButton* shareAttachment_ = nullptr;
    QPushButton* date_ = nullptr;
    QLabel* dateTitle_ = nullptr;
    QLabel* dateValue_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* saveMark_ = nullptr;
    QLabel* saveLabel_ = nullptr;
    ui::ProgressRing* saveRing_ = nullptr;
};

}  // namespace fenmor
