#include "ui/entries/entry_sheet_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "core/money.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "services/attachment_service.h"
#include "ui/app_services.h"
#include "ui/design.h"
#include "ui/entries/entry_picker_tile.h"
#include "ui/file_dialogs/qt_file_picker.h"
#include "ui/kit/date_picker_sheet.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"
#include "ui/theme.h"
#include "ui/widgets/attachment_actions.h"
#include "ui/widgets/entity_editor_dialog.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/top_feedback.h"

namespace fenmor {

namespace {

const AppLocalizations& texts() { return AppLocalizations::active(); }

std::optional<QString> settingOf(AppProviders& providers, const QString& key) {
    const auto* value = providers.setting(key).value().latest();
    return value ? *value : std::nullopt;
}

template <class T>
T latestOr(const AsyncValue<T>& value) {
    const T* latest = value.latest();
    return latest ? *latest : T();
}

}  // namespace

EntrySheetDependencies withApplicationDefaults(EntrySheetDependencies dependencies, const AppServices& services) {
    if (!dependencies.clock) dependencies.clock = &SystemClock::instance();
    if (!dependencies.editEntity) {
        dependencies.editEntity = [](QWidget* context, EntrySheetEntityKind kind, const QList<Category>& categories,
                                     std::function<void(std::optional<EntrySheetNewEntity>)> done) {
            EntityEditorOptions options;
            switch (kind) {
                case EntrySheetEntityKind::person:
                    options.kind = EntityEditorKind::owner;
                    options.color = QStringLiteral("0xFFB07744");
                    options.icon = QStringLiteral("person");
                    options.allowPurpose = false;
                    break;
                case EntrySheetEntityKind::wallet:
                    options.kind = EntityEditorKind::wallet;
                    options.color = QStringLiteral("0xFF177E71");
                    options.icon = QStringLiteral("wallet");
                    options.walletType = QStringLiteral("cash");
                    break;
                case EntrySheetEntityKind::category:
                    options.kind = EntityEditorKind::category;
                    options.color = QStringLiteral("0xFF597888");
                    options.icon = QStringLiteral("category");
                    options.categories = categories;
                    break;
            }
            showEntityEditorDialog(context, options, [done](std::optional<EntityEditorResult> result) {
                if (!result) {
                    done(std::nullopt);
                    return;
                }
                done(EntrySheetNewEntity{.name = result->name,
                                         .notes = result->notes,
                                         .color = result->color,
                                         .icon = result->icon,
                                         .walletType = result->walletType,
                                         .active = result->active,
                                         .parentId = result->parentId});
            });
        };
    }
    if (!dependencies.pickAttachment) {
        FinanceRepository* repository = services.repository;
        dependencies.pickAttachment = [repository](QWidget*) -> QFuture<std::optional<QString>> {
            if (!repository) return QtFuture::makeReadyFuture(std::optional<QString>());
            auto picker = std::make_shared<QtFilePicker>(repository->documentsDir());
            const QString folder = AttachmentService::attachmentsFolder(repository->documentsDir());
            return AttachmentService::pickAndStore(
                [picker] {
                    return picker->pickFile().then([picker](std::optional<PlatformFile> file) {
                        if (!file) return std::optional<PickedAttachment>();
                        return std::optional<PickedAttachment>(PickedAttachment{file->name, file->path()});
                    });
                },
                folder);
        };
    }
    if (!dependencies.shareAttachment) {
        FinanceRepository* repository = services.repository;
        dependencies.shareAttachment = [repository](QWidget*, const QString& path) {
            if (!repository) return;
            // A path stored in the ledger may come from a restore or a paired
            // device: only a regular file inside the attachments folder is
            // shared, and sharing shows its folder rather than opening it.
            const std::optional<QString> canonical =
                fileInsideFolder(path, AttachmentService::attachmentsFolder(repository->documentsDir()));
            if (!canonical) return;
            QApplication::clipboard()->setText(*canonical);
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(*canonical).absolutePath()));
        };
    }
    return dependencies;
}

