#pragma once
// Failures that carry data for the screen that catches them. Their text is
// only the type's name: screens act on the data, and the error mappings must
// not find any of their words in it.

#include <QtGlobal>
#include <exception>

namespace fenmor {

// Why a date-range delete is blocked: the range's entries do not sum to zero
// for some wallet or owner (linkedBalance), or a loan reaches past the range
// or is still owed (linkedLoan). Its names are in records/enums.h, with
// the other enumerations'.
enum class FinancialRangeBlockReason { linkedBalance, linkedLoan };

// A wallet or person cannot be deleted while this balance or position is not zero.
class EntityBalanceException : public std::exception {
public:
    explicit EntityBalanceException(qint64 balance) : balance(balance) {}
    const char* what() const noexcept override { return "EntityBalanceException"; }

    qint64 balance;
};

// A date-range delete is blocked for this reason.
class FinancialRangeDeleteException : public std::exception {
public:
    explicit FinancialRangeDeleteException(FinancialRangeBlockReason reason) : reason(reason) {}
    const char* what() const noexcept override { return "FinancialRangeDeleteException"; }

    FinancialRangeBlockReason reason;
};

// An attachment source file is over the size limit.
class AttachmentTooLargeException : public std::exception {
public:
    const char* what() const noexcept override { return "AttachmentTooLargeException"; }
};

// A file the user chose (to attach, to restore from or to save over) is one
// of the open ledger's own files, which only SQLite may open
// (database/live_ledger_files.h); nothing was read or written.
class LedgerFileRefusedException : public std::exception {
public:
    const char* what() const noexcept override { return "LedgerFileRefusedException"; }
};

}  // namespace fenmor
