#pragma once
// What the people page and an owner's own page share: the plain rounded card
// behind a sum or a balance, and the ledger's currency and colours as the
// stored settings give them.

#include <QString>
#include <QWidget>
#include <optional>

#include "ui/theme.h"

namespace fenmor {

class AppProviders;

namespace ownerparts {

// A rounded card of the theme's low surface behind its layout.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};

// The stored value of the setting `key`; none without providers or while it loads.
std::optional<QString> settingValue(AppProviders* providers, const QString& key);
// The ledger's currency code.
QString ledgerCurrency(AppProviders* providers);
// The colours of the stored accent in the brightness shown.
ui::ColorScheme colorScheme(AppProviders* providers);

}  // namespace ownerparts
}  // namespace fenmor
