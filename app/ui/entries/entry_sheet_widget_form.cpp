// The entry sheet's form, built once, top to bottom: each part adds its
// widgets to the column it is handed and connects them to the model.
#include "ui/entries/entry_sheet_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "l10n/app_localizations.h"
#include "ui/design.h"
#include "ui/entries/entry_picker_tile.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/theme.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

namespace {

// Looked up on each call instead of being kept, so the widgets take their words from the language
// active when they are built.
const AppLocalizations& texts() { return AppLocalizations::active(); }

// The form never gives up height to the scroll view: opening the details
// makes it longer and the view scrolls, instead of squeezing every field
// down to its minimum.
class EntryForm final : public QWidget {
public:
    QSize minimumSizeHint() const override {
        const QSize minimum = QWidget::minimumSizeHint();
        // For example, with a layout minimum of 400 and a size hint of 900 the form reports 900 as
        // its minimum height. The width keeps the plain minimum, so the form can still narrow with
        // the window.
        return {minimum.width(), qMax(minimum.height(), sizeHint().height())};
    }
};

// A framed side of a transfer, headed FROM or TO.
QFrame* transferSide(QLabel** heading, QWidget* parent) {
    // The caller gets the frame as the result and the heading through the pointer, still without
    // text. Tiles are added later to the frame's own column, below the heading.
    auto* side = new QFrame(parent);
    const ui::KitTheme& theme = ui::KitTheme::current();
    side->setObjectName(QStringLiteral("entry-transfer-side"));
    // The selector names the object because QLabel is a QFrame too: a bare "QFrame" rule would
    // also draw the border and the background around the heading.
    side->setStyleSheet(QStringLiteral("QFrame#entry-transfer-side { background: %1; border: 1px solid %2; "
                                       "border-radius: 24px; }")
                            .arg(theme.surfaceContainerLow.name(), theme.outline.name()));
    // buildTransfer() casts this layout back to QVBoxLayout, so the kind of layout here and the
    // casts there have to change together.
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    *heading = new QLabel(side);
    QFont bold = (*heading)->font();
    bold.setBold(true);
    (*heading)->setFont(bold);
    (*heading)->setStyleSheet(QStringLiteral("color: %1;").arg(theme.primary.name()));
    column->addWidget(*heading);
    return side;
}

}  // namespace

// The tile starts as a child of the sheet, but adding it to a layout that is set on a widget moves
// it to that widget. A tile added to the details column is therefore hidden and shown with the
// details. The tap handler copies `picker` and `tile`, so openPicker() knows both the choice to
// offer and the tile it was asked from.
EntryPickerTile* EntrySheet::addTile(QBoxLayout* layout, EntryPicker picker) {
    auto* tile = new EntryPickerTile(this);
    layout->addWidget(tile);
    connect(tile, &EntryPickerTile::tapped, this, [this, picker, tile] { openPicker(picker, tile); });
    return tile;
}

// The order of the calls is the order on screen, as each part appends to the same column. The form
// and its column have to exist first, because the parts use `form_` as a parent.
void EntrySheet::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    form_ = new EntryForm;
    form_->setObjectName(QStringLiteral("entry-form"));
    form_->setMaximumWidth(960);
    // The form's events pass through the sheet's eventFilter() before the form handles them.
    form_->installEventFilter(this);
    // The sheet's card shows through; the form stands centred on it, at most 960 wide.
    scroll_ = scrollingBody(form_, QString(), ScrollBackground::none);
    // On a view 1200 wide the form stops at 960, and 120 is left free on either side.
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    outer->addWidget(scroll_);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(20, 0, 20, 24);
    column->setSpacing(12);

    title_ = new QLabel(form_);
    title_->setObjectName(QStringLiteral("entry-sheet-title"));
    QFont large = title_->font();
    large.setPixelSize(24);
    large.setBold(true);
    title_->setFont(large);
    column->addWidget(title_);

    type_ = addTile(column, EntryPicker::type);
    debtAction_ = addTile(column, EntryPicker::debtAction);
    buildAmount(column);
    buildOwnerAndWallet(column);
    buildTransfer(column);
    buildCategoryAndNote(column);
    buildDetails(column);
    buildSaveButton(column);
    // Spare height gathers below the save button instead of being shared out between the fields.
    column->addStretch(1);

    // The details can be hidden only once buildDetails() has created them. This sets the
    // visibility alone and leaves their maximum height untouched.
    details_->setVisible(false);
}

