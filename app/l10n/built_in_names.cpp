/*
 * Chooses the shown name of a seeded record by its system key, taking the text from the catalogue
 * passed in rather than the active one. A missing or unrecognised key falls back to the stored
 * name.
 */
#include "l10n/built_in_names.h"

#include <QHash>

namespace fenmor {

QString builtInWalletName(const AppLocalizations& texts, const std::optional<QString>& systemKey,
                          const QString& storedName) {
    // An empty optional compares unequal to the string, so a wallet without a system key also
    // returns here.
    if (systemKey != QStringLiteral("wallet.cash")) return storedName;
    return texts.walletTypeCash();
}

QString builtInCategoryName(const AppLocalizations& texts, const std::optional<QString>& systemKey,
                            const QString& storedName) {
    if (!systemKey) return storedName;
    using Text = QString (AppLocalizations::*)() const;
    // Built once and shared by both languages: it holds member pointers, not texts, and the
    // virtual call at the end picks the language from `texts`.
    static const QHash<QString, Text> builtIn{
        {QStringLiteral("home"), &AppLocalizations::categoryNameHome},
        {QStringLiteral("personal"), &AppLocalizations::categoryNamePersonal},
        {QStringLiteral("car"), &AppLocalizations::categoryNameCar},
        {QStringLiteral("work"), &AppLocalizations::categoryNameWork},
        {QStringLiteral("groceries"), &AppLocalizations::categoryNameGroceries},
        {QStringLiteral("electricity"), &AppLocalizations::categoryNameElectricity},
        {QStringLiteral("internet"), &AppLocalizations::categoryNameInternet},
        {QStringLiteral("maintenance"), &AppLocalizations::categoryNameMaintenance},
        {QStringLiteral("food"), &AppLocalizations::categoryNameFood},
        {QStringLiteral("clothes"), &AppLocalizations::categoryNameClothes},
        {QStringLiteral("entertainment"), &AppLocalizations::categoryNameEntertainment},
        {QStringLiteral("health"), &AppLocalizations::categoryNameHealth},
        {QStringLiteral("fuel"), &AppLocalizations::categoryNameFuel},
        {QStringLiteral("parking"), &AppLocalizations::categoryNameParking},
        {QStringLiteral("equipment"), &AppLocalizations::categoryNameEquipment},
        {QStringLiteral("transportation"), &AppLocalizations::categoryNameTransportation},
        {QStringLiteral("purchases"), &AppLocalizations::categoryNamePurchases},
    };
    // Only the first "category." goes, wherever it stands.
    QString name = *systemKey;
    const qsizetype prefix = name.indexOf(QStringLiteral("category."));
    // 9 is the length of "category.". So "category.food" becomes "food" and is found, as a bare
    // "food" is, while "category.category.food" leaves "category.food", which is not in the table
    // and shows the stored name.
    if (prefix >= 0) name.remove(prefix, 9);
    const auto it = builtIn.constFind(name);
    if (it == builtIn.constEnd()) return storedName;
    return (texts.*(it.value()))();
}

}  // namespace fenmor
