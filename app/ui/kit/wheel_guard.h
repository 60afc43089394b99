#pragma once
// Drop-downs and spin boxes turn their value with the mouse wheel, focused or
// not. On a page that scrolls, a wheel meant for the page would then change
// whichever setting passes under the pointer. The guard lets such a control
// take the wheel only once the user has given it the keyboard focus (a click
// or Tab), and hands the wheel on to what encloses it otherwise, so the page
// scrolls on.

#include <QObject>

class QWidget;

namespace fenmor::ui {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // One guard for every drop-down and spin box of the application, those
    // made later included; a second call changes nothing.
    static void installOnApplication();
    // Whether `widget` is a control the guard looks after.
    static bool guards(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace fenmor::ui
