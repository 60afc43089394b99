/*
 * Deletes a wallet or person from a menu button, with a confirmation dialog in between. The menu's
 * choice leads either to the edit callback or to the dialog, whose wording and allowed steps come
 * from a model without widgets. Each confirmed attempt goes through beginDelete, the delete call
 * and finishDelete, in that order; a result closes the dialog, while no result leaves it open with
 * a new message. The dialog's result then comes back to the button, which offers settling, or
 * closes its page and shows a message. The button stays busy from opening the menu until one of
 * these ends, so every way out has to release it.
 */
#include "ui/widgets/entity_delete_action.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/display_text.h"
#include "core/errors.h"
#include "core/errors/data_exceptions.h"
#include "core/worker.h"
#include "frame_services/ui_thread/when_done.h"
#include "repositories/finance_repository.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_queue.h"
#include "ui/kit/still_shown.h"
#include "ui/providers/app_providers.h"

namespace fenmor {

// ---- the dialog's rules ----

QString EntityDeleteDialogModel::title(const AppLocalizations& texts) const {
    return isPerson_ ? texts.entityDeletePerson() : texts.entityDeleteWallet();
}

QString EntityDeleteDialogModel::message(const AppLocalizations& texts) const {
    // The refused balance comes before the failure, and nothing in these methods clears it, so
    // once a delete was refused this dialog keeps showing the amount.
    if (refusedBalance_) {
        const QString amount = DisplayText::amount(*refusedBalance_, currency_);
        return isPerson_ ? texts.entityDeletePersonBalance(amount) : texts.entityDeleteWalletBalance(amount);
    }
    if (failed_) return texts.entityDeleteFailed();
    return isPerson_ ? texts.entityDeletePersonConfirm() : texts.entityDeleteWalletConfirm();
}

QString EntityDeleteDialogModel::actionLabel(const AppLocalizations& texts) const {
    if (offersSettle()) return isPerson_ ? texts.entityDeleteGoToSettlement() : texts.entityDeleteReconcile();
    return title(texts);
}

// The same steps for a delete that answers at once. An answer or an exception is packed into a
// finished future, so finishDelete judges it by the same rules as a delete on the writer thread.
// An empty return means either that no attempt was allowed or that it did not succeed; message()
// tells which text applies.
std::optional<EntityDeleteResult> EntityDeleteDialogModel::runDelete(const std::function<bool()>& deleteCall) {
    if (!beginDelete()) return std::nullopt;
    QFuture<bool> done;
    try {
        done = QtFuture::makeReadyFuture(deleteCall());
    } catch (...) {
        done = failedFuture<bool>(std::current_exception());
    }
    return finishDelete(done);
}

// Claims the attempt. A second click during a delete gets false, and so does any attempt after a
// balance refusal. A plain failure does not block: its mark is cleared here, so the user can try
// again.
bool EntityDeleteDialogModel::beginDelete() {
    if (busy_ || refusedBalance_) return false;
    busy_ = true;
    failed_ = false;
    return true;
}

// Turns the outcome of the future into a result or into state for the next message. True means
// deleted, and false means deleted with a cleanup warning. Exceptions give no result, and busy_ is
// released on every path, which beginDelete needs before it allows another attempt.
std::optional<EntityDeleteResult> EntityDeleteDialogModel::finishDelete(const QFuture<bool>& done) {
    std::optional<EntityDeleteResult> result;
    try {
        // waitForFinished rethrows an exception stored in the future. It is not const, hence the
        // copy, which shares the same state.
        QFuture<bool>(done).waitForFinished();
        // A cancelled future can finish without any result, and result() must not be read then;
        // the throw leads it into the failure handling below.
        if (done.resultCount() == 0) throw StateError(QStringLiteral("Ledger database is closed"));
        result = done.result() ? EntityDeleteResult::deleted : EntityDeleteResult::cleanupWarning;
    } catch (const EntityBalanceException& refusal) {
        refusedBalance_ = refusal.balance;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("Atomic entity deletion failed: ") + QString::fromUtf8(error.what());
        failed_ = true;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Atomic entity deletion failed: unknown error");
        failed_ = true;
    }
    busy_ = false;
    return result;
}

// ---- the dialog ----

namespace {

// Closes the dialog with Escape while no delete runs; a click outside it never does.
class EscapeCancels final : public QObject {
public:
    // Being a child of the dialog, the filter is deleted together with it, so dialog_ needs no
    // check.
    EscapeCancels(ui::DialogFrame* dialog, std::function<void()> cancel)
        : QObject(dialog), dialog_(dialog), cancel_(std::move(cancel)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape is swallowed during a delete too, so it cannot go on to another handler that
            // would close the dialog while the write is running.
            if (!dialog_->isBusy()) cancel_();
            return true;
        }
        return false;
    }

private:
    ui::DialogFrame* dialog_;
    std::function<void()> cancel_;
};

void styleDestructive(QPushButton* button, bool destructive) {
    const ui::KitTheme& theme = ui::KitTheme::current();
    QPalette palette = button->palette();
    if (destructive) {
        palette.setColor(QPalette::Button, theme.error);
        palette.setColor(QPalette::ButtonText, theme.onError);
        // A style sheet takes precedence over the palette for the properties it sets, so the
        // colours are given here as well.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border-radius: 20px;"
                                             " padding: 0 24px; min-height: 40px; }"
                                             "QPushButton:disabled { background-color: %3; }")
                                  .arg(theme.error.name(), theme.onError.name(), theme.outline.name()));
    } else {
        palette.setColor(QPalette::Button, theme.primary);
        palette.setColor(QPalette::ButtonText, theme.onPrimary);
        // The style sheet has to be emptied, or its error colour would cover the palette's primary
        // colour.
        button->setStyleSheet(QString());
    }
    button->setPalette(palette);
}

}  // namespace