// The amount: its caption, the currency code beside the field, and the
// error under it.
void EntrySheet::buildAmount(QVBoxLayout* column) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    amountBox_ = new QFrame(form_);
    amountBox_->setObjectName(QStringLiteral("entry-amount-container"));
    auto* amountColumn = new QVBoxLayout(amountBox_);
    amountColumn->setContentsMargins(18, 10, 18, 10);
    amountColumn->setSpacing(2);
    auto* amountLabel = new QLabel(texts().amount(), amountBox_);
    amountLabel->setObjectName(QStringLiteral("entry-amount-label"));
    amountColumn->addWidget(amountLabel);
    // The row needs no parent here: addLayout() below hands it to the column, and its widgets
    // already belong to the box.
    auto* amountRow = new QHBoxLayout;
    currency_ = new QLabel(amountBox_);
    amount_ = new QLineEdit(amountBox_);
    amount_->setObjectName(QStringLiteral("entry-amount"));
    // Without its own frame, and with the transparent background set below, the field looks like
    // part of the box around it.
    amount_->setFrame(false);
    // This only suggests a keyboard to the input method. It does not check anything, so the model
    // still receives whatever text was typed or pasted.
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setAccessibleName(texts().amount());
    QFont amountFont = amount_->font();
    amountFont.setPixelSize(28);
    amountFont.setBold(true);
    // The hint guides the choice of a substitute font when the named family is not available; it
    // does not replace a family that is.
    amountFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    amount_->setFont(amountFont);
    amount_->setStyleSheet(QStringLiteral("background: transparent;"));
    // Digits run left to right even in Arabic; the amount still starts next
    // to the currency code on the reading side.
    amount_->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (texts().isArabic() ? Qt::AlignRight : Qt::AlignLeft));
    QFont currencyFont = currency_->font();
    currencyFont.setPixelSize(20);
    currency_->setFont(currencyFont);
    amountRow->addWidget(currency_);
    // The field takes the width that is left, while the currency code keeps the width of its text.
    amountRow->addWidget(amount_, 1);
    amountColumn->addLayout(amountRow);
    column->addWidget(amountBox_);
    // A child of the form and not of the amount box, so the error stands below the box and outside
    // its margins.
    amountError_ = new QLabel(form_);
    amountError_->setObjectName(QStringLiteral("entry-amount-error"));
    amountError_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.error.name()));
    column->addWidget(amountError_);
    // textEdited comes from the user's edits and not from setText(), so filling the field from
    // code does not run this handler.
    connect(amount_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Read before the model takes the new text, because that call may change the errors. An
        // edit made while an error was showing renders the sheet again; an edit without one skips
        // that work.
        const bool hadError = model_->fieldErrors().contains(EntrySheetModel::amountField);
        model_->setAmountText(text);
        if (hadError) render();
    });
}

