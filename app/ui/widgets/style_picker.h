#pragma once
// The colour and icon chooser of the wallet, owner and category editors: the
// eight palette colours as round buttons and the twelve icon keys as icon
// buttons, each row wrapping when the dialog is narrow. The editor keeps the
// choice: a tap only calls back, and the editor sets the new selection.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QToolButton;

namespace fenmor {

struct StylePickerOptions {
    QString selectedColor{};  // compared as text: "0xff177e71" selects nothing
    QString selectedIcon{};
    std::function<void(const QString& color)> onColor{};
    std::function<void(const QString& iconKey)> onIcon{};
};

class StylePicker : public QWidget {
    Q_OBJECT
public:
    explicit StylePicker(const StylePickerOptions& options, QWidget* parent = nullptr);

    void setSelectedColor(const QString& color);
    void setSelectedIcon(const QString& iconKey);
    QString selectedColor() const { return selectedColor_; }
    QString selectedIcon() const { return selectedIcon_; }

    // In palette order; each carries its palette text as object name "style-color-" + index.
    const QList<QAbstractButton*>& colorButtons() const { return colorButtons_; }
    // In key order; object name "style-icon-" + key.
    const QList<QToolButton*>& iconButtons() const { return iconButtons_; }

private:
    void refresh();

    QString selectedColor_;
    QString selectedIcon_;
    QList<QAbstractButton*> colorButtons_;
    QList<QToolButton*> iconButtons_;
};

}  // namespace fenmor