// ---- the menu button ----

EntityDeleteAction::EntityDeleteAction(const QString& entityId, const QString& currency, bool isPerson,
                                       std::function<void()> onSettle, std::function<void()> onEdit, QWidget* parent)
    : QToolButton(parent),
      entityId_(entityId),
      currency_(currency),
      isPerson_(isPerson),
      onSettle_(std::move(onSettle)),
      onEdit_(std::move(onEdit)) {
    setObjectName(isPerson_ ? QStringLiteral("delete-person-menu") : QStringLiteral("delete-wallet-menu"));
    const AppLocalizations& texts = AppLocalizations::active();
    setToolTip(texts.entityDeleteMenuTooltip());
    setAccessibleName(texts.entityDeleteMenuTooltip());
    setIcon(ui::icon(QStringLiteral("more_vert")));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setFixedSize(48, 48);
    connect(this, &QToolButton::clicked, this, &EntityDeleteAction::openMenu);
}

void EntityDeleteAction::setBusy(bool busy) {
    // The flag guards openMenu when it is called directly; disabling stops the clicks.
    busy_ = busy;
    setEnabled(!busy);
}

void EntityDeleteAction::openMenu() {
    if (busy_) return;
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // Leaves before the button is marked busy, since no callback would follow to release it.
    if (!host) return;
    const AppLocalizations& texts = AppLocalizations::active();
    // Busy from the menu on, so a second quick choice cannot open a second dialog.
    setBusy(true);
    const ui::StillShown shown(this);
    ui::showActionSheet(host->navigator(),
                        {.actions = {{.code = QStringLiteral("edit"),
                                      .label = texts.entityDeleteEdit(),
                                      .iconName = QStringLiteral("edit"),
                                      .objectName = QStringLiteral("delete-menu-edit")},
                                     {.code = QStringLiteral("delete"),
                                      .label = isPerson_ ? texts.entityDeletePerson() : texts.entityDeleteWallet(),
                                      .iconName = QStringLiteral("delete_outline"),
                                      .objectName = QStringLiteral("delete-menu-delete")}},
                         .objectName = QStringLiteral("entity-delete-menu")},
                        [this, shown](std::optional<QString> code) {
                            // Tested before any member is touched: the callback holds a plain
                            // `this` and runs after openMenu has set it up, when the button may
                            // have gone.
                            if (!shown) return;
                            if (code == QStringLiteral("delete")) {
                                // The button stays busy here; runDeleteFlow takes over the duty of
                                // releasing it.
                                runDeleteFlow();
                                return;
                            }
                            // Reached for edit and for a menu closed without a choice, where the
                            // empty code equals neither name. The button is released before
                            // onEdit_ runs, so it does not depend on what the callback does.
                            setBusy(false);
                            if (code == QStringLiteral("edit") && onEdit_) onEdit_();
                        });
    // The destructive entry in the error colour.
    if (QWidget* remove = host->hostWidget()->findChild<QWidget*>(QStringLiteral("delete-menu-delete"))) {
        QPalette palette = remove->palette();
        palette.setColor(QPalette::WindowText, ui::KitTheme::current().error);
        palette.setColor(QPalette::ButtonText, ui::KitTheme::current().error);
        palette.setColor(QPalette::Text, ui::KitTheme::current().error);
        remove->setPalette(palette);
    }
}