namespace {

// The form never gives up height to the scroll view: opening the details
// makes it longer and the view scrolls, instead of squeezing every field
// down to its minimum.
class EntryForm final : public QWidget {
public:
    QSize minimumSizeHint() const override {
        const QSize minimum = QWidget::minimumSizeHint();
        return {minimum.width(), qMax(minimum.height(), sizeHint().height())};
    }
};

// The amount block's fill: a step above the sheet's own surface, which the
// kit's theme does not name.
QColor amountFill() {
    const QColor surface = ui::KitTheme::current().surfaceContainerLow;
    return surface.lightness() > 128 ? surface.darker(106) : surface.lighter(125);
}

// A framed side of a transfer, headed FROM or TO.
QFrame* transferSide(QLabel** heading, QWidget* parent) {
    auto* side = new QFrame(parent);
    const ui::KitTheme& theme = ui::KitTheme::current();
    side->setObjectName(QStringLiteral("entry-transfer-side"));
    side->setStyleSheet(QStringLiteral("QFrame#entry-transfer-side { background: %1; border: 1px solid %2; "
                                       "border-radius: 24px; }")
                            .arg(theme.surfaceContainerLow.name(), theme.outline.name()));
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

// ---- the sheet ------------------------------------------------------------

EntrySheet::EntrySheet(const AppServices& services, AppProviders& providers, EntrySheetArguments arguments,
                       EntrySheetDependencies dependencies, QWidget* parent)
    : QWidget(parent),
      services_(services),
      providers_(providers),
      dependencies_(withApplicationDefaults(std::move(dependencies), services)),
      backend_(EntrySheetBackend::over(*services.repository)) {
    model_ = std::make_unique<EntrySheetModel>(std::move(arguments), *backend_, *dependencies_.clock);
    setObjectName(QStringLiteral("entry-sheet-content"));
    build();

    auto follow = [this](ProviderBase& provider) {
        connect(&provider, &ProviderBase::valueChanged, this, &EntrySheet::reload);
    };
    follow(providers_.wallets());
    follow(providers_.owners());
    follow(providers_.categories());
    follow(providers_.recentUse());
    for (const QString& key :
         {settings_keys::favoriteOwnerIds, settings_keys::favoriteCategoryIds, settings_keys::savedTags,
          settings_keys::defaultWallet, settings_keys::defaultExpenseCategory, settings_keys::currency}) {
        follow(providers_.setting(key));
    }
    reload();
}

EntrySheet::~EntrySheet() = default;

EntryPickerTile* EntrySheet::addTile(QBoxLayout* layout, EntryPicker picker) {
    auto* tile = new EntryPickerTile(this);
    layout->addWidget(tile);
    connect(tile, &EntryPickerTile::tapped, this, [this, picker, tile] { openPicker(picker, tile); });
    return tile;
}

void EntrySheet::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    form_ = new EntryForm;
    form_->setObjectName(QStringLiteral("entry-form"));
    form_->setMaximumWidth(960);
    form_->installEventFilter(this);
    // The sheet's card shows through; the form stands centred on it, at most 960 wide.
    scroll_ = scrollingBody(form_, QString(), ScrollBackground::none);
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
    column->addStretch(1);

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
    auto* amountRow = new QHBoxLayout;
    currency_ = new QLabel(amountBox_);
    amount_ = new QLineEdit(amountBox_);
    amount_->setObjectName(QStringLiteral("entry-amount"));
    amount_->setFrame(false);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setAccessibleName(texts().amount());
    QFont amountFont = amount_->font();
    amountFont.setPixelSize(28);
    amountFont.setBold(true);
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
    amountRow->addWidget(amount_, 1);
    amountColumn->addLayout(amountRow);
    column->addWidget(amountBox_);
    amountError_ = new QLabel(form_);
    amountError_->setObjectName(QStringLiteral("entry-amount-error"));
    amountError_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.error.name()));
    column->addWidget(amountError_);
    connect(amount_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const bool hadError = model_->fieldErrors().contains(EntrySheetModel::amountField);
        model_->setAmountText(text);
        if (hadError) render();
    });
}

