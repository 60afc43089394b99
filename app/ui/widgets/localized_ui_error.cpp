#include "ui/widgets/localized_ui_error.h"

#include <QStringView>

namespace fenmor {

namespace {

using Message = QString (AppLocalizations::*)() const;
// A message that names the ledger file.
using LedgerMessage = QString (AppLocalizations::*)(const QString& path) const;

// The ledger file SQLite's storage failures are about; UI thread only.
QString& ledgerFile() {
    static QString path;
    return path;
}

// A row tests one substring, or two of which either (`either`) or both
// (`both`) must occur.
enum class Match { one, either, both };

struct Row {
    Match match;
    QStringView first;
    QStringView second;
    Message message;
    // Used instead of `message` while the ledger file is known: the row is
    // about the ledger (SQLite's words, or the ledger open's).
    LedgerMessage ledgerMessage = nullptr;
};

// Order matters: several ledger texts hold the substrings of more than one
// row, and the first row that holds wins ("Select an active wallet and person
// or purpose" is an inactive wallet, not a missing person).
constexpr Row rows[] = {
    {Match::one, u"repayment exceeds", {}, &AppLocalizations::errorRepaymentExceedsOutstanding},
    {Match::one, u"settlement must be within", {}, &AppLocalizations::errorSettlementExceedsBalance},
    {Match::one, u"select a loan", {}, &AppLocalizations::errorSelectLoan},
    {Match::one, u"legacy repayment allocation cannot", {}, &AppLocalizations::errorLegacyRepaymentLocked},
    {Match::either, u"loan repayments in another wallet", u"a loan in another wallet",
     &AppLocalizations::errorWalletLoanElsewhere},
    {Match::one, u"loan structural edit locked", {}, &AppLocalizations::errorLoanEditLocked},
    {Match::one, u"loan cannot be deleted after repayment", {}, &AppLocalizations::errorLoanDeleteAfterRepayment},
    {Match::one, u"transfer must change", {}, &AppLocalizations::errorChooseDifferentWalletOrPerson},
    {Match::one, u"same currency", {}, &AppLocalizations::errorChooseSameCurrency},
    {Match::either, u"unknown person", u"unknown destination person", &AppLocalizations::errorPersonUnavailable},
    {Match::one, u"unknown category", {}, &AppLocalizations::errorCategoryUnavailable},
    {Match::either, u"invalid transfer", u"destination wallet", &AppLocalizations::errorInvalidTransfer},
    {Match::one, u"loan amount cannot", {}, &AppLocalizations::errorLoanRepaymentExceeds},
    {Match::one, u"active wallet", {}, &AppLocalizations::errorWalletInactive},
    {Match::both, u"person", u"required", &AppLocalizations::errorChoosePerson},
    {Match::both, u"wallet", u"required", &AppLocalizations::errorChooseWallet},
    // WriteLockHeld: the write waited for another connection's transaction
    // past its limit.
    {Match::one, u"ledger is busy with another write", {}, &AppLocalizations::errorLedgerBusy},
    // Storage failures, in SQLite's words ("database or disk is full",
    // "attempt to write a readonly database", "disk I/O error", "access
    // permission denied"), the system's ("No space left on device",
    // "Read-only file system", "Permission denied", "Input/output error") and
    // the ledger open's. After the ledger's rows: a path in a text may hold
    // any word. SQLite's and the ledger open's are about the ledger file.
    {Match::one, u"disk is full", {}, &AppLocalizations::errorDiskFull, &AppLocalizations::errorLedgerDiskFullAt},
    {Match::one, u"no space left on device", {}, &AppLocalizations::errorDiskFull},
    {Match::one,
     u"readonly database",
     {},
     &AppLocalizations::errorLedgerReadOnly,
     &AppLocalizations::errorLedgerReadOnlyAt},
    {Match::both, u"ledger database file", u"read-only", &AppLocalizations::errorLedgerReadOnly,
     &AppLocalizations::errorLedgerReadOnlyAt},
    {Match::one, u"read-only", {}, &AppLocalizations::errorFolderReadOnly},
    {Match::one,
     u"access permission denied",
     {},
     &AppLocalizations::errorNoPermission,
     &AppLocalizations::errorLedgerNoPermissionAt},
    {Match::one, u"permission denied", {}, &AppLocalizations::errorNoPermission},
    {Match::one, u"disk i/o error", {}, &AppLocalizations::errorDiskIo, &AppLocalizations::errorLedgerDiskIoAt},
    {Match::one, u"input/output error", {}, &AppLocalizations::errorDiskIo},
};

bool holds(const Row& row, const QString& text) {
    switch (row.match) {
        case Match::one: return text.contains(row.first);
        case Match::either: return text.contains(row.first) || text.contains(row.second);
        case Match::both: return text.contains(row.first) && text.contains(row.second);
    }
    return false;
}

}  // namespace

void setLedgerFileForMessages(const QString& path) { ledgerFile() = path; }

QString localizedUiError(const AppLocalizations& texts, const std::exception& error) noexcept {
    try {
        const char* what = error.what();
        if (what) {
            const QString text = QString::fromUtf8(what).toLower();
            for (const Row& row : rows) {
                if (!holds(row, text)) continue;
                if (row.ledgerMessage && !ledgerFile().isEmpty()) {
                    // The path keeps its own direction inside an Arabic sentence.
                    return (texts.*row.ledgerMessage)(QChar(0x2068) + ledgerFile() + QChar(0x2069));
                }
                return (texts.*row.message)();
            }
        }
        return texts.operationFailed();
    } catch (...) {
        // Only running out of memory gets here; an empty text is all that is left to give.
        return {};
    }
}

QString localizedUiError(const AppLocalizations& texts, const std::exception_ptr& error) noexcept {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return localizedUiError(texts, caught);
    } catch (...) {
    }
    try {
        return texts.operationFailed();
    } catch (...) {
        return {};
    }
}

}  // namespace fenmor