// Entered with the button already busy. It is released when there is no host, when the dialog ends
// without a result, on settle, and after a deletion if the button is still shown.
void EntityDeleteAction::runDeleteFlow() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) {
        setBusy(false);
        return;
    }
    const AppLocalizations& texts = AppLocalizations::active();
    // Shared with the handlers below, because they run after this function has returned. The model
    // is new for each dialog, so an earlier refusal or failure does not carry over.
    auto model = std::make_shared<EntityDeleteDialogModel>(isPerson_, currency_);

    auto* dialog = new ui::DialogFrame({.title = model->title(texts),
                                        .cancelLabel = texts.entityDeleteCancel(),
                                        .actionLabel = model->actionLabel(texts),
                                        .objectName = QStringLiteral("entity-delete-dialog"),
                                        .cancelObjectName = QStringLiteral("entity-delete-cancel"),
                                        .actionObjectName = QStringLiteral("entity-delete-confirm")});
    QVBoxLayout* column = dialog->setBodyColumn();
    QWidget* body = column->parentWidget();
    auto* message = new QLabel(model->message(texts), body);
    message->setObjectName(QStringLiteral("entity-delete-message"));
    message->setWordWrap(true);
    column->addWidget(message);
    auto* progress = new ui::ProgressRing(24, 3.0, body);
    progress->setObjectName(QStringLiteral("entity-delete-progress"));
    progress->hide();
    column->addWidget(progress, 0, Qt::AlignHCenter);
    styleDestructive(dialog->actionButton(), true);

    // What the deletion calls: the repository of the scope, unless a test gave another.
    // The repository's goes through the writer thread, which commits off
    // this one.
    std::function<QFuture<bool>()> call;
    if (deleteCall_) {
        call = [deleteCall = deleteCall_, id = entityId_] {
            // An exception thrown by the call is stored in the future, so it reaches finishDelete
            // just as one from the repository's write would, instead of escaping through the click
            // handler.
            try {
                return QtFuture::makeReadyFuture(deleteCall(id));
            } catch (...) {
                return failedFuture<bool>(std::current_exception());
            }
        };
    } else {
        call = [this, id = entityId_, person = isPerson_] {
            // The work for the writer thread captures copies of the id and the kind, never the
            // widget, which belongs to the UI thread.
            return AppProviders::of(this).repository().write([id, person](FinanceRepository& ledger) {
                return person ? ledger.deletePerson(id) : ledger.deleteWallet(id);
            });
        };
    }

    const ui::StillShown shown(this);
    auto route = host->navigator().showDialog<EntityDeleteResult>(
        dialog,
        [this, shown](std::optional<EntityDeleteResult> result) {
            if (!shown) return;
            if (!result) {
                setBusy(false);
                return;
            }
            if (*result == EntityDeleteResult::settle) {
                // Released before onSettle_, which may lead to another page. Nothing was deleted
                // here, so the button's own page stays open.
                setBusy(false);
                if (onSettle_) onSettle_();
                return;
            }
            const AppLocalizations& texts = AppLocalizations::active();
            const QString text =
                *result == EntityDeleteResult::cleanupWarning
                    ? texts.entityDeleteCleanupWarning()
                    : (isPerson_ ? texts.entityDeletePersonDeleted() : texts.entityDeleteWalletDeleted());
            // The host is fetched, like the text above, before the page closes. After closeOwnPage
            // the button may be gone, so from there on only local values are used until `shown`
            // has been tested again.
            ui::OverlayHost* host = ui::OverlayHost::of(this);
            closeOwnPage();
            // The page below shows the message; this button goes with its page.
            if (host) host->snackBars().show({.message = text, .objectName = QStringLiteral("entity-deleted-snack")});
            if (shown) setBusy(false);
        },
        {.dismissible = false});
    dialog->installEventFilter(new EscapeCancels(dialog, [route] { route.dismiss(); }));

    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, dialog,
                     [dialog, message, progress, model, call, route] {
                         // After a balance refusal the same button means settle. This has to come
                         // before beginDelete, which would turn the click down and leave the
                         // button without effect.
                         if (model->offersSettle()) {
                             route.finish(EntityDeleteResult::settle);
                             return;
                         }
                         if (!model->beginDelete()) return;
                         // Set before the delete starts, so that EscapeCancels already ignores
                         // Escape while the write runs.
                         dialog->setBusy(true);
                         progress->show();
                         // The dialog is the context of the completion, which works on its label,
                         // ring and button.
                         ui::whenWritten(dialog, call(), [dialog, message, progress, model, route](QFuture<bool> done) {
                             const AppLocalizations& texts = AppLocalizations::active();
                             const std::optional<EntityDeleteResult> result = model->finishDelete(done);
                             // Released whatever the outcome, since without a result the dialog is
                             // used further and must be able to close.
                             dialog->setBusy(false);
                             progress->hide();
                             if (result) {
                                 route.finish(*result);
                                 return;
                             }
                             // Refused or failed: the dialog stays with the new message.
                             message->setText(model->message(texts));
                             dialog->actionButton()->setText(model->actionLabel(texts));
                             // Only a refusal changes the button's colour. After a plain failure
                             // it keeps the error colour and its label, and the next click tries
                             // the delete again.
                             if (model->offersSettle()) {
                                 styleDestructive(dialog->actionButton(), false);
                             }
                         });
                     });
}

// Closes the top route only if it is a page that contains this button. With a dialog or another
// page on top nothing is closed and the answer is false, so a page the user has since moved to is
// not taken away.
bool EntityDeleteAction::closeOwnPage() {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    if (!host) return false;
    ui::RouteEntry* top = host->navigator().topRoute();
    if (!top || top->kind() != ui::RouteKind::page || !top->content() || !top->content()->isAncestorOf(this)) {
        return false;
    }
    // The page ends with an empty value; the deletion is announced by the snack bar, not through
    // the page's result.
    top->complete(std::any());
    return true;
}

}  // namespace fenmor