// The person, the loan of a repayment (a thin bar while it loads) and the wallet.
void EntrySheet::buildOwnerAndWallet(QVBoxLayout* column) {
    owner_ = addTile(column, EntryPicker::owner);
    connect(owner_, &EntryPickerTile::actionTriggered, this, [this] { create(EntrySheetEntityKind::person); });
    loanLoading_ = new QProgressBar(form_);
    loanLoading_->setObjectName(QStringLiteral("entry-loan-loading"));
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
    transferLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, transfer_);
    transferLayout_->setContentsMargins(0, 0, 0, 0);
    transferLayout_->setSpacing(8);
    fromSide_ = transferSide(&fromHeading_, transfer_);
    toSide_ = transferSide(&toHeading_, transfer_);
    auto* fromColumn = static_cast<QVBoxLayout*>(fromSide_->layout());
    auto* toColumn = static_cast<QVBoxLayout*>(toSide_->layout());
    fromWallet_ = addTile(fromColumn, EntryPicker::fromWallet);
    connect(fromWallet_, &EntryPickerTile::actionTriggered, this, [this] { create(EntrySheetEntityKind::wallet); });
    fromPerson_ = addTile(fromColumn, EntryPicker::fromPerson);
    toWallet_ = addTile(toColumn, EntryPicker::toWallet);
    toPerson_ = addTile(toColumn, EntryPicker::toPerson);
    transferArrow_ = new QLabel(transfer_);
    transferArrow_->setObjectName(QStringLiteral("entry-transfer-arrow"));
    transferArrow_->setAlignment(Qt::AlignCenter);
    transferArrow_->setAccessibleName(texts().entryTransferFrom() + QLatin1Char(' ') + texts().entryTransferTo());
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
    description_->addAction(ui::icon(QStringLiteral("notes")), QLineEdit::LeadingPosition);
    column->addWidget(description_);
    connect(description_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setDescription(t); });

    moreDetails_ = new QPushButton(texts().entryMoreDetails(), form_);
    moreDetails_->setObjectName(QStringLiteral("entry-more-details"));
    moreDetails_->setFlat(true);
    column->addWidget(moreDetails_, 0, Qt::AlignLeading);
    connect(moreDetails_, &QPushButton::clicked, this, [this] {
        model_->toggleDetails();
        animateDetails(model_->detailsOpen());
        render();
    });
}

