#pragma once
// The English catalogue, for tests that compare what a page shows with its
// texts. One object for every file of a test program.

#include "l10n/app_localizations.h"

namespace fenmor::testing {

inline const AppLocalizationsEn en;

}  // namespace fenmor::testing
