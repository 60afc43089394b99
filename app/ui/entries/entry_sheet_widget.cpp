// The entry sheet: it follows the ledger through the providers, renders the
// model's view and lays out the transfer's sides. Its form is built in
// entry_sheet_widget_form.cpp; what its pickers and buttons start, the save
// among it, is in entry_sheet_widget_actions.cpp; the application's own
// dependencies in entry_sheet_widget_dependencies.cpp.
#include "ui/entries/entry_sheet_widget.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include "core/money.h"
#include "core/setting_keys.h"
#include "l10n/app_localizations.h"
#include "ui/entries/entry_picker_tile.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/reduced_motion.h"
#include "ui/kit/restyle.h"
#include "ui/providers/app_providers.h"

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

// The amount block's fill: a step above the sheet's own surface, which the
// kit's theme does not name.
QColor amountFill() {
    const QColor surface = ui::KitTheme::current().surfaceContainerLow;
    return surface.lightness() > 128 ? surface.darker(106) : surface.lighter(125);
}

}  // namespace

EntrySheet::EntrySheet(const AppServices& services, AppProviders& providers, EntrySheetArguments arguments,
                       EntrySheetDependencies dependencies, QWidget* parent)
    : QWidget(parent),
      services_(services),
      providers_(providers),
      dependencies_(withApplicationDefaults(std::move(dependencies), services)),
      backend_(EntrySheetBackend::over(services.repository)) {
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

QSize EntrySheet::sizeHint() const {
    // As high as the form needs; the sheet limits it to 92% of the window.
    const QSize form = form_->sizeHint();
    return {qMin(960, qMax(form.width(), 360)), form.height() + 2};
}

void EntrySheet::reload() {
    if (saved_) return;
    // What comes while a save is written (its own commit first of all) is
    // shown once the save's outcome says the sheet stays: a save that lands
    // closes the sheet, and rendering it for each value the commit brought
    // only held the window.
    if (model_->saving()) {
        reloadAfterSave_ = true;
        return;
    }
    reloadAfterSave_ = false;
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
    ui::restyle(amountBox_,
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

}  // namespace fenmor