// The details section, closed until "More details" opens it.
void EntrySheet::buildDetails(QVBoxLayout* column) {
    details_ = new QWidget(form_);
    details_->setObjectName(QStringLiteral("entry-details"));
    auto* detailsColumn = new QVBoxLayout(details_);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(12);
    operationType_ = addTile(detailsColumn, EntryPicker::operationType);
    dueDate_ = new QPushButton(details_);
    dueDate_->setObjectName(QStringLiteral("entry-due-date"));
    dueDate_->setIcon(ui::icon(QStringLiteral("event")));
    dueDate_->setProperty("fenmorButton", QStringLiteral("outlined"));
    detailsColumn->addWidget(dueDate_, 0, Qt::AlignLeading);
    connect(dueDate_, &QPushButton::clicked, this, [this] { pickDate(true); });
    pressOnEnter(dueDate_);
    notes_ = new QPlainTextEdit(details_);
    notes_->setObjectName(QStringLiteral("entry-notes"));
    notes_->setPlaceholderText(texts().entryNotes());
    notes_->setAccessibleName(texts().entryNotes());
    // Two lines of text inside the field's frame; longer notes scroll with
    // the cursor, without a scroll bar squeezed into two lines.
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 2 + int(2 * notes_->document()->documentMargin()) +
                           2 * (ui::kFieldBorder + ui::kFieldPaddingVertical));
    detailsColumn->addWidget(notes_);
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
        model_->clearAttachment();
        render();
    });
    connect(shareAttachment_, &QPushButton::clicked, this, [this] {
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
    connect(date_, &QPushButton::clicked, this, [this] { pickDate(false); });
    pressOnEnter(date_);
}

// The animation that opens and closes the details: it runs their maximum
// height, and at the end lifts the limit or hides them.
void EntrySheet::buildDetailsAnimation() {
    detailsAnimation_ = new QVariantAnimation(this);
    detailsAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(detailsAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { details_->setMaximumHeight(value.toInt()); });
    connect(detailsAnimation_, &QVariantAnimation::finished, this, [this] {
        if (model_->detailsOpen()) {
            details_->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            details_->setVisible(false);
        }
        if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->relayout();
    });
}

// The save button.
void EntrySheet::buildSaveButton(QVBoxLayout* column) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    save_ = new QPushButton(form_);
    save_->setObjectName(QStringLiteral("save-entry"));
    save_->setMinimumHeight(48);
    save_->setStyleSheet(QStringLiteral("QPushButton#save-entry { background: %1; border: none; border-radius: 24px; }"
                                        "QPushButton#save-entry:disabled { background: %2; }")
                             .arg(theme.primary.name(), theme.outline.name()));
    // The mark and the label are laid out inside the button, so they stay
    // together in the middle in both reading directions; while a save runs a
    // busy ring takes the check mark's place.
    auto* saveInside = new QHBoxLayout(save_);
    saveInside->setContentsMargins(16, 0, 16, 0);
    saveInside->setSpacing(8);
    saveInside->addStretch(1);
    saveMark_ = new QLabel(save_);
    saveMark_->setPixmap(ui::IconFont::pixmap(QStringLiteral("check"), 18, theme.onPrimary));
    saveRing_ = new ui::ProgressRing(18, 2.0, save_);
    saveRing_->setColor(theme.onPrimary);
    saveRing_->setVisible(false);
    saveLabel_ = new QLabel(save_);
    saveLabel_->setObjectName(QStringLiteral("save-entry-label"));
    QFont saveFont = saveLabel_->font();
    saveFont.setBold(true);
    saveLabel_->setFont(saveFont);
    saveLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onPrimary.name()));
    for (QWidget* part :
         {static_cast<QWidget*>(saveMark_), static_cast<QWidget*>(saveRing_), static_cast<QWidget*>(saveLabel_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        saveInside->addWidget(part, 0, Qt::AlignVCenter);
    }
    saveInside->addStretch(1);
    column->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, &EntrySheet::save);
}

QSize EntrySheet::sizeHint() const {
    // As high as the form needs; the sheet limits it to 92% of the window.
    const QSize form = form_->sizeHint();
    return {qMin(960, qMax(form.width(), 360)), form.height() + 2};
}

void EntrySheet::reload() {
    if (saved_) return;
    EntrySheetData data;
    for (const WalletBalance& balance : latestOr(providers_.wallets().value())) data.wallets.append(balance.wallet);
    for (const OwnerBalance& balance : latestOr(providers_.owners().value())) data.owners.append(balance.owner);
    data.categories = latestOr(providers_.categories().value());
    data.recentEntries = latestOr(providers_.recentUse().value());
    data.favoriteOwnerIds = settingOf(providers_, settings_keys::favoriteOwnerIds);
    data.favoriteCategoryIds = settingOf(providers_, settings_keys::favoriteCategoryIds);
    data.savedTags = settingOf(providers_, settings_keys::savedTags);
    data.defaultWallet = settingOf(providers_, settings_keys::defaultWallet);
    data.defaultExpenseCategory = settingOf(providers_, settings_keys::defaultExpenseCategory);
    data.currency = settingOf(providers_, settings_keys::currency);
    model_->setData(std::move(data));
    render();
}

