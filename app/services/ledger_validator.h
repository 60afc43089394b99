#pragma once
// The structural check of the stored ledger (postings against their entries,
// roles, loans and repayment links) as the services that need it receive it
// from the repository: returns when the ledger is sound, throws a FormatError
// naming the first problem otherwise. It reads the connection as it stands,
// inside the caller's transaction when there is one.

#include <functional>

namespace fenmor {

using LedgerValidator = std::function<void()>;

}  // namespace fenmor
