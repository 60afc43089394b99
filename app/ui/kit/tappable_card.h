#pragma once
// A card the whole of which takes the tap (a choice, a section to open): a
// rounded surface that darkens a little under the mouse or with the focus.
// Subclasses lay their content out in it.

#include <QAbstractButton>

#include "ui/kit/painted_once.h"

class QEnterEvent;
class QEvent;
class QPaintEvent;

namespace fenmor::ui {

class TappableCard : public QAbstractButton {
public:
    explicit TappableCard(QWidget* parent = nullptr);

    // A chosen card takes the primary container colour and no outline.
    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    // An unchosen card drawn with a thin outline around it.
    void setOutlined(bool outlined);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool chosen_ = false;
    bool outlined_ = false;
    PaintedOnce face_;
};

}  // namespace fenmor::ui
