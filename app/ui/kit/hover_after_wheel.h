#pragma once
// A turn of the wheel moves a page under a pointer that stays where it is,
// and Qt tells the widgets that the pointer left or entered them only when
// the pointer itself moves: the card the page took away kept its hover tint,
// and the one brought under the pointer showed none. After each turn of the
// wheel the watcher hands the hover on as a move of the pointer would: the
// widgets no longer under it are left, those now under it entered.

#include <QObject>
#include <QPointF>
#include <QPointer>

#include "ui/kit/queued_call.h"

class QWidget;

namespace fenmor::ui {

class HoverAfterWheel : public QObject {
    Q_OBJECT
public:
    // One watcher for every window of the application; a second call
    // changes nothing.
    static void installOnApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HoverAfterWheel(QObject* parent);
    // The widgets of `window_` are left or entered as the pointer at `at_`
    // now finds them, once the page has moved.
    void handOn();

    QPointer<QWidget> window_;
    QPointF at_;
    bool afterWheel_ = false;  // no move of the pointer since the last turn of the wheel
    QueuedCall handOn_;
};

}  // namespace fenmor::ui