// The person, the loan of a repayment (a thin bar while it loads) and the wallet.
void EntrySheet::buildOwnerAndWallet(QVBoxLayout* column) {
    owner_ = addTile(column, EntryPicker::owner);
    // The tile has two signals: `tapped`, connected in addTile(), opens the picker, and this one
    // starts the creation of a new person.
    connect(owner_, &EntryPickerTile::actionTriggered, this, [this] { create(EntrySheetEntityKind::person); });
    loanLoading_ = new QProgressBar(form_);
    loanLoading_->setObjectName(QStringLiteral("entry-loan-loading"));
    // An empty range, 0 to 0, puts a QProgressBar in its busy state: it moves without showing a
    // share done, which suits a wait of unknown length.
    loanLoading_->setRange(0, 0);
    loanLoading_->setTextVisible(false);
    loanLoading_->setFixedHeight(4);
    column->addWidget(loanLoading_);
    loan_ = addTile(column, EntryPicker::loan);
    wallet_ = addTile(column, EntryPicker::wallet);
    connect(wallet_, &EntryPickerTile::actionTriggered, this, [this] { create(EntrySheetEntityKind::wallet); });
}

// The two sides of a transfer.
void EntrySheet::buildTransfer(QVBoxLayout* column) {
    transfer_ = new QWidget(form_);
    transfer_->setObjectName(QStringLiteral("entry-transfer"));
    // A plain QBoxLayout, because its direction can be changed later with setDirection(); the two
    // sides can then stand beside each other without being built again.
    transferLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, transfer_);
    transferLayout_->setContentsMargins(0, 0, 0, 0);
    transferLayout_->setSpacing(8);
    fromSide_ = transferSide(&fromHeading_, transfer_);
    toSide_ = transferSide(&toHeading_, transfer_);
    // The casts hold because transferSide() gives each frame a QVBoxLayout. They are unchecked, so
    // another layout there would still compile and fail only when used.
    auto* fromColumn = static_cast<QVBoxLayout*>(fromSide_->layout());
    auto* toColumn = static_cast<QVBoxLayout*>(toSide_->layout());
    // Each side gets a wallet tile and a person tile, one below the other, under that side's
    // heading.
    fromWallet_ = addTile(fromColumn, EntryPicker::fromWallet);
    connect(fromWallet_, &EntryPickerTile::actionTriggered, this, [this] { create(EntrySheetEntityKind::wallet); });
    fromPerson_ = addTile(fromColumn, EntryPicker::fromPerson);
    toWallet_ = addTile(toColumn, EntryPicker::toWallet);
    toPerson_ = addTile(toColumn, EntryPicker::toPerson);
    transferArrow_ = new QLabel(transfer_);
    transferArrow_->setObjectName(QStringLiteral("entry-transfer-arrow"));
    transferArrow_->setAlignment(Qt::AlignCenter);
    // Gives a screen reader words for the arrow, made of the two headings' texts joined by a
    // space.
    transferArrow_->setAccessibleName(texts().entryTransferFrom() + QLatin1Char(' ') + texts().entryTransferTo());
    // Both sides have stretch 1 and the arrow 0, so spare room is divided evenly between the sides
    // and the arrow keeps its own size.
    transferLayout_->addWidget(fromSide_, 1);
    transferLayout_->addWidget(transferArrow_, 0, Qt::AlignCenter);
    transferLayout_->addWidget(toSide_, 1);
    column->addWidget(transfer_);
}

// The category, the quick note and the button that opens the details.
void EntrySheet::buildCategoryAndNote(QVBoxLayout* column) {
    category_ = addTile(column, EntryPicker::category);
    connect(category_, &EntryPickerTile::actionTriggered, this, [this] { create(EntrySheetEntityKind::category); });

    description_ = new QLineEdit(form_);
    description_->setObjectName(QStringLiteral("entry-quick-note"));
    description_->setPlaceholderText(texts().entryQuickNote());
    description_->setAccessibleName(texts().entryQuickNote());
    // The icon is an action without a handler, so it only marks the field. The leading position
    // follows the reading direction.
    description_->addAction(ui::icon(QStringLiteral("notes")), QLineEdit::LeadingPosition);
    column->addWidget(description_);
    connect(description_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setDescription(t); });

    moreDetails_ = new QPushButton(texts().entryMoreDetails(), form_);
    moreDetails_->setObjectName(QStringLiteral("entry-more-details"));
    moreDetails_->setFlat(true);
    // The alignment keeps the button at its own width at the reading start; without it the button
    // would fill the column.
    column->addWidget(moreDetails_, 0, Qt::AlignLeading);
    connect(moreDetails_, &QPushButton::clicked, this, [this] {
        // The model changes first, so the animation and the render that follow both work from the
        // new state.
        model_->toggleDetails();
        animateDetails(model_->detailsOpen());
        render();
    });
}

