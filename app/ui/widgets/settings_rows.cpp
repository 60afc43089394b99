/*
 * Builds each settings row from the same pieces: a padded horizontal layout, an icon, a column of
 * two labels and an optional widget at the end. SettingsTile is itself the button and paints its
 * own hover and focus wash, while a control row leaves input to the widget it is given. The switch
 * and drop-down rows only create that widget and hand it to the shared base. Titles and subtitles
 * can change later through the label pointers that words() fills in.
 */
#include "ui/widgets/settings_rows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/toggle_switch.h"

namespace fenmor {

namespace {

constexpr int kIconSize = 24;
// The least height of a row; wrapped text or a subtitle can make it taller.
constexpr int kRowHeight = 56;
// Between the icon, the words and the control at the end.
constexpr int kGap = 16;

QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(kGap);
    return layout;
}

QLabel* rowIcon(const QString& iconName, QWidget* row) {
    auto* icon = new QLabel(row);
    icon->setPixmap(ui::IconFont::pixmap(iconName, kIconSize, row->palette().color(QPalette::WindowText),
                                         row->devicePixelRatioF()));
    icon->setFixedSize(kIconSize, kIconSize);
    return icon;
}

// The title over its subtitle, in the secondary text colour.
QVBoxLayout* words(QWidget* row, QLabel*& title, QLabel*& subtitle) {
    // Created without a parent: the row's layout takes ownership when the caller adds the column
    // to it.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title = new QLabel(row);
    title->setObjectName(QStringLiteral("settings-tile-title"));
    title->setWordWrap(true);
    column->addWidget(title);
    subtitle = new QLabel(row);
    subtitle->setObjectName(QStringLiteral("settings-tile-subtitle"));
    subtitle->setWordWrap(true);
    // The disabled colour stays the palette's, so a disabled row fades.
    QPalette p = subtitle->palette();
    const QColor secondary = p.color(QPalette::Active, QPalette::PlaceholderText);
    p.setColor(QPalette::Active, QPalette::WindowText, secondary);
    p.setColor(QPalette::Inactive, QPalette::WindowText, secondary);
    subtitle->setPalette(p);
    // A hidden label takes no room in the layout, so a title without a subtitle stands centred
    // beside the icon.
    subtitle->hide();
    column->addWidget(subtitle);
    return column;
}

void showSubtitle(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace

SettingsTile::SettingsTile(const QString& objectName, const QString& iconName, const QString& title,
                           const QString& subtitle, bool chevron, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QHBoxLayout* row = rowLayout(this);
    row->addWidget(rowIcon(iconName, this), 0, Qt::AlignVCenter);
    row->addLayout(words(this, title_, subtitle_), 1);
    if (chevron) {
        auto* end = new QLabel(this);
        // The arrow points towards the reading end, as the layout direction stands when the tile
        // is built.
        end->setPixmap(ui::IconFont::pixmap(
            layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), 20,
            palette().color(QPalette::WindowText), devicePixelRatioF()));
        row->addWidget(end, 0, Qt::AlignVCenter);
    }
    // Must come after words(), which creates the labels these setters write to.
    setTitle(title);
    setSubtitle(subtitle);
}

void SettingsTile::setTitle(const QString& title) {
    // The button's own text is never painted, since paintEvent() draws only the wash; the label
    // shows the title.
    setText(title);
    setAccessibleName(title);
    title_->setText(title);
}

void SettingsTile::setSubtitle(const QString& subtitle) {
    showSubtitle(subtitle_, subtitle);
    setAccessibleDescription(subtitle);
}

// With one short line of text the icon decides the height: 24 plus the margins of 10 above and
// below gives 44, which is raised to 56. The width stays the layout's.
QSize SettingsTile::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, kRowHeight)); }

QSize SettingsTile::minimumSizeHint() const { return layout()->minimumSize().expandedTo(QSize(0, kRowHeight)); }

void SettingsTile::paintEvent(QPaintEvent*) {
    // A disabled tile gets no wash, even under the mouse.
    if (!isEnabled() || (!underMouse() && !ui::FocusMarks::shown(this))) return;
    QPainter painter(this);
    QColor wash = palette().color(QPalette::WindowText);
    // Focus wins over hover: 12% with the focus mark shown, whether or not the mouse is over the
    // tile, and 8% for the mouse alone.
    wash.setAlphaF(ui::FocusMarks::shown(this) ? 0.12 : 0.08);
    painter.fillRect(rect(), wash);
}

void SettingsTile::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The wash depends on underMouse(), which has just changed, so the tile has to be painted
    // again.
    update();
}

void SettingsTile::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

SettingsControlRow::SettingsControlRow(const QString& iconName, QWidget* control, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(kRowHeight);
    QHBoxLayout* row = rowLayout(this);
    row->addWidget(rowIcon(iconName, this), 0, Qt::AlignVCenter);
    row->addLayout(words(this, title_, subtitle_), 1);
    // The row owns the control from here on and deletes it with its other children.
    control->setParent(this);
    row->addWidget(control, 0, Qt::AlignVCenter);
}

void SettingsControlRow::setTitle(const QString& title) { title_->setText(title); }

void SettingsControlRow::setSubtitle(const QString& subtitle) { showSubtitle(subtitle_, subtitle); }

// The base constructor needs the switch before toggle_ can be initialised, so this one creates it
// and delegates to the private constructor, which passes the same pointer to both.
SettingsSwitchRow::SettingsSwitchRow(const QString& objectName, const QString& iconName, QWidget* parent)
    : SettingsSwitchRow(new ui::ToggleSwitch, iconName, parent) {
    toggle_->setObjectName(objectName);
}

SettingsSwitchRow::SettingsSwitchRow(ui::ToggleSwitch* toggle, const QString& iconName, QWidget* parent)
    : SettingsControlRow(iconName, toggle, parent), toggle_(toggle) {}

// Delegates for the same reason as the switch row: the box must exist before the base is built.
SettingsDropDownRow::SettingsDropDownRow(const QString& objectName, const QString& iconName, QWidget* parent)
    : SettingsDropDownRow(new QComboBox, iconName, parent) {
    box_->setObjectName(objectName);
}

SettingsDropDownRow::SettingsDropDownRow(QComboBox* box, const QString& iconName, QWidget* parent)
    : SettingsControlRow(iconName, box, parent), box_(box) {
    // A plain list, not the menu-like popup that centres the current item and
    // scrolls behind arrows: every item of a short list shows at once.
    box_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // The box keeps fitting its widest item, also when items are added or translated after it was
    // first shown.
    box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

}  // namespace fenmor
