#pragma once
// The page frame and the small building blocks every ledger page shares: the
// section title row, the empty-list placeholder and a text label that stops
// after a number of lines with an ellipsis. None keeps state of the ledger;
// each is built from its arguments and the active theme.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/kit/painted_once.h"

class QLabel;
class QPainter;
class QRect;
class QPushButton;
class QScrollArea;
class QStyleOptionViewItem;
class QToolButton;

class QVBoxLayout;

class QLayout;

namespace fenmor {

// The horizontal padding of a page in a window `windowWidth` wide: 24 from
// 700 pixels on, else 16.
int pagePaddingFor(int windowWidth);

// Text that wraps onto at most `maxLines` lines and ends in an ellipsis when it
// needs more; in the reading direction of the widget.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ClampedLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int maxLines() const { return maxLines_; }
    // An invalid colour paints in the palette's text colour.
    void setColor(const QColor& color);
    QColor color() const;

    // The lines shown at `width`, the last one cut when the text goes on.
    QStringList linesFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Forgets the lines and the hint measured for the old text, font or direction.
    void forgetLayout();

    QString text_;
    int maxLines_;
    QColor color_;
    // A layout asks for the height at a width many times over (the size
    // hint, each height-for-width pass, every paint): the lines are laid out
    // once per width until the text, the font or the direction changes.
    mutable int linesWidth_ = -1;
    mutable QStringList lines_;
    mutable QSize hint_;
    ui::PaintedOnce face_;
};

// The frame of a page's content: centred, at most 1200 pixels wide, with the
// page padding for the width of the window it is shown in.
class PageBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 1200;

    explicit PageBody(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    QWidget* content_;
};

// A frameless scroll area named `objectName` that scrolls up and down only;
// its widget follows the area's width.
QScrollArea* verticalScrollArea(QWidget* parent = nullptr, const QString& objectName = {});

// Fills `page` with a frameless vertical scroll area named `scrollName`
// around a PageBody, and returns the body's column for the page's sections
// (no spacing, `topMargin` above the first).
QVBoxLayout* scrollingPageColumn(QWidget* page, const QString& scrollName, int topMargin);

// Sets the widget's font to `pixels` pixels, bold or not.
void setPixelFont(QWidget* widget, int pixels, bool bold);

// Empties `layout` before it is filled again: its widgets are hidden at once
// and deleted later, since one of them may hold the button being pressed.
void clearLayoutLater(QLayout* layout);

// The part of a page that is built anew whenever what it shows changes (a
// provider's value, the language). renew() takes the part shown out and
// gives the column of an empty new one, named `objectName`, put into the
// page's `column` with `stretch` at `index` (at the end for -1); its margins
// and spacing are 0 until the caller sets them.
class RebuiltSection {
public:
    // What becomes of the part taken out: deleted at once, so that a keyed
    // control is never found twice, or kept on the page until the new part
    // shows and then hidden and deleted after the event being handled, since
    // one of its widgets may be the button being pressed. A layout shows the
    // widgets put into it only on a later turn of the event loop, which may
    // come after a long pass (every provider reading a restored ledger): the
    // part kept meanwhile keeps the page from going blank and its scroll
    // position from falling back to the top.
    enum class Old { deletedNow, deletedLater };
    explicit RebuiltSection(Old old) : old_(old) {}

    QVBoxLayout* renew(QVBoxLayout* column, const QString& objectName, int stretch = 0, int index = -1);
    // The newest part; none before the first renew().
    QWidget* widget() const { return widget_; }

private:
    Old old_;
    QPointer<QWidget> widget_;
    QPointer<QWidget> leaving_;  // still shown until widget_ shows
};

// The tint of a list row that a delegate paints under the mouse or with the
// focus (the focus a little stronger, and only while its view shows the
// keyboard focus: ui::FocusMarks); nothing for a row in neither state.
void paintRowTint(QPainter* painter, const QRect& row, const QStyleOptionViewItem& option);

// The title line of a sheet ("sheet-title"): wrapped, 22 px bold.
QLabel* sheetTitle(const QString& text, QWidget* parent);

// A label in the theme's quiet colour of subtitles, named `objectName` when
// one is given.
QLabel* mutedLabel(const QString& text, QWidget* parent, const QString& objectName = {});
// An empty error line named `objectName`: plain text (a message may quote
// what was typed or read) that wraps, in the theme's error colour.
QLabel* errorLabel(QWidget* parent, const QString& objectName);

// The content of a bottom sheet for Navigator::showSheet: a widget named
// `objectName` laid out as one column with `margins` and `spacing`. The
// column's parentWidget() is the sheet.
QVBoxLayout* sheetColumn(const QString& objectName, const QMargins& margins = {}, int spacing = 0);

// What the scroll area of a scrolling column and its body paint behind the
// column: the window's background, or nothing, so that the sheet's, dialog's
// or card's own surface shows through.
enum class ScrollBackground { own, none };

// Makes `body` the scrolled widget of a frameless vertical scroll area named
// `scrollName` (verticalScrollArea) with `parent`, which the caller puts
// where it goes.
QScrollArea* scrollingBody(QWidget* body, const QString& scrollName, ScrollBackground background,
                           QWidget* parent = nullptr);

// A column that scrolls up and down: `scroll` (scrollingBody) holds `body`,
// laid out as `column` with `margins` and `spacing`.
struct ScrollingColumn {
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* column;
};
ScrollingColumn scrollingColumn(const QString& scrollName, const QMargins& margins, int spacing,
                                ScrollBackground background = ScrollBackground::own);

// A sheet whose column scrolls as a whole: `sheet` (named `objectName`) holds
// only the scrolling column's area, named `scrollName`; `column` (with
// `margins` and `spacing`) lies on its scrolled widget, `body`.
struct ScrollingSheet {
    QWidget* sheet;
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* column;
};
ScrollingSheet scrollingSheetColumn(const QString& objectName, const QString& scrollName, const QMargins& margins,
                                    int spacing, ScrollBackground background = ScrollBackground::own);

struct SectionHeadingOptions {
    QString title{};
    // A text button after the title; shown when a label is given.
    QString actionLabel{};
    std::function<void()> onAction{};
    // An icon button at the end; shown when an icon is given.
    QString iconName{};
    QString iconTooltip{};
    QString iconKey{};
    std::function<void()> onIcon{};
    QString objectName{};
};

// The title row above a section: the title taking the free width, then the
// text action, then the icon action.
class SectionHeading : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeading(const SectionHeadingOptions& options, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QPushButton* actionButton() const { return action_; }  // nullptr without an action
    QToolButton* iconButton() const { return icon_; }      // nullptr without an icon

private:
    QLabel* title_;
    QPushButton* action_ = nullptr;
    QToolButton* icon_ = nullptr;
};

// The placeholder of an empty list: a large icon in the outline colour and
// the message below it, centred.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& message, const QString& iconName, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }

private:
    QLabel* message_;
};

}  // namespace fenmor