// The details section, closed until "More details" opens it.
void EntrySheet::buildDetails(QVBoxLayout* column) {
    details_ = new QWidget(form_);
    details_->setObjectName(QStringLiteral("entry-details"));
    // Tiles and fields added to this column live inside `details_`, so a single visibility and a
    // single maximum height govern the whole section.
    auto* detailsColumn = new QVBoxLayout(details_);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(12);
    operationType_ = addTile(detailsColumn, EntryPicker::operationType);
    dueDate_ = new QPushButton(details_);
    dueDate_->setObjectName(QStringLiteral("entry-due-date"));
    dueDate_->setIcon(ui::icon(QStringLiteral("event")));
    dueDate_->setProperty("fenmorButton", QStringLiteral("outlined"));
    detailsColumn->addWidget(dueDate_, 0, Qt::AlignLeading);
    // `true` asks for the due date; the button made in buildDateButton() calls the same method
    // with `false` for the entry's day.
    connect(dueDate_, &QPushButton::clicked, this, [this] { pickDate(true); });
    pressOnEnter(dueDate_);
    notes_ = new QPlainTextEdit(details_);
    notes_->setObjectName(QStringLiteral("entry-notes"));
    notes_->setPlaceholderText(texts().entryNotes());
    notes_->setAccessibleName(texts().entryNotes());
    // Two lines of text inside the field's frame; longer notes scroll with
    // the cursor, without a scroll bar squeezed into two lines.
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a line spacing of 20 and a document margin of 4, the text needs 2 * 20 + 2 * 4 = 48;
    // the field's border and padding are then added for top and bottom. The height is worked out
    // once, from the font the field has now.
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 2 + int(2 * notes_->document()->documentMargin()) +
                           2 * (ui::kFieldBorder + ui::kFieldPaddingVertical));
    detailsColumn->addWidget(notes_);
    // QPlainTextEdit has no signal for user edits alone, and textChanged also fires when code sets
    // the text. The `rendering_` flag keeps text written by a render from going back into the
    // model.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (!rendering_) model_->setNotes(notes_->toPlainText());
    });
    location_ = new QLineEdit(details_);
    location_->setObjectName(QStringLiteral("entry-location"));
    location_->setPlaceholderText(texts().entryLocation());
    location_->setAccessibleName(texts().entryLocation());
    detailsColumn->addWidget(location_);
    connect(location_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setLocation(t); });
    tags_ = new QLineEdit(details_);
    tags_->setObjectName(QStringLiteral("entry-tags"));
    tags_->setPlaceholderText(texts().entryTags());
    tags_->setAccessibleName(texts().entryTags());
    detailsColumn->addWidget(tags_);
    connect(tags_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setTags(t); });
    savedTags_ = addTile(detailsColumn, EntryPicker::savedTags);

    // The attachment and the date go into the details column, not the form's, so they open and
    // close with the section.
    buildAttachment(detailsColumn);
    buildDateButton(detailsColumn);
    column->addWidget(details_);
    buildDetailsAnimation();
}

