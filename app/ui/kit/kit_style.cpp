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
    QColor disabled = theme.onSurface;
    disabled.setAlpha(30);
    palette.setColor(QPalette::Disabled, QPalette::Button, disabled);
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
    button->setPalette(palette);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
}

void setKey(QWidget* widget, const QString& key, const char* fallback) {
    widget->setObjectName(key.isEmpty() ? QString::fromLatin1(fallback) : key);
}

void fadeIn(QWidget* widget, int milliseconds) {
    if (milliseconds <= 0 || !widget) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(easeOutCubic());
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start();
}

}  // namespace fenmor::ui::detail
