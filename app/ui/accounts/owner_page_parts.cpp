/*
 * Paints the rounded card and turns stored settings into a currency and a colour scheme. Both
 * settings are read through settingValue, so a missing value reaches currencyFrom or
 * accentColorFrom as none, and they pick the fallback.
 */
#include "ui/accounts/owner_page_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "core/setting_keys.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/finance_style.h"

namespace fenmor::ownerparts {

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on each side: a 100 by 60 widget gets a 99 by 59 card, whose smoothed edge
    // is not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(path, financeSurfaces().card);
}

std::optional<QString> settingValue(AppProviders* providers, const QString& key) {
    if (!providers) return std::nullopt;
    if (const auto* data = providers->setting(key).value().data()) return *data;
    return std::nullopt;
}

QString ledgerCurrency(AppProviders* providers) {
    return currencyFrom(settingValue(providers, settings_keys::currency));
}

ui::ColorScheme colorScheme(AppProviders* providers) {
    return ui::buildFenmorTheme(ui::accentColorFrom(settingValue(providers, settings_keys::accentColor)),
                                financeSurfaces().dark ? ui::Brightness::dark : ui::Brightness::light)
        .colors;
}

}  // namespace fenmor::ownerparts