// The attachment: the file's name under its title, the clear button beside
// it and the share button below.
void EntrySheet::buildAttachment(QVBoxLayout* detailsColumn) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    auto* attachmentRow = new QHBoxLayout;
    attachment_ = new QPushButton(details_);
    attachment_->setObjectName(QStringLiteral("entry-attachment"));
    attachment_->setFlat(true);
    // A QPushButton works out its size from its own text and icon, not from a layout placed inside
    // it. The explicit minimum keeps room for the two lines of text.
    attachment_->setMinimumHeight(52);
    auto* attachmentInside = new QHBoxLayout(attachment_);
    attachmentInside->setContentsMargins(8, 4, 8, 4);
    auto* clip = new QLabel(attachment_);
    clip->setPixmap(ui::IconFont::pixmap(QStringLiteral("attach_file"), 22, theme.onSurfaceVariant));
    auto* attachmentTexts = new QVBoxLayout;
    attachmentTitle_ = new QLabel(attachment_);
    attachmentName_ = new QLabel(attachment_);
    attachmentName_->setObjectName(QStringLiteral("entry-attachment-name"));
    // A file name or a date in Arabic stays under its title at the reading start.
    for (QLabel* text : {attachmentTitle_, attachmentName_}) ui::alignToReadingStart(text);
    attachmentTexts->addWidget(attachmentTitle_);
    attachmentTexts->addWidget(attachmentName_);
    attachmentInside->addWidget(clip);
    attachmentInside->addLayout(attachmentTexts, 1);
    // Presses and hovering over the icon or the texts reach the button below them, so its whole
    // area acts as one control.
    for (QLabel* part : {clip, attachmentTitle_, attachmentName_}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    attachmentRow->addWidget(attachment_, 1);
    clearAttachment_ = new QToolButton(details_);
    clearAttachment_->setObjectName(QStringLiteral("entry-attachment-clear"));
    clearAttachment_->setIcon(ui::icon(QStringLiteral("close")));
    clearAttachment_->setToolTip(texts().entryClearAttachment());
    clearAttachment_->setAccessibleName(texts().entryClearAttachment());
    clearAttachment_->setAutoRaise(true);
    attachmentRow->addWidget(clearAttachment_);
    detailsColumn->addLayout(attachmentRow);
    shareAttachment_ = new QPushButton(texts().entryShareAttachment(), details_);
    shareAttachment_->setObjectName(QStringLiteral("entry-attachment-share"));
    shareAttachment_->setFlat(true);
    shareAttachment_->setProperty("fenmorButton", QStringLiteral("text"));
    detailsColumn->addWidget(shareAttachment_, 0, Qt::AlignLeading);
    connect(attachment_, &QPushButton::clicked, this, &EntrySheet::selectAttachment);
    connect(clearAttachment_, &QToolButton::clicked, this, [this] {
        // Clearing changes only the model; the render brings the name and the buttons in line with
        // it.
        model_->clearAttachment();
        render();
    });
    connect(shareAttachment_, &QPushButton::clicked, this, [this] {
        // The path is optional, so a click while there is no attachment does nothing.
        if (model_->attachmentPath()) dependencies_.shareAttachment(this, *model_->attachmentPath());
    });
}

// The entry's day, under its title beside a calendar mark.
void EntrySheet::buildDateButton(QVBoxLayout* detailsColumn) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    date_ = new QPushButton(details_);
    date_->setObjectName(QStringLiteral("entry-date"));
    date_->setFlat(true);
    date_->setMinimumHeight(52);
    // The focus ring of the sheet's choice tiles; kept transparent without
    // the focus, so nothing moves when it comes.
    date_->setStyleSheet(
        QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 16px; "
                       "background: transparent; } QPushButton[fenmorFocusMark=\"true\"]:focus { border-color: %1; }")
            .arg(theme.primary.name()));
    // Built like the attachment button: the layout sits inside an otherwise empty button, and the
    // labels let the mouse through to it.
    auto* dateInside = new QHBoxLayout(date_);
    dateInside->setContentsMargins(8, 4, 8, 4);
    auto* calendar = new QLabel(date_);
    calendar->setPixmap(ui::IconFont::pixmap(QStringLiteral("calendar_today"), 22, theme.onSurfaceVariant));
    auto* dateTexts = new QVBoxLayout;
    dateTitle_ = new QLabel(date_);
    dateValue_ = new QLabel(date_);
    dateValue_->setObjectName(QStringLiteral("entry-date-value"));
    for (QLabel* text : {dateTitle_, dateValue_}) ui::alignToReadingStart(text);
    dateTexts->addWidget(dateTitle_);
    dateTexts->addWidget(dateValue_);
    dateInside->addWidget(calendar);
    dateInside->addLayout(dateTexts, 1);
    for (QLabel* part : {calendar, dateTitle_, dateValue_}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    detailsColumn->addWidget(date_);
    // The same picker method as the due date, here for the day of the entry itself.
    connect(date_, &QPushButton::clicked, this, [this] { pickDate(false); });
    pressOnEnter(date_);
}

