#pragma once
// Everything the application shows above its main frame lives inside the one
// main window as a layer of the OverlayHost: pushed pages, bottom sheets,
// dialogs, snack bars, the top banner, the tour spotlight and the lock screen.
// Nothing opens a top-level window, so the lock screen can cover it all.
//
// Layers are children of the host widget (the main window's central widget),
// stacked above its content in bands:
//
//   content < routes (pages, sheets, dialogs, in the order opened)
//           < feedback (the top banner) < tour < lock
//
// Inside the routes band a snack bar sits directly above the topmost page (or
// above the content when no page is pushed), so the sheets and dialogs opened
// over that page cover it, as they cover the page.
//
// A modal layer fills the host: clicks never reach what lies beneath, and the
// keyboard focus is kept inside the topmost modal layer (Tab cannot wander
// under a dialog). When a modal layer closes, the focus returns to where it
// was before the layer opened. Escape, and a click on the scrim, close the
// topmost modal layer when it is dismissible. Bind no other Escape shortcut in
// the window: make a layer dismissible instead.
//
// Routes, snack bars and the banner make their own layers (Navigator,
// SnackBarQueue, TopBanner). A layer of one's own, such as the lock screen or
// the tour spotlight: create an OverlayLayer of its band, fill it (a layout
// works; setAutoFillBackground or a scrim colour paints it), addLayer it, and
// removeLayer it to close. Before locking, Navigator::closeAll removes every
// route above the main frame.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class QShortcut;

namespace fenmor::ui {

class Navigator;
class SnackBarQueue;
class TopBanner;

enum class OverlayBand { routes, feedback, tour, lock };

class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit OverlayLayer(OverlayBand band, QWidget* parent = nullptr);

    OverlayBand band() const { return band_; }

    // Modal (the default): fills the host and takes input and focus from
    // everything beneath. Not modal: covers only placement()'s rectangle and
    // leaves the rest of the window usable (snack bar, banner).
    bool isModal() const { return modal_; }
    void setModal(bool modal);

    // Whether a click on the scrim or Escape asks to close the layer
    // (dismissRequested). Off by default.
    bool isDismissible() const { return dismissible_; }
    void setDismissible(bool dismissible);
    // Whether the click on the scrim that closes the layer goes on to what
    // lies beneath, as if the layer had not been there: for a layer that only
    // reports, so that the user's next click does what it was aimed at. Off
    // by default: a layer that asks something keeps the page from a click
    // meant to close it.
    void setPassesClosingClick(bool passes) { passesClosingClick_ = passes; }

    // The dimmed backdrop painted over what lies beneath; none by default.
    QColor scrimColor() const { return scrim_; }
    void setScrimColor(const QColor& color);

    // The layer's visible card (dialog, sheet). A click inside it never counts
    // as a click on the scrim.
    QWidget* card() const { return card_; }
    void setCard(QWidget* card);

    // The widget that receives the focus when the layer opens: its focus
    // proxy when it has one, else its first control in tab order; without
    // such a control (or without an initial widget) the layer's first control.
    void setInitialFocus(QWidget* widget);
    // Puts the focus inside the layer as described above.
    void focusFirst();

    // Full-window pages; the snack bar follows the topmost one.
    bool isPage() const { return page_; }
    void setPage(bool page) { page_ = page; }
    bool followsTopPage() const { return followsTopPage_; }
    void setFollowsTopPage(bool follows) { followsTopPage_ = follows; }

    // True once the host has removed the layer; the widget itself is deleted
    // later. StillShown answers false for everything inside a closing layer.
    bool isClosing() const { return closing_; }
    // Whether `widget` lies inside a layer that is closing.
    static bool isInsideClosingLayer(const QWidget* widget);

    // The layer's rectangle in a host of this size; modal layers fill it.
    virtual QRect placement(const QRect& hostRect) const;

signals:
    void dismissRequested();
    // Modality or dismissibility changed (the host re-reads them).
    void behaviourChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class OverlayHost;
    bool insideCard(const QPoint& position) const;

    OverlayBand band_;
    bool modal_ = true;
    bool dismissible_ = false;
    bool page_ = false;
    bool followsTopPage_ = false;
    bool closing_ = false;
    bool pressedOnScrim_ = false;
    bool passesClosingClick_ = false;
    QColor scrim_ = Qt::transparent;
    QPointer<QWidget> card_;
    QPointer<QWidget> initialFocus_;
    QPointer<QWidget> focusBefore_;
    bool focusBeforeMarked_ = false;  // whether focusBefore_ showed its focus when the layer opened
};

class OverlayHost : public QObject {
    Q_OBJECT
public:
    // Installs itself on `hostWidget` (it becomes the host's child).
    explicit OverlayHost(QWidget* hostWidget);
    ~OverlayHost() override;

    // The host that `widget` lies in (the widget may be the host widget, its
    // content or anything inside a layer), or nullptr.
    static OverlayHost* of(const QWidget* widget);

    QWidget* hostWidget() const { return host_; }

    // Shows the layer above its band (the host takes ownership), sizes it and,
    // for a modal layer, moves the focus into it.
    void addLayer(OverlayLayer* layer);
    // Marks the layer closing, hides it and deletes it later. Safe to call
    // from a signal of a widget inside the layer.
    void removeLayer(OverlayLayer* layer);

    // The open layers, bottom to top as stacked.
    QList<OverlayLayer*> layers() const;
    OverlayLayer* topModalLayer() const;
    // Asks the topmost modal layer to close when it is dismissible, as Escape
    // does. Returns whether it asked.
    bool dismissTop();
    // Re-places every layer, e.g. after a non-modal layer's content changed.
    void relayout();

    Navigator& navigator() const { return *navigator_; }
    SnackBarQueue& snackBars() const { return *snackBars_; }
    TopBanner& banner() const { return *banner_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restack();
    void scheduleRestack();
    void updateEscape();
    void onFocusChanged(QWidget* old, QWidget* now);
    void forget(QObject* layer);
    QList<OverlayLayer*> stackingOrder() const;

    QPointer<QWidget> host_;
    // In the order added. Raw pointers: a layer leaves the list when it is
    // removed or, at the latest, when it emits destroyed.
    std::vector<OverlayLayer*> layers_;
    QShortcut* escape_ = nullptr;
    bool restackScheduled_ = false;
    Navigator* navigator_ = nullptr;
    SnackBarQueue* snackBars_ = nullptr;
    TopBanner* banner_ = nullptr;
};

}  // namespace fenmor::ui
