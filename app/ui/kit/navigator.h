#pragma once
// The in-window navigator: pages, bottom sheets and dialogs as routes above
// the main frame, each closing with a typed result.
//
//   auto route = OverlayHost::of(this)->navigator().showSheet<QString>(
//       list, {.objectName = "wallet-picker", .heightFraction = 0.65},
//       StillShown(this).bind([this](std::optional<QString> chosen) { ... }));
//   connect(list, &Picker::chosen, list, [route](const QString& v) { route.finish(v); });
//
// A route closes exactly once: finish(value) delivers the value, dismiss()
// (also the back button, "Cancel", a scrim click, Escape, dragging a sheet
// down, pop() and closeAll()) delivers std::nullopt. The callback runs after
// the route's layer is hidden; the layer and the content are deleted later,
// so finishing from a signal of a widget inside the route is safe. Result
// types must be copyable.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <vector>

#include "ui/kit/overlay_host.h"

namespace fenmor::ui {

class DialogFrame;

enum class RouteKind { page, sheet, dialog };

struct PageOptions {
    QString title{};
    QString backTooltip{};
    QString objectName{};                                  // the page's key
    QString backObjectName = QStringLiteral("page-back");  // the back button's key
    // Buttons at the end of the bar, in this order; the page takes them over.
    QList<QWidget*> actions{};
};

struct SheetOptions {
    QString objectName{};  // the sheet's key
    // Height as a fraction of the window (0.65 for the search lists); none:
    // as high as the content needs, at most maxHeightFraction.
    std::optional<double> heightFraction{};
    double maxHeightFraction = 0.92;
    int maxWidth = 640;
    bool dragHandle = true;
    bool dismissible = true;  // scrim click, Escape and drag close it
};

struct DialogOptions {
    bool dismissible = true;  // scrim click and Escape close it
    int maxWidth = 560;
    // The scrim click that closes it also reaches what lies beneath (a
    // dialog that only reports: OverlayLayer::setPassesClosingClick).
    bool passesClosingClick = false;
};

// One open route. Owned by the navigator; reach it through Route<T>.
class RouteEntry : public QObject {
    Q_OBJECT
public:
    RouteKind kind() const { return kind_; }
    bool isOpen() const { return !closed_; }
    QWidget* content() const { return content_; }
    OverlayLayer* layer() const { return layer_; }

    // Closes the route; an empty value means dismissed. Later calls do nothing.
    void complete(std::any result);
    // Whether the scrim, Escape and dragging may close a sheet or dialog.
    void setDismissible(bool dismissible);
    // A page's title in its bar, as what the page shows is renamed; nothing
    // for a sheet or a dialog.
    void setTitle(const QString& title);

private:
    friend class Navigator;
    RouteEntry(Navigator& navigator, RouteKind kind, OverlayLayer* layer, QWidget* content,
               std::function<void(std::any)> deliver);

    void applyDismissible();
    // Closes the route and hands back the delivery of its result, to be run
    // once every route that closes together is closed.
    std::function<void()> close(std::any result);

    Navigator& navigator_;
    RouteKind kind_;
    QPointer<OverlayLayer> layer_;
    QPointer<QWidget> content_;
    QPointer<QWidget> dialog_;  // the DialogFrame of a dialog route
    std::function<void(std::any)> deliver_;
    bool dismissible_ = false;
    bool closed_ = false;
};

// A light handle to an open route; copies refer to the same route, and a
// handle of a closed route does nothing.
template <class T>
class Route {
public:
    Route() = default;

    void finish(T value) const {
        if (entry_) entry_->complete(std::any(std::move(value)));
    }
    void dismiss() const {
        if (entry_) entry_->complete(std::any());
    }
    bool isOpen() const { return entry_ && entry_->isOpen(); }
    void setDismissible(bool dismissible) const {
        if (entry_) entry_->setDismissible(dismissible);
    }
    void setTitle(const QString& title) const {
        if (entry_) entry_->setTitle(title);
    }
    QWidget* content() const { return entry_ ? entry_->content() : nullptr; }

private:
    friend class Navigator;
    explicit Route(RouteEntry* entry) : entry_(entry) {}
    QPointer<RouteEntry> entry_;
};

class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(OverlayHost& host);
    ~Navigator() override;

    // A full-window page with a bar holding the back button and the title.
    template <class T>
    Route<T> pushPage(QWidget* content, const PageOptions& options,
                      std::function<void(std::optional<T>)> onResult = {}) {
        return Route<T>(openPage(content, options, deliverAs<T>(std::move(onResult))));
    }

    // A bottom sheet sliding up over a scrim.
    template <class T>
    Route<T> showSheet(QWidget* content, const SheetOptions& options,
                       std::function<void(std::optional<T>)> onResult = {}) {
        return Route<T>(openSheet(content, options, deliverAs<T>(std::move(onResult))));
    }

    // A dialog card centred over a scrim. "Cancel" dismisses it; while the
    // dialog is busy it cannot be dismissed.
    template <class T>
    Route<T> showDialog(DialogFrame* dialog, std::function<void(std::optional<T>)> onResult = {},
                        const DialogOptions& options = {}) {
        return Route<T>(openDialog(dialog, options, deliverAs<T>(std::move(onResult))));
    }

    // Open routes, bottom first.
    int depth() const { return int(routes_.size()); }
    QWidget* topContent() const;
    RouteEntry* topRoute() const;

    // Dismisses the topmost route; false when none is open.
    bool pop();
    // Dismisses every route (what is left is the main frame): all of them are
    // closed first, then their callbacks run from the top down, so a page
    // that closes with its dialog is no longer shown when the dialog's answer
    // comes. Routes opened by the callbacks meanwhile stay open.
    void closeAll();

    OverlayHost& host() const { return host_; }

signals:
    void depthChanged(int depth);

private:
    friend class RouteEntry;

    template <class T>
    static std::function<void(std::any)> deliverAs(std::function<void(std::optional<T>)> onResult) {
        return [callback = std::move(onResult)](std::any value) {
            if (!callback) return;
            if (!value.has_value()) {
                callback(std::nullopt);
            } else {
                callback(std::optional<T>(std::any_cast<T>(std::move(value))));
            }
        };
    }

    RouteEntry* openPage(QWidget* content, const PageOptions& options, std::function<void(std::any)> deliver);
    RouteEntry* openSheet(QWidget* content, const SheetOptions& options, std::function<void(std::any)> deliver);
    RouteEntry* openDialog(DialogFrame* dialog, const DialogOptions& options, std::function<void(std::any)> deliver);
    RouteEntry* open(RouteKind kind, OverlayLayer* layer, QWidget* content, std::function<void(std::any)> deliver);
    void detach(RouteEntry* entry);

    OverlayHost& host_;
    std::vector<QPointer<RouteEntry>> routes_;
};

}  // namespace fenmor::ui
