#pragma once
// The menu button in the title bar of a wallet's or a person's details page:
// "Edit", and "Delete Wallet" / "Delete Person", which removes the record with
// everything linked to it in one atomic repository call. The delete asks
// first in a dialog that a click outside never closes; a balance that blocks
// the delete becomes a message with a way to settle or reconcile instead;
// after a delete the details page closes and the page below says so.
//
// The dialog's rules live in EntityDeleteDialogModel, tested without widgets.

#include <QFuture>
#include <QString>
#include <QToolButton>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "l10n/app_localizations.h"

namespace fenmor {

class FinanceRepository;

// How the delete dialog closed, when it closed with a value.
enum class EntityDeleteResult {
    deleted,         // deleted, attachment files removed too
    cleanupWarning,  // deleted, but some attachment files could not be removed
    settle,          // the user chose to settle or reconcile instead
};

class EntityDeleteDialogModel {
public:
    EntityDeleteDialogModel(bool isPerson, QString currency) : isPerson_(isPerson), currency_(std::move(currency)) {}

    bool isPerson() const { return isPerson_; }
    bool busy() const { return busy_; }
    bool failed() const { return failed_; }
    const std::optional<qint64>& refusedBalance() const { return refusedBalance_; }

    QString title(const AppLocalizations& texts) const;
    // The balance message once a balance refused the delete, else the failure
    // message after a failed attempt, else the question.
    QString message(const AppLocalizations& texts) const;
    // With a refused balance the filled button settles or reconciles instead of deleting.
    bool offersSettle() const { return refusedBalance_.has_value(); }
    QString actionLabel(const AppLocalizations& texts) const;

    // Runs `deleteCall` (the repository's deleteWallet or deletePerson, which
    // returns whether the attachment clean-up succeeded). The result to close
    // the dialog with, or none when it stays open: refused by a balance, which
    // is kept for the dialog's life, or failed, which may be tried again.
    // Does nothing while a delete runs.
    std::optional<EntityDeleteResult> runDelete(const std::function<bool()>& deleteCall);
    // The same in two steps, for a delete that finishes later (made through
    // the writer thread): whether it may start now (it is then busy), and
    // its result once `done` is finished.
    bool beginDelete();
    std::optional<EntityDeleteResult> finishDelete(const QFuture<bool>& done);

private:
    bool isPerson_;
    QString currency_;
    bool busy_ = false;
    bool failed_ = false;
    std::optional<qint64> refusedBalance_;
};

class EntityDeleteAction : public QToolButton {
    Q_OBJECT
public:
    // The repository comes from the providers of the scope the button lies in.
    EntityDeleteAction(const QString& entityId, const QString& currency, bool isPerson, std::function<void()> onSettle,
                       std::function<void()> onEdit, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }

    // Tests hand in the delete call; none: the repository's.
    void setDeleteCall(std::function<bool(const QString& entityId)> call) { deleteCall_ = std::move(call); }

private:
    void openMenu();
    void runDeleteFlow();
    void setBusy(bool busy);
    // The page the button lies in, when it is the topmost route.
    bool closeOwnPage();

    QString entityId_;
    QString currency_;
    bool isPerson_;
    std::function<void()> onSettle_;
    std::function<void()> onEdit_;
    std::function<bool(const QString&)> deleteCall_;
    bool busy_ = false;
};

}  // namespace fenmor
