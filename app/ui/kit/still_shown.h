#pragma once
// The "still shown" check after an asynchronous step. A page captures a guard
// before it awaits something (a dialog, a sheet, a query) and checks it when
// the answer comes; an answer that arrives after the page has gone is dropped
// without a message.
//
//   const StillShown shown(this);
//   navigator.showDialog<bool>(dialog, [this, shown](std::optional<bool> ok) {
//       if (!shown) return;
//       ...
//   });
//   // or, the same: navigator.showDialog<bool>(dialog, shown.bind([this](std::optional<bool> ok) { ... }));
//
// A widget is still shown while it exists and does not lie inside a route or
// layer that is closing (its deletion comes later than its closing).

#include <QPointer>
#include <QWidget>
#include <utility>

namespace fenmor::ui {

class StillShown {
public:
    StillShown() = default;
    explicit StillShown(const QWidget* widget) : widget_(const_cast<QWidget*>(widget)) {}

    bool isShown() const;
    explicit operator bool() const { return isShown(); }

    // Wraps a callback so that it runs only while the widget is still shown.
    template <class F>
    auto bind(F callback) const {
        return [guard = *this, callback = std::move(callback)](auto&&... args) mutable {
            if (guard) callback(std::forward<decltype(args)>(args)...);
        };
    }

private:
    QPointer<QWidget> widget_;
};

}  // namespace fenmor::ui
