#pragma once
// The one way a page turns a caught failure into a message for the user.

#include <QString>
#include <exception>

#include "l10n/app_localizations.h"

namespace fenmor {

// One of the fixed messages of the catalogue, chosen by testing an ordered
// table of substrings against the lower-cased text form of the error
// (`what()`, with the prefix of its kind); "Operation failed" when no row
// holds. The texts only decide the language (and, for the ledger's storage
// failures, the ledger file set below is named). Never returns the error's own
// text and never throws.
QString localizedUiError(const AppLocalizations& texts, const std::exception& error) noexcept;

// The ledger file that SQLite's storage failures (a full disk, a read-only
// file, a disk error) are about: while set, their messages name it. The start-up
// sets it once the ledger is open and clears it when the ledger closes. UI
// thread only.
void setLedgerFileForMessages(const QString& path);

// The same for whatever a `catch (...)` caught (`std::current_exception()`):
// a std::exception is mapped as above; anything else, or no error at all,
// gives "Operation failed".
QString localizedUiError(const AppLocalizations& texts, const std::exception_ptr& error) noexcept;

}  // namespace fenmor