void EntrySheet::render() {
    rendering_ = true;
    const AppLocalizations& t = texts();
    const EntrySheetView view = model_->view(t);
    const ui::KitTheme& theme = ui::KitTheme::current();

    title_->setText(view.title);
    type_->apply(view.type);
    debtAction_->apply(view.debtAction);

    currency_->setText(view.currency + QStringLiteral("  "));
    amount_->setPlaceholderText(Money::decimal(0));
    if (amount_->text() != model_->amountText()) amount_->setText(model_->amountText());
    amountBox_->setStyleSheet(
        QStringLiteral("QFrame#entry-amount-container { background: %1; border: 2px solid %2; "
                       "border-radius: 24px; }")
            .arg(amountFill().name(), view.amountError ? theme.error.name() : QStringLiteral("transparent")));
    amountError_->setText(view.amountError.value_or(QString()));
    amountError_->setVisible(view.amountError.has_value());

    owner_->apply(view.owner);
    loanLoading_->setVisible(view.loanShown && !view.loan);
    loan_->apply(view.loan);
    wallet_->apply(view.wallet);
    transfer_->setVisible(view.transfer.has_value());
    if (view.transfer) {
        fromHeading_->setText(t.entryTransferFrom());
        toHeading_->setText(t.entryTransferTo());
        fromWallet_->apply(view.transfer->fromWallet);
        fromPerson_->apply(view.transfer->fromPerson);
        toWallet_->apply(view.transfer->toWallet);
        toPerson_->apply(view.transfer->toPerson);
    } else {
        for (EntryPickerTile* tile : {fromWallet_, fromPerson_, toWallet_, toPerson_}) tile->apply(std::nullopt);
    }
    category_->apply(view.category);

    if (description_->text() != model_->description()) description_->setText(model_->description());
    moreDetails_->setIcon(ui::icon(view.detailsOpen ? QStringLiteral("expand_less") : QStringLiteral("expand_more")));
    if (!detailsAnimation_ || detailsAnimation_->state() != QAbstractAnimation::Running) {
        details_->setVisible(view.detailsOpen);
    }
    operationType_->apply(view.operationType);
    dueDate_->setVisible(view.dueDateText.has_value());
    dueDate_->setText(view.dueDateText.value_or(QString()));
    if (notes_->toPlainText() != model_->notes()) notes_->setPlainText(model_->notes());
    if (location_->text() != model_->location()) location_->setText(model_->location());
    if (tags_->text() != model_->tags()) tags_->setText(model_->tags());
    savedTags_->apply(view.savedTags);
    attachmentTitle_->setText(view.attachmentTitle);
    attachmentName_->setText(view.attachmentSubtitle);
    clearAttachment_->setVisible(view.attachmentSet);
    shareAttachment_->setVisible(view.attachmentSet);
    dateTitle_->setText(t.entryDate());
    dateValue_->setText(view.dateText);

    saveLabel_->setText(view.saveLabel);
    save_->setAccessibleName(view.saveLabel);
    save_->setEnabled(!view.saving);
    saveRing_->setVisible(view.saving);
    saveMark_->setVisible(!view.saving);
    rendering_ = false;

    placeTransferSides();
    updateGeometry();
    if (ui::OverlayHost* host = ui::OverlayHost::of(this)) host->relayout();
}

void EntrySheet::placeTransferSides() {
    // Side by side from 700 pixels of room, stacked below that.
    const int available = form_->width() - 40;
    const bool wide = available >= 700;
    transferLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const QString arrow = wide ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_downward");
    const bool mirrored = wide && layoutDirection() == Qt::RightToLeft;
    transferArrow_->setPixmap(ui::IconFont::icon(arrow, ui::KitTheme::current().primary, mirrored).pixmap(24, 24));
}

bool EntrySheet::eventFilter(QObject* watched, QEvent* event) {
    // The room for the transfer sides is the form's width, known once the
    // scroll area has laid it out.
    if (watched == form_ && event->type() == QEvent::Resize) placeTransferSides();
    return QWidget::eventFilter(watched, event);
}

void EntrySheet::keyPressEvent(QKeyEvent* event) {
    // Enter reaches the sheet from what does not take it itself: a line
    // field passes it on, while the notes start a new line and the pickers
    // open. A focused button answers it as a click, as in a dialog; anywhere
    // else it saves as "Save" does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    QWidget* focus = QApplication::focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focus); button && button != save_ && isAncestorOf(button)) {
        if (button->isEnabled()) button->click();
        return;
    }
    if (save_->isEnabled() && save_->isVisible()) save_->click();
}

void EntrySheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focused_) return;
    focused_ = true;
    placeTransferSides();
    if (model_->mode() == EntrySheetMode::create) {
        const QPointer<QLineEdit> field(amount_);
        QTimer::singleShot(0, this, [field] {
            if (field) field->setFocus(Qt::OtherFocusReason);
        });
    }
}

void EntrySheet::animateDetails(bool open) {
    const int duration = ui::ReducedMotion::duration(220);
    if (duration <= 0) {
        details_->setMaximumHeight(QWIDGETSIZE_MAX);
        details_->setVisible(open);
        return;
    }
    const int full = details_->sizeHint().height();
    details_->setVisible(true);
    detailsAnimation_->stop();
    detailsAnimation_->setDuration(duration);
    detailsAnimation_->setStartValue(open ? 0 : details_->height());
    detailsAnimation_->setEndValue(open ? full : 0);
    detailsAnimation_->start();
}

// ---- pickers and buttons --------------------------------------------------

void EntrySheet::openPicker(EntryPicker picker, EntryPickerTile* tile) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host || !tile->view()) return;
    const EntryPickerView& view = *tile->view();
    ui::SearchPickerOptions options;
    options.label = view.label;
    options.items = view.items;
    options.selected = view.selected;
    options.iconName = QStringLiteral("search");
    options.objectName = QStringLiteral("entry-picker-list");
    ui::showSearchPicker(host->navigator(), options,
                         ui::StillShown(this).bind([this, picker](std::optional<QString> chosen) {
                             if (!chosen) return;  // dismissed: nothing changes
                             model_->choose(picker, *chosen);
                             render();
                         }));
}

void EntrySheet::create(EntrySheetEntityKind kind) {
    const QList<Category> categories = model_->data().categories;
    const ui::StillShown shown(this);
    dependencies_.editEntity(this, kind, categories, [this, kind, shown](std::optional<EntrySheetNewEntity> fields) {
        if (!fields || !shown) return;
        // Through the writer thread, which commits off this one.
        const EntrySheetNewEntity entity = *fields;
        QFuture<QString> saved = services_.repository->write([kind, entity](FinanceRepository& repository) {
            switch (kind) {
                case EntrySheetEntityKind::person:
                    return repository.saveOwner({.name = entity.name,
                                                 .kind = OwnerKind::person,
                                                 .color = entity.color,
                                                 .icon = entity.icon,
                                                 .notes = entity.notes,
                                                 .active = entity.active});
                case EntrySheetEntityKind::wallet:
                    return repository.saveWallet({.name = entity.name,
                                                  .type = entity.walletType,
                                                  .color = entity.color,
                                                  .icon = entity.icon,
                                                  .notes = entity.notes,
                                                  .active = entity.active});
                case EntrySheetEntityKind::category: break;
            }
            return repository.saveCategory({.name = entity.name,
                                            .parentId = entity.parentId,
                                            .color = entity.color,
                                            .icon = entity.icon,
                                            .notes = entity.notes,
                                            .active = entity.active});
        });
        ui::whenWritten(this, saved, [this, kind, shown](QFuture<QString> written) {
            try {
                written.waitForFinished();
                if (written.resultCount() == 0) throw StateError(QStringLiteral("Ledger database is closed"));
                if (!shown) return;
                model_->created(kind, written.result());
                render();
            } catch (...) {
                if (!shown) return;
                const QString message = model_->showFailure(texts(), std::current_exception());
                render();
                TopFeedback::error(this, message);
            }
        });
    });
}

