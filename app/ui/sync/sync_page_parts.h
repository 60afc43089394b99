#pragma once
// The small building blocks of the sync pages: cards, tappable rows, plain
// text labels (names and platforms come from other devices, so they are never
// read as markup), buttons in the theme's styles and the way to the page's
// snack bar.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QString>

class QPushButton;

namespace fenmor::syncparts {

// In a right-to-left layout, each line begins with a right-to-left mark, so
// that a line starting with a Latin device name or address still reads from
// the right; unchanged otherwise.
QString directed(const QString& text);
// In a right-to-left layout, the value isolated from the text around it, so
// that a Latin name or "1/2" keeps its own order; unchanged otherwise.
QString isolated(const QString& value);
// A card of the theme: the low container with rounded corners.
QFrame* card(const QString& objectName, QWidget* parent);
// A label that shows its text as it is, wrapping.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& objectName = {});
// "filled", "outlined" or "text".
QPushButton* button(const QString& text, const QString& iconName, const char* style, const QString& objectName,
                    QWidget* parent);
// Shows `message` in the snack bar of the window `anchor` is in.
void showMessage(QWidget* anchor, const QString& message);

// A row with a leading icon, a title, a second line and an optional trailing
// icon; tappable when it has a handler.
class Row : public QAbstractButton {
    Q_OBJECT
public:
    Row(const QString& objectName, const QString& iconName, QWidget* parent);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setTrailingIcon(const QString& iconName);
    // The second line can be selected and copied (and the row is then not tappable).
    void setSubtitleSelectable(bool selectable);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* trailing_;
};

}  // namespace fenmor::syncparts
