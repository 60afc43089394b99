#pragma once
// Internal to the kit: the looks its own widgets share. Buttons carry the
// dynamic property "fenmorButton" ("filled", "text" or "inverse-text") so the
// application's style sheet can style them; the palette set here is what
// shows without one.

#include <QColor>
#include <QEasingCurve>

class QPushButton;
class QWidget;

namespace fenmor::ui::detail {

void styleFilledButton(QPushButton* button);
void styleTextButton(QPushButton* button);
// A text button on the inverse surface (a snack bar's action), in the inverse accent.
void styleInverseTextButton(QPushButton* button);
// Selection colours of lists and calendars from the kit's theme.
void styleSelection(QWidget* widget);
// `top` laid over `bottom` at `opacity`, as one opaque colour.
QColor blend(const QColor& bottom, const QColor& top, qreal opacity);
// A caller's key, or the kit's fallback when the caller gave none.
void setKey(QWidget* widget, const QString& key, const char* fallback);

// Fades `widget` in over `milliseconds` (0: nothing to do), then removes the
// effect so the widget paints normally afterwards.
void fadeIn(QWidget* widget, int milliseconds);

inline QEasingCurve easeOutCubic() { return QEasingCurve(QEasingCurve::OutCubic); }

}  // namespace fenmor::ui::detail