void EntrySheet::selectAttachment() {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const ui::StillShown shown(this);
    if (!shown) return;
    QFuture<std::optional<QString>> picked;
    try {
        picked = dependencies_.pickAttachment(this);
    } catch (...) {
        const QString message = model_->showFailure(texts(), std::current_exception());
        render();
        TopFeedback::error(this, message);
        return;
    }
    picked
        .then(this,
              [this, shown](std::optional<QString> path) {
                  if (!path || !shown) return;
                  model_->setAttachmentPath(*path);
                  render();
              })
        .onFailed(this,
                  [this, shown](const AttachmentTooLargeException&) {
                      if (!shown) return;
                      const QString limit = DisplayText::count(AttachmentService::kMaximumBytes / (1024 * 1024));
                      TopFeedback::error(this, texts().entryAttachmentTooLarge(limit));
                  })
        .onFailed(this,
                  [this, shown](const LedgerFileRefusedException&) {
                      if (shown) TopFeedback::error(this, texts().entryAttachmentLedgerFile());
                  })
        .onFailed(this, [this, shown] {
            if (!shown) return;
            const QString message = model_->showFailure(texts(), std::current_exception());
            render();
            TopFeedback::error(this, message);
        });
}

void EntrySheet::pickDate(bool due) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return;
    ui::DatePickerOptions options;
    options.title = due ? texts().entryDueDate() : texts().entryDate();
    options.cancelLabel = texts().entryCancel();
    options.confirmLabel = texts().entryConfirmDate();
    options.initial = due ? model_->dueAt() : model_->occurredAt();
    options.objectName = QStringLiteral("entry-date-picker");
    ui::showDatePicker(host->navigator(), *dependencies_.clock, options,
                       ui::StillShown(this).bind([this, due](std::optional<UtcTime> day) {
                           if (!day) return;
                           if (due) {
                               model_->setDueAt(*day);
                           } else {
                               model_->setOccurredAt(*day);
                           }
                           render();
                       }));
}

// ---- save -----------------------------------------------------------------

void EntrySheet::save() {
    if (model_->saving()) return;
    const ui::StillShown shown(this);
    const EntrySaveOutcome outcome = model_->save(texts(), [shown] { return shown.isShown(); });
    if (outcome.status != EntrySaveOutcome::Status::pending) {
        conclude(outcome);
        return;
    }
    // The save is written on the writer thread. Most land within a moment
    // and close the sheet as they are; one that waits for the disk or for
    // another write (device sync's apply) shows that it saves until then.
    if (!savingShown_) {
        savingShown_ = new ui::UiTimer(this);
        savingShown_->setInterval(EntrySheetModel::savingShownAfter);
        connect(savingShown_, &ui::UiTimer::timeout, this, [this] {
            if (!model_->saving()) return;
            model_->showSaving();
            render();
        });
    }
    savingShown_->start();
    ui::whenDone(this, outcome.written, [this, shown](const QFuture<QString>& written) {
        if (savingShown_) savingShown_->stop();
        conclude(model_->finishSave(texts(), written, [shown] { return shown.isShown(); }));
    });
}

void EntrySheet::conclude(const EntrySaveOutcome& outcome) {
    // The message area outlives the sheet; take it before the sheet closes.
    const QPointer<ui::OverlayHost> host(ui::OverlayHost::of(this));
    switch (outcome.status) {
        case EntrySaveOutcome::Status::invalid:
        case EntrySaveOutcome::Status::failed:
            render();
            if (outcome.banner) TopFeedback::error(this, *outcome.banner);
            break;
        case EntrySaveOutcome::Status::saved: {
            // The confirmation goes up first: the caller hears of the saved
            // entry when the sheet closes and may replace it with its own
            // message (the quick add's "Saved" with "Undo").
            if (host) {
                host->snackBars().show({.message = outcome.confirmation,
                                        .iconName = QStringLiteral("check_circle"),
                                        .objectName = QStringLiteral("entry-saved-feedback")});
            }
            saved_ = true;
            route_.finish(*outcome.entryId);
            break;
        }
        case EntrySaveOutcome::Status::abandoned:
        case EntrySaveOutcome::Status::busy:
        case EntrySaveOutcome::Status::pending: break;
    }
}

}  // namespace fenmor
