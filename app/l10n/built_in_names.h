#pragma once
// The shown names of the records every new ledger is seeded with: the cash
// wallet and the built-in categories. Their stored names are the English
// ones of the seed; wherever such a record is named, in a list, a card, an
// alert or an audit line, it reads in the language shown. Records are named
// here by their system key and stored name, so that what reads only those
// two columns (a budget with its category, a notification's reads) names
// them as the pages do.

#include <QString>
#include <optional>

#include "l10n/app_localizations.h"

namespace fenmor {

// The seeded cash wallet ("wallet.cash") is "Cash" in the language given;
// any other wallet shows its stored name.
QString builtInWalletName(const AppLocalizations& texts, const std::optional<QString>& systemKey,
                          const QString& storedName);
// A seeded category ("category." + one of the built-in names) shows the
// built-in name in the language given; any other category, and a system key
// outside the built-in names, shows the stored name.
QString builtInCategoryName(const AppLocalizations& texts, const std::optional<QString>& systemKey,
                            const QString& storedName);

}  // namespace fenmor
