#include "ui/widgets/entity_editor_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/widgets/finance_labels.h"
#include "ui/widgets/style_picker.h"

namespace fenmor {

// ---- EntityEditorState ----

EntityEditorState::EntityEditorState(EntityEditorOptions options)
    : options_(std::move(options)),
      name_(options_.name),
      notes_(options_.notes),
      color_(options_.color),
      icon_(options_.icon),
      active_(options_.active),
      walletType_(options_.walletType),
      ownerKind_(options_.ownerKind),
      parentId_(options_.parentId) {}

QString EntityEditorState::title(const AppLocalizations& texts) const {
    switch (options_.kind) {
        case EntityEditorKind::wallet:
            return options_.editing ? texts.entityEditorEditWallet() : texts.entityEditorAddWallet();
        case EntityEditorKind::owner:
            // The texts hold no edit title for owners: editing shows the add title too.
            return texts.entityEditorAddPerson();
        case EntityEditorKind::category:
            return options_.editing ? texts.entityEditorEditCategory() : texts.entityEditorAddCategory();
    }
    return texts.entityEditorAddWallet();
}

const QStringList& EntityEditorState::walletTypes() {
    static const QStringList types{QStringLiteral("cash"),   QStringLiteral("bank"),    QStringLiteral("card"),
                                   QStringLiteral("mobile"), QStringLiteral("savings"), QStringLiteral("other")};
    return types;
}

std::vector<std::pair<std::optional<QString>, QString>> EntityEditorState::parentItems(
    const AppLocalizations& texts) const {
    std::vector<std::pair<std::optional<QString>, QString>> items;
    items.emplace_back(std::nullopt, texts.entityEditorNoParent());
    for (const Category& category : options_.categories) {
        items.emplace_back(category.id, localizedCategoryName(texts, category));
    }
    return items;
}

void EntityEditorState::setWalletType(const std::optional<QString>& type) {
    if (type) walletType_ = *type;
}

std::optional<EntityEditorResult> EntityEditorState::result() const {
    const QString name = name_.trimmed();
    if (name.isEmpty()) return std::nullopt;
    return EntityEditorResult{name, notes_.trimmed(), color_, icon_, walletType_, active_, ownerKind_, parentId_};
}

// ---- the dialog ----

namespace {

// An on/off switch: a rounded track with a round thumb at the reading end when on.
class ToggleSwitch final : public QAbstractButton {
public:
    explicit ToggleSwitch(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::KitTheme& theme = ui::KitTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = track.height() / 2;
        painter.setPen(isChecked() ? Qt::NoPen : QPen(theme.outline, 2));
        painter.setBrush(isChecked() ? theme.primary : theme.surfaceContainerLow);
        painter.drawRoundedRect(track, radius, radius);
        const qreal thumb = isChecked() ? track.height() - 8 : track.height() - 14;
        const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
        const qreal centerX = atRight ? track.right() - radius : track.left() + radius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? theme.onPrimary : theme.outline);
        painter.drawEllipse(QPointF(centerX, track.center().y()), thumb / 2, thumb / 2);
        if (hasFocus()) {
            painter.setPen(QPen(theme.primary, 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        }
    }
};

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    label->setPalette(palette);
    return label;
}

class EntityEditorForm final : public QWidget {
public:
    EntityEditorForm(const EntityEditorOptions& options, const AppLocalizations& texts)
        : state_(options) {
        setObjectName(QStringLiteral("entity-editor-form"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);

        column->addWidget(fieldLabel(texts.entityEditorName(), this));
        auto* name = new QLineEdit(state_.name(), this);
        name->setObjectName(QStringLiteral("entity-editor-name"));
        name->setAccessibleName(texts.entityEditorName());
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { state_.setName(text); });
        column->addWidget(name);
        setFocusProxy(name);

        if (state_.showsWalletType()) {
            column->addWidget(fieldLabel(texts.entityEditorType(), this));
            auto* type = new QComboBox(this);
            type->setObjectName(QStringLiteral("entity-editor-type"));
            type->setAccessibleName(texts.entityEditorType());
            for (const QString& key : EntityEditorState::walletTypes()) type->addItem(walletTypeLabel(texts, key), key);
            type->setCurrentIndex(int(EntityEditorState::walletTypes().indexOf(state_.walletType())));
            connect(type, &QComboBox::activated, this, [this, type](int index) {
                const QVariant value = type->itemData(index);
                state_.setWalletType(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
            });
            column->addWidget(type);
        }

        if (state_.showsOwnerKind()) {
            auto* segments = new QWidget(this);
            segments->setObjectName(QStringLiteral("entity-editor-owner-kind"));
            auto* row = new QHBoxLayout(segments);
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(0);
            auto* group = new QButtonGroup(segments);
            group->setExclusive(true);
            const std::pair<OwnerKind, QString> parts[] = {{OwnerKind::person, texts.entityEditorPerson()},
                                                           {OwnerKind::purpose, texts.entityEditorPurpose()}};
            for (const auto& [kind, label] : parts) {
                auto* button = new QPushButton(label, segments);
                button->setObjectName(kind == OwnerKind::person ? QStringLiteral("entity-editor-person")
                                                                : QStringLiteral("entity-editor-purpose"));
                button->setCheckable(true);
                button->setChecked(state_.ownerKind() == kind);
                button->setMinimumHeight(40);
                button->setProperty("fenmorSegment", true);
                group->addButton(button);
                row->addWidget(button, 1);
                connect(button, &QPushButton::toggled, this, [this, kind](bool on) {
                    if (on) state_.setOwnerKind(kind);
                });
            }
            column->addWidget(segments);
        }

        if (state_.showsParent()) {
            column->addWidget(fieldLabel(texts.entityEditorParentCategory(), this));
            auto* parent = new QComboBox(this);
            parent->setObjectName(QStringLiteral("entity-editor-parent"));
            parent->setAccessibleName(texts.entityEditorParentCategory());
            int current = -1;
            for (const auto& [id, label] : state_.parentItems(texts)) {
                if (id == state_.parentId()) current = parent->count();
                parent->addItem(label, id ? QVariant(*id) : QVariant());
            }
            // A parent that is not offered stays as given until the user picks one.
            parent->setCurrentIndex(current);
            connect(parent, &QComboBox::activated, this, [this, parent](int index) {
                const QVariant value = parent->itemData(index);
                state_.setParentId(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
            });
            column->addWidget(parent);
        }

        column->addWidget(fieldLabel(texts.entityEditorNotes(), this));
        auto* notes = new QLineEdit(state_.notes(), this);
        notes->setObjectName(QStringLiteral("entity-editor-notes"));
        notes->setAccessibleName(texts.entityEditorNotes());
        connect(notes, &QLineEdit::textChanged, this, [this](const QString& text) { state_.setNotes(text); });
        column->addWidget(notes);

        // The picker only calls back; the form keeps the choice and marks it.
        picker_ = new StylePicker({.selectedColor = state_.color(),
                                   .selectedIcon = state_.icon(),
                                   .onColor =
                                       [this](const QString& color) {
                                           state_.setColor(color);
                                           picker_->setSelectedColor(color);
                                       },
                                   .onIcon =
                                       [this](const QString& icon) {
                                           state_.setIcon(icon);
                                           picker_->setSelectedIcon(icon);
                                       }},
                                  this);
        column->addWidget(picker_);

        auto* activeRow = new QHBoxLayout();
        activeRow->setContentsMargins(0, 4, 0, 0);
        auto* activeLabel = new QLabel(texts.entityEditorActive(), this);
        activeRow->addWidget(activeLabel, 1);
        auto* active = new ToggleSwitch(this);
        active->setObjectName(QStringLiteral("entity-editor-active"));
        active->setAccessibleName(texts.entityEditorActive());
        active->setChecked(state_.active());
        connect(active, &QAbstractButton::toggled, this, [this](bool on) { state_.setActive(on); });
        activeRow->addWidget(active);
        column->addLayout(activeRow);
    }

    EntityEditorState& state() { return state_; }
    StylePicker* picker() const { return picker_; }

private:
    EntityEditorState state_;
    StylePicker* picker_ = nullptr;
};

}  // namespace

ui::Route<EntityEditorResult> showEntityEditorDialog(QWidget* context, const EntityEditorOptions& options,
                                                     EntityEditorClosed onClosed) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        if (onClosed) onClosed(std::nullopt);
        return {};
    }
    const AppLocalizations& texts = AppLocalizations::active();
    auto* form = new EntityEditorForm(options, texts);
    auto* dialog = new ui::DialogFrame({.title = form->state().title(texts),
                                        .cancelLabel = texts.entityEditorCancel(),
                                        .actionLabel = texts.save(),
                                        .objectName = QStringLiteral("entity-editor-dialog"),
                                        .cancelObjectName = QStringLiteral("entity-editor-cancel"),
                                        .actionObjectName = QStringLiteral("entity-editor-save")});
    // A short window scrolls the form; the buttons stay in view.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("entity-editor-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(form);
    // setWidget paints the form's background; the dialog's card shows through instead.
    form->setAutoFillBackground(false);
    form->setMinimumWidth(340);
    scroll->setFocusProxy(form);
    scroll->setMinimumHeight(qMin(form->sizeHint().height(), 380));
    dialog->setBody(scroll);

    auto route = host->navigator().showDialog<EntityEditorResult>(
        dialog, [onClosed = std::move(onClosed)](std::optional<EntityEditorResult> result) {
            if (onClosed) onClosed(std::move(result));
        });
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, form, [form, route] {
        // An empty name keeps the dialog open without a message.
        if (auto result = form->state().result()) route.finish(*result);
    });
    return route;
}

}  // namespace fenmor
