#pragma once
// Amount cards of the home and reports pages, and the balance header at the
// top of a wallet's or a person's page. Both show an amount with
// Money::format, shrink it to fit their width rather than wrap it, and
// cross-fade from the old to the new text when the amount changes.

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/kit/painted_once.h"

class QLabel;
class QVariantAnimation;

namespace fenmor {

class ClampedLabel;

// One line of amount text, bold, in the reading start, shrunk (never grown)
// to fit its width. A new text fades in over the old one in 220 ms, keyed by
// the amount: setting the same amount again does not animate.
class AmountText : public QWidget {
    Q_OBJECT
public:
    AmountText(int pixelSize, QWidget* parent = nullptr);

    void setAmount(qint64 amount, const QString& text, const QColor& color);
    qint64 amount() const { return amount_; }
    QString text() const { return text_; }
    // The colour the text paints in (the palette's text colour when none was given).
    QColor color() const;
    // The pixel size the text is drawn in at the current width.
    int fittedPixelSize() const;
    bool isFading() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The font `text` fits the width in; worked out once per text, width and
    // font, not on every frame of the fade (slot 0: the text, 1: the previous one).
    struct Fitted {
        QString text;
        int width = -1;
        QFont base;
        QFont font;
    };
    const QFont& fittedFont(const QString& text, int slot) const;
    // `text` drawn once in `color`: every paint, and each frame of the fade,
    // only copies or blends the pictures.
    const QPixmap& picture(const QString& text, const QColor& color, int slot) const;
    QFont fontFor(const QString& text) const;
    int alignment() const;

    int pixelSize_;
    qint64 amount_ = 0;
    bool hasAmount_ = false;
    QString text_;
    QColor color_;
    QString previousText_;
    QColor previousColor_;
    qreal progress_ = 1.0;
    QVariantAnimation* fade_ = nullptr;
    mutable Fitted fitted_[2];
    mutable ui::PaintedOnce pictures_[2];
};

struct MoneyCardOptions {
    QString title{};
    QString currency{};
    qint64 amount = 0;
    QString iconName{};       // a Material icon name
    bool emphasized = false;  // larger amount, raised background
    bool colorBySign = false;
    std::optional<QColor> positiveColor{};  // only with colorBySign
    std::optional<QColor> accentColor{};    // tints background and icon
    std::optional<QString> subtitle{};
    std::function<void()> onTap{};  // the whole card is a button when given
    QString objectName{};
};

class MoneyCard : public QFrame {
    Q_OBJECT
public:
    explicit MoneyCard(const MoneyCardOptions& options, QWidget* parent = nullptr);

    // A new amount, cross-faded in when it differs from the shown one.
    void setAmount(qint64 amount);
    qint64 amount() const { return options_.amount; }

    QString amountText() const;
    QColor amountColor() const;
    QColor backgroundColor() const { return background_; }
    QColor iconColor() const { return iconColor_; }
    AmountText* amountLabel() const { return amount_; }
    ClampedLabel* titleLabel() const { return title_; }
    ClampedLabel* subtitleLabel() const { return subtitle_; }  // nullptr without a subtitle

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Narrows the vertical padding and gaps when the card is given less
    // height than its content needs at the usual ones, so a two-line title
    // keeps both lines whole above the amount.
    void fitContent();

    // The amount's colour by the card's rules; invalid: the style's own.
    QColor colorFor(qint64 amount) const;

    MoneyCardOptions options_;
    QColor background_;
    ui::PaintedOnce face_;
    QColor iconColor_;
    ClampedLabel* title_;
    ClampedLabel* subtitle_ = nullptr;
    AmountText* amount_;
};

// The large balance of a wallet's or person's page: an avatar with the icon
// and the title, then the caption and the amount coloured by its sign.
class EntityBalanceHeader : public QFrame {
    Q_OBJECT
public:
    EntityBalanceHeader(const QString& title, const QString& label, qint64 amount, const QString& currency,
                        const QString& iconName, QWidget* parent = nullptr);

    void setAmount(qint64 amount);
    // What a renamed or restyled record shows from then on.
    void setTitle(const QString& title);
    void setIcon(const QString& iconName);
    AmountText* amountLabel() const { return amount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString currency_;
    QLabel* avatar_;
    ClampedLabel* title_;
    AmountText* amount_;
};

}  // namespace fenmor
