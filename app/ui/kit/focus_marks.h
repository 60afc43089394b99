#pragma once
// The focus is marked for whoever is at the keyboard. A control shows its
// focus mark (the style sheet's tint or border, a ring it paints itself)
// when the focus came to it while the user's last input was a key: Tab, an
// arrow, a shortcut, Escape closing a page. The focus that a click gave, that
// came back to a control when a page or sheet opened with the mouse closed,
// or that Qt moved on when the focused control was hidden carries no mark,
// though Tab goes on from that control as ever; a key pressed while such a
// control holds the focus marks it, and a press of the mouse takes the mark
// off again. A dialog or sheet answers the control that opened it, so the
// keys that answered it (a name typed, Return, Escape) do not mark the focus
// it gives back to a control a click had reached; a page is a place of its
// own, and the key that leaves it marks the focus it gives back.
//
// The mark is the dynamic property "fenmorFocusMark" on the focused widget:
// the style sheet's rules select on it ([fenmorFocusMark="true"]:focus), and
// a widget that paints its own mark asks FocusMarks::shown().

#include <QObject>

class QPainter;
class QRect;
class QWidget;

namespace fenmor::ui {

class FocusMarks : public QObject {
    Q_OBJECT
public:
    // The name of the dynamic property that carries the mark.
    static constexpr const char* kProperty = "fenmorFocusMark";

    // One watcher for every window of the application; a second call changes
    // nothing.
    static void installOnApplication();
    // Whether `widget` has the focus and shows it.
    static bool shown(const QWidget* widget);
    // Takes the mark off `widget`, which keeps the focus; a key pressed on
    // it marks it again.
    static void clear(QWidget* widget);
    // The mark of a tile or card that paints itself, around `bounds` with
    // corners of `radius`: a ring in the theme's accent at the edge and one
    // of the light card surface inside it, so that it shows on a fill of any colour,
    // the accent's own included.
    static void paintRing(QPainter& painter, const QRect& bounds, qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void mark(QWidget* widget, bool on);

    bool atKeyboard_ = false;
};

}  // namespace fenmor::ui
