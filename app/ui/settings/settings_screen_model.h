#pragma once
// The rules of the settings page without its widgets: the items of each
// drop-down, which item a stored value shows (the key's default when the
// value is absent, still loading or not one of the items), the swatch an
// accent text checks and the crash-report switch. The page only renders
// these and writes what the user chooses.

#include <QList>
#include <QString>
#include <optional>

#include "core/setting_keys.h"
#include "l10n/app_localizations.h"
#include "records/ledger_records.h"
#include "records/maintenance_results.h"

namespace fenmor {

// One item of a settings drop-down: the stored text and its label.
struct SettingChoice {
    QString value;
    QString label;
    bool operator==(const SettingChoice&) const = default;
};

// The items of a fixed drop-down ("theme", "language", "number_format",
// "date_format", "currency", "first_day_week"), in the order shown; the
// first is the key's default. Empty for any other key.
QList<SettingChoice> settingChoices(const AppLocalizations& texts, const QString& key);

// The index of the item a fixed drop-down shows for `stored`: the stored
// value's item, else the default's (0). A value with no item is only shown
// as the default, never rewritten.
int shownChoiceIndex(const QList<SettingChoice>& choices, const std::optional<QString>& stored);

// The default wallet drop-down: one item per wallet, archived ones included.
QList<SettingChoice> walletChoices(const AppLocalizations& texts, const QList<Wallet>& wallets);
// The stored wallet when listed, else the first listed one; -1 with none.
int shownWalletIndex(const QList<SettingChoice>& wallets, const std::optional<QString>& stored);

// The default expense category drop-down: "All" (the empty text) and then
// every category in the order given, flat.
QList<SettingChoice> categoryChoices(const AppLocalizations& texts, const QList<Category>& categories);
// The stored category when listed, else "All" (0).
int shownCategoryIndex(const QList<SettingChoice>& categories, const std::optional<QString>& stored);

// The palette swatch the stored accent checks, compared as text (absent:
// the first); -1 when the text is none of the palette's.
int checkedAccentIndex(const std::optional<QString>& stored);

// The saved tags as the tag editor shows them: sorted by code unit (capitals
// first), joined by ", ".
QString savedTagsText(const QStringList& tags);
// What the tag editor stores for `text`: the pieces between commas, trimmed,
// empty ones dropped, the first of equal pieces kept (case matters), in the
// order typed.
QStringList savedTagsFrom(const QString& text);

// The integrity report's text: the verdict line, then each issue, the line
// on running totals that differ, each missing attachment and each record
// that cannot be read on a line of its own.
QString integrityReportText(const AppLocalizations& texts, const IntegrityReport& report);

// The cleanup question's count line: "Unused files found: 3 • 1.5 MB", the
// numbers in the digits of the settings, the size as fileSizeText writes it.
QString unusedAttachmentsLine(const AppLocalizations& texts, const AttachmentCleanupResult& found);

}  // namespace fenmor
