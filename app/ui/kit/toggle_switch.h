#pragma once
// The kit's on/off switch: a rounded track with a round thumb that stands at
// the reading end when on. It is a check box underneath, so keyboard use,
// accessibility and `toggled` are Qt's own; only the look is the kit's. A
// text, when given, stands at the reading start and the track at the end,
// and a press anywhere on the row toggles it.

#include <QCheckBox>

namespace fenmor::ui {

class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Shows the switch off whatever its value while what it belongs to is
    // off as a whole (a category of notifications while notifications are
    // off): its value is kept, and shows again once it is no longer held.
    void setHeldOff(bool held);
    bool isHeldOff() const { return heldOff_; }

    static constexpr int kTrackWidth = 52;
    static constexpr int kTrackHeight = 32;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool heldOff_ = false;
};

}  // namespace fenmor::ui
