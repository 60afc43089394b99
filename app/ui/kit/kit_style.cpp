/*
 * Dresses buttons and selections in the colours of the current theme, and holds the small helpers
 * for mixing colours, naming widgets and fading them in. The theme is read when a style function
 * runs and its colours are copied into the widget's palette, so a widget styled before a change of
 * theme keeps the old ones until it is styled again.
 */
#include "ui/kit/kit_style.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPushButton>

#include "ui/kit/kit_theme.h"

namespace fenmor::ui::detail {

void styleFilledButton(QPushButton* button) {
    const KitTheme& theme = KitTheme::current();
    button->setProperty("fenmorButton", QStringLiteral("filled"));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, theme.primary);
    palette.setColor(QPalette::ButtonText, theme.onPrimary);
    // Disabled colours are mixed to opaque ones: with a card channel of 255 and a text channel of
    // 25, 12 percent gives 227.
    palette.setColor(QPalette::Disabled, QPalette::Button, blend(theme.surfaceContainerLow, theme.onSurface, 0.12));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, blend(theme.surfaceContainerLow, theme.onSurface, 0.38));
    button->setPalette(palette);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
}

void styleTextButton(QPushButton* button) {
    const KitTheme& theme = KitTheme::current();
    button->setProperty("fenmorButton", QStringLiteral("text"));
    button->setFlat(true);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, theme.primary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, blend(theme.surfaceContainerLow, theme.onSurface, 0.38));
    button->setPalette(palette);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
}

void styleInverseTextButton(QPushButton* button) {
    const KitTheme& theme = KitTheme::current();
    button->setProperty("fenmorButton", QStringLiteral("inverse-text"));
    button->setFlat(true);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, theme.inversePrimary);
    button->setPalette(palette);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
}

void styleSelection(QWidget* widget) {
    const KitTheme& theme = KitTheme::current();
    QPalette palette = widget->palette();
    // The Disabled group keeps its own selection colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, theme.primary);
        palette.setColor(group, QPalette::HighlightedText, theme.onPrimary);
    }
    widget->setPalette(palette);
}

// Alpha of both colours is ignored, and `opacity` is not clamped, so callers keep it between 0 and
// 1.
QColor blend(const QColor& bottom, const QColor& top, qreal opacity) {
    auto mix = [opacity](int b, int t) { return qRound(b + (t - b) * opacity); };
    return QColor(mix(bottom.red(), top.red()), mix(bottom.green(), top.green()), mix(bottom.blue(), top.blue()));
}

void setKey(QWidget* widget, const QString& key, const char* fallback) {
    widget->setObjectName(key.isEmpty() ? QString::fromLatin1(fallback) : key);
}

void fadeIn(QWidget* widget, int milliseconds) {
    if (milliseconds <= 0 || !widget) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    // The animation is a child of the effect. A second fadeIn() replaces the effect, which deletes
    // the first one with its animation, so the earlier fade cannot finish later and strip the new
    // effect.
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(easeOutCubic());
    QObject::connect(animation, &QPropertyAnimation::finished, widget,
                     [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start();
}

}  // namespace fenmor::ui::detail
