#pragma once
// The rows of the settings pages. Each starts with its icon and its title,
// with an optional subtitle under the title in the same row; what the row
// holds stands at its reading end: a chevron (or nothing) for a row that
// opens or does something, a switch, or a drop-down. Rows carry the same
// inner padding, so their icons, words and controls line up from one page
// to the next.

#include <QAbstractButton>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace fenmor {

namespace ui {
class ToggleSwitch;
}

// A row that opens or does something when pressed; its text is the title.
class SettingsTile : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTile(const QString& objectName, const QString& iconName, const QString& title, const QString& subtitle,
                 bool chevron, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // An empty subtitle hides it.
    void setSubtitle(const QString& subtitle);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// A row whose end is a control of its own (a switch or a drop-down). A
// disabled row fades its words with its control.
class SettingsControlRow : public QWidget {
    Q_OBJECT
public:
    void setTitle(const QString& title);
    // An empty subtitle hides it.
    void setSubtitle(const QString& subtitle);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

protected:
    SettingsControlRow(const QString& iconName, QWidget* control, QWidget* parent);

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// A switch row; the switch is named `objectName`.
class SettingsSwitchRow final : public SettingsControlRow {
    Q_OBJECT
public:
    SettingsSwitchRow(const QString& objectName, const QString& iconName, QWidget* parent = nullptr);
    ui::ToggleSwitch* toggle() const { return toggle_; }

private:
    explicit SettingsSwitchRow(ui::ToggleSwitch* toggle, const QString& iconName, QWidget* parent);
    ui::ToggleSwitch* toggle_;
};

// A drop-down row; the drop-down is named `objectName`. Its list opens as a
// plain list below the drop-down, tall enough for every item of a short list.
class SettingsDropDownRow final : public SettingsControlRow {
    Q_OBJECT
public:
    SettingsDropDownRow(const QString& objectName, const QString& iconName, QWidget* parent = nullptr);
    QComboBox* box() const { return box_; }

private:
    explicit SettingsDropDownRow(QComboBox* box, const QString& iconName, QWidget* parent);
    QComboBox* box_;
};

}  // namespace fenmor
