/*
 * Turns stored settings into drop-down items and the index to show, and tags and maintenance
 * results into display text. The builders produce pairs of value and label, and the index
 * functions look a stored text up by value alone. Nothing here is written back or kept between
 * calls.
 */
#include "ui/settings/settings_screen_model.h"

#include <algorithm>

#include "core/display_text.h"
#include "l10n/file_size_text.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/finance_style.h"

namespace fenmor {

QList<SettingChoice> settingChoices(const AppLocalizations& t, const QString& key) {
    using namespace settings_keys;
    if (key == theme) {
        return {{settings_defaults::theme, t.settingsSystem()},
                {QStringLiteral("light"), t.settingsThemeLight()},
                {QStringLiteral("dark"), t.settingsThemeDark()}};
    }
    if (key == language) {
        return {{QStringLiteral("system"), t.settingsSystem()},
                {QStringLiteral("en"), AppLocalizations::ownLanguageName(QStringLiteral("en"))},
                {QStringLiteral("ar"), AppLocalizations::ownLanguageName(QStringLiteral("ar"))}};
    }
    if (key == numberFormat) {
        return {{QStringLiteral("system"), t.settingsSystem()},
                {QStringLiteral("western"), t.settingsWesternDigits()},
                {QStringLiteral("arabic"), t.settingsArabicDigits()}};
    }
    if (key == dateFormat) {
        // The patterns read the same in both languages.
        return {{QStringLiteral("iso"), QStringLiteral("YYYY-MM-DD")},
                {QStringLiteral("dmy"), QStringLiteral("DD/MM/YYYY")},
                {QStringLiteral("mdy"), QStringLiteral("MM/DD/YYYY")}};
    }
    if (key == currency) {
        QList<SettingChoice> out;
        for (const QString& code : supportedCurrencies()) out.append({code, code});
        return out;
    }
    if (key == firstDayWeek) {
        // The stored text is the day's number, not its place in the list: a stored "6" shows item
        // 1, Saturday.
        return {{QStringLiteral("1"), t.settingsMonday()},
                {QStringLiteral("6"), t.settingsSaturday()},
                {QStringLiteral("7"), t.settingsSunday()}};
    }
    return {};
}

namespace {

// Gives -1 both for an absent value and for one that no item has, so callers treat the two alike.
// The comparison is exact, so case counts.
int indexOf(const QList<SettingChoice>& choices, const std::optional<QString>& stored) {
    if (!stored) return -1;
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].value == *stored) return i;
    }
    return -1;
}

}  // namespace

int shownChoiceIndex(const QList<SettingChoice>& choices, const std::optional<QString>& stored) {
    if (choices.isEmpty()) return -1;
    const int found = indexOf(choices, stored);
    // With the theme items, "dark" gives 2, while an absent text or an unlisted one such as "Dark"
    // gives 0.
    return found >= 0 ? found : 0;
}

QList<SettingChoice> walletChoices(const AppLocalizations& t, const QList<Wallet>& wallets) {
    QList<SettingChoice> out;
    out.reserve(wallets.size());
    for (const Wallet& w : wallets) out.append({w.id, localizedWalletName(t, w)});
    return out;
}

int shownWalletIndex(const QList<SettingChoice>& wallets, const std::optional<QString>& stored) {
    if (wallets.isEmpty()) return -1;
    const int found = indexOf(wallets, stored);
    return found >= 0 ? found : 0;
}

QList<SettingChoice> categoryChoices(const AppLocalizations& t, const QList<Category>& categories) {
    QList<SettingChoice> out;
    out.reserve(categories.size() + 1);
    // This item comes first, so the category at position i is item i + 1, and the list has one
    // item even without categories.
    out.append({QString(), t.settingsNoDefaultCategory()});
    for (const Category& c : categories) out.append({c.id, localizedCategoryName(t, c)});
    return out;
}

int shownCategoryIndex(const QList<SettingChoice>& categories, const std::optional<QString>& stored) {
    const int found = indexOf(categories, stored);
    // There is no check for an empty list, because categoryChoices puts at least the "All" item in
    // it.
    return found >= 0 ? found : 0;
}

int checkedAccentIndex(const std::optional<QString>& stored) {
    // value_or evaluates its argument even when an accent is stored, so the palette must not be
    // empty.
    return int(stylePalette().indexOf(stored.value_or(stylePalette().first())));
}

QString savedTagsText(const QStringList& tags) {
    QStringList sorted = tags;
    // The tags b, A, b become b, A here and "A, b" after the sort. This works on a copy, so the
    // caller's list keeps its order.
    sorted.removeDuplicates();
    std::sort(sorted.begin(), sorted.end());  // code-unit order
    return sorted.join(QStringLiteral(", "));
}

QStringList savedTagsFrom(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        // For "food, Food,, food" the trimmed pieces are food, Food, an empty one and food, which
        // leaves food and Food.
        if (!tag.isEmpty() && !out.contains(tag)) out.append(tag);
    }
    return out;
}

QString integrityReportText(const AppLocalizations& t, const IntegrityReport& report) {
    QStringList lines{report.isHealthy() ? t.integrityHealthy() : t.integrityIssues()};
    // The details are added whatever the verdict was, so a report without details is the verdict
    // line alone.
    lines += report.issues;
    if (report.runningTotalsDiffer) lines += t.integrityTotalsDiffer();
    lines += report.missingAttachments;
    for (const UnreadableRecord& record : report.unreadableRecords) {
        lines += t.integrityUnreadableRecord(record.table, record.id, record.column);
    }
    return lines.join(QLatin1Char('\n'));
}

QString unusedAttachmentsLine(const AppLocalizations& t, const AttachmentCleanupResult& found) {
    return t.cleanupUnusedFound() + QStringLiteral(": ") + DisplayText::count(found.count) +
           QStringLiteral(" \u2022 ") + fileSizeText(t, found.bytes);
}

}  // namespace fenmor