// The animation that opens and closes the details: it runs their maximum
// height, and at the end lifts the limit or hides them.
void EntrySheet::buildDetailsAnimation() {
    // One animation object serves both directions, so the end handler has to ask the model which
    // way the run went.
    detailsAnimation_ = new QVariantAnimation(this);
    detailsAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(detailsAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { details_->setMaximumHeight(value.toInt()); });
    connect(detailsAnimation_, &QVariantAnimation::finished, this, [this] {
        if (model_->detailsOpen()) {
            // QWIDGETSIZE_MAX is Qt's value for no limit. If the last animated height stayed in
            // force, content that grew afterwards would be cut off.
            details_->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            // A section squeezed to height 0 would still take its share of the column's spacing; a
            // hidden one takes none.
            details_->setVisible(false);
        }
        // The overlay around the sheet is laid out again once the height is final, not on each
        // step. The host can be null, hence the check.
        if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->relayout();
    });
}

// The save button.
void EntrySheet::buildSaveButton(QVBoxLayout* column) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    save_ = new QPushButton(form_);
    save_->setObjectName(QStringLiteral("save-entry"));
    save_->setMinimumHeight(48);
    // The radius of 24 is half the minimum height of 48, which rounds the ends into half circles.
    // The second rule gives the disabled button the outline colour.
    save_->setStyleSheet(QStringLiteral("QPushButton#save-entry { background: %1; border: none; border-radius: 24px; }"
                                        "QPushButton#save-entry:disabled { background: %2; }")
                             .arg(theme.primary.name(), theme.outline.name()));
    // The mark and the label are laid out inside the button, so they stay
    // together in the middle in both reading directions; while a save runs a
    // busy ring takes the check mark's place.
    auto* saveInside = new QHBoxLayout(save_);
    saveInside->setContentsMargins(16, 0, 16, 0);
    saveInside->setSpacing(8);
    // This stretch and the equal one after the parts keep the mark and the label in the middle.
    saveInside->addStretch(1);
    saveMark_ = new QLabel(save_);
    saveMark_->setPixmap(ui::IconFont::pixmap(QStringLiteral("check"), 18, theme.onPrimary));
    // Created with the same 18 as the check mark, and hidden at first. Hidden widgets take no room
    // in the layout, so whichever of the two is visible stands beside the label.
    saveRing_ = new ui::ProgressRing(18, 2.0, save_);
    saveRing_->setColor(theme.onPrimary);
    saveRing_->setVisible(false);
    saveLabel_ = new QLabel(save_);
    saveLabel_->setObjectName(QStringLiteral("save-entry-label"));
    QFont saveFont = saveLabel_->font();
    saveFont.setBold(true);
    saveLabel_->setFont(saveFont);
    saveLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onPrimary.name()));
    // The casts give the list one element type; from three different pointer types the compiler
    // could not deduce one.
    for (QWidget* part :
         {static_cast<QWidget*>(saveMark_), static_cast<QWidget*>(saveRing_), static_cast<QWidget*>(saveLabel_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        saveInside->addWidget(part, 0, Qt::AlignVCenter);
    }
    saveInside->addStretch(1);
    column->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, &EntrySheet::save);
}

}  // namespace fenmor
