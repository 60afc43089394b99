/*
 * Builds and shows the dialog in which a wallet, an owner or a category is entered, and passes the
 * entered values to the caller's callback. The options seed a state object held by the form, and
 * every input writes its change into that state at once, so saving never reads a widget. Save asks
 * the state for a result and finishes the route only if there is one; the route's close handler
 * then calls the callback. Throughout the form, starting values are put into a widget before its
 * signal is connected, so filling the form never changes the state. A scroll view around the form
 * turns its width-dependent height into the size the dialog asks for.
 */
#include "ui/widgets/entity_editor_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/toggle_switch.h"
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
            return options_.editing ? texts.entityEditorEditPerson() : texts.entityEditorAddPerson();
        case EntityEditorKind::category:
            return options_.editing ? texts.entityEditorEditCategory() : texts.entityEditorAddCategory();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks switches can still point out a kind added later without a title.
    return texts.entityEditorAddWallet();
}

const QStringList& EntityEditorState::walletTypes() {
    // Built once and shared, so the returned reference stays valid. The form fills its combo box
    // in this order and uses a key's position here as the row number, for example 2 for "card".
    static const QStringList types{QStringLiteral("cash"),   QStringLiteral("bank"),    QStringLiteral("card"),
                                   QStringLiteral("mobile"), QStringLiteral("savings"), QStringLiteral("other")};
    return types;
}

std::vector<std::pair<std::optional<QString>, QString>> EntityEditorState::parentItems(
    const AppLocalizations& texts) const {
    std::vector<std::pair<std::optional<QString>, QString>> items;
    // The row without an id stands for no parent. It compares equal to an unset parentId, so a
    // top-level category starts with this row selected.
    items.emplace_back(std::nullopt, texts.entityEditorNoParent());
    for (const Category& category : options_.categories) {
        items.emplace_back(category.id, localizedCategoryName(texts, category));
    }
    return items;
}

QString EntityEditorState::ownerKindIcon(OwnerKind kind) {
    return kind == OwnerKind::purpose ? QStringLiteral("flag") : QStringLiteral("person");
}

void EntityEditorState::setOwnerKind(OwnerKind kind) {
    // Must run before ownerKind_ changes, because the test needs the icon of the old kind. From
    // person to purpose, "person" becomes "flag", while an icon such as "wallet" stays. Only the
    // icon's name is compared, so a "person" icon picked by hand is replaced as well.
    if (icon_ == ownerKindIcon(ownerKind_)) icon_ = ownerKindIcon(kind);
    ownerKind_ = kind;
}

void EntityEditorState::setWalletType(const std::optional<QString>& type) {
    if (type) walletType_ = *type;
}

// Trimming happens here and not while typing, so the state keeps the raw text: "  Cash " is
// returned as "Cash", and a name of spaces only gives none.
std::optional<EntityEditorResult> EntityEditorState::result() const {
    const QString name = name_.trimmed();
    if (name.isEmpty()) return std::nullopt;
    // The values are matched to the fields by position, and five of them are strings. Reordering
    // the fields of EntityEditorResult without changing this line could still compile and swap,
    // say, colour and icon.
    return EntityEditorResult{name, notes_.trimmed(), color_, icon_, walletType_, active_, ownerKind_, parentId_};
}

// ---- the dialog ----

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    // Only the text colour is set on a copy of the label's own palette; the other roles keep their
    // values.
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    label->setPalette(palette);
    return label;
}

// Owns the state the dialog saves from. The options are copied into it, so the caller's object
// need not outlive the constructor.
class EntityEditorForm final : public QWidget {
public:
    EntityEditorForm(const EntityEditorOptions& options, const AppLocalizations& texts) : state_(options) {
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
        // Focus given to the form lands in the name field; the scroll view forwards its own focus
        // to the form, which completes the chain.
        setFocusProxy(name);

        if (state_.showsWalletType()) {
            column->addWidget(fieldLabel(texts.entityEditorType(), this));
            auto* type = new QComboBox(this);
            type->setObjectName(QStringLiteral("entity-editor-type"));
            type->setAccessibleName(texts.entityEditorType());
            for (const QString& key : EntityEditorState::walletTypes()) type->addItem(walletTypeLabel(texts, key), key);
            // A type key that is not in the list gives -1, which leaves the box without a
            // selection while the state keeps the given key until the user picks another.
            type->setCurrentIndex(int(EntityEditorState::walletTypes().indexOf(state_.walletType())));
            connect(type, &QComboBox::currentIndexChanged, this, [this, type](int index) {
                const QVariant value = type->itemData(index);
                // Row -1 has no data and so becomes none, which setWalletType ignores.
                state_.setWalletType(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
            });
            column->addWidget(type);
        }

        if (state_.showsOwnerKind()) {
            auto* segments = new QWidget(this);
            segments->setObjectName(QStringLiteral("entity-editor-owner-kind"));
            auto* row = new QHBoxLayout(segments);
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(8);
            auto* group = new QButtonGroup(segments);
            group->setExclusive(true);
            const std::pair<OwnerKind, QString> parts[] = {{OwnerKind::person, texts.entityEditorPerson()},
                                                           {OwnerKind::purpose, texts.entityEditorPurpose()}};
            for (const auto& [kind, label] : parts) {
                auto* button = new QPushButton(label, segments);
                button->setObjectName(kind == OwnerKind::person ? QStringLiteral("entity-editor-person")
                                                                : QStringLiteral("entity-editor-purpose"));
                button->setCheckable(true);
                // Exactly one of the two buttons matches the state, so the exclusive group starts
                // with one button checked.
                button->setChecked(state_.ownerKind() == kind);
                button->setMinimumHeight(40);
                button->setProperty("fenmorSegment", true);
                group->addButton(button);
                row->addWidget(button, 1);
                connect(button, &QPushButton::toggled, this, [this, kind](bool on) {
                    // Switching kinds emits this signal twice, once for the button going off and
                    // once for the one going on; only the latter carries the new kind.
                    if (!on) return;
                    state_.setOwnerKind(kind);
                    // Changing the kind may have swapped the icon in the state, so the picker's
                    // mark is set again from there. The picker is created further down, hence the
                    // null check.
                    if (picker_) picker_->setSelectedIcon(state_.icon());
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
                // The count is read before the row is added, so it is that row's index. With
                // categories A and B and B as the parent, the rows are none, A, B and current
                // becomes 2.
                if (id == state_.parentId()) current = parent->count();
                parent->addItem(label, id ? QVariant(*id) : QVariant());
            }
            // A parent that is not offered stays as given until the user picks one.
            parent->setCurrentIndex(current);
            // Connecting before the rows are added would lose the given parent: a combo box
            // selects its first row by itself, and that row would write none into the state.
            // Unlike for the wallet type, a missing value here is a real choice, no parent.
            connect(parent, &QComboBox::currentIndexChanged, this, [this, parent](int index) {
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
                                           // The state is updated first, then the mark. Both
                                           // callbacks go through picker_, which is assigned only
                                           // after the picker's constructor has returned, so they
                                           // must not be called from within it.
                                           state_.setIcon(icon);
                                           picker_->setSelectedIcon(icon);
                                       }},
                                  this);
        column->addWidget(picker_);

        auto* activeRow = new QHBoxLayout();
        activeRow->setContentsMargins(0, 4, 0, 0);
        auto* activeLabel = new QLabel(texts.entityEditorActive(), this);
        activeRow->addWidget(activeLabel, 1);
        auto* active = new ui::ToggleSwitch(this);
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

// The form inside a vertical scroll view. The swatches and icons wrap to the
// width they get, so the form is only as wide as the view and as high as its
// rows need at that width; the dialog asks for that height and the navigator
// caps it at the window, below which the view scrolls.
class FormScroll final : public QScrollArea {
public:
    explicit FormScroll(QWidget* form) {
        setObjectName(QStringLiteral("entity-editor-scroll"));
        setFrameShape(QFrame::NoFrame);
        // Lets the view set the form's width to its own, which the wrapping rows need; with the
        // horizontal bar off, wider content could not be scrolled to.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
        viewport()->setAutoFillBackground(false);
        setWidget(form);
        // setWidget paints the form's background; the dialog's card shows through instead.
        form->setAutoFillBackground(false);
        setFocusProxy(form);
        // Room for a few fields even in a short window; the rest scrolls.
        setMinimumHeight(120);
    }

    // No frame width is added to the form's height because the frame is switched off.
    QSize sizeHint() const override { return {kPreferredWidth, heightForWidth(kPreferredWidth)}; }
    // The height is the 120 set in the constructor, not the form's full height, so the dialog may
    // shrink and scroll.
    QSize minimumSizeHint() const override { return {kMinimumWidth, minimumHeight()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The form's layout works out the height. QWidget returns -1 when no item in the layout
        // has a height that depends on its width, so the size hint relies on the form keeping such
        // a row.
        return widget() ? widget()->heightForWidth(width) : QScrollArea::heightForWidth(width);
    }

private:
    // Eight swatches in one row; the dialog never narrows below two swatches.
    static constexpr int kPreferredWidth = 480;
    static constexpr int kMinimumWidth = 200;
};

}  // namespace

ui::Route<EntityEditorResult> showEntityEditorDialog(QWidget* context, const EntityEditorOptions& options,
                                                     EntityEditorClosed onClosed) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host) {
        // Runs before this function returns, so the callback cannot count on the caller already
        // holding the route.
        if (onClosed) onClosed(std::nullopt);
        return {};
    }
    const AppLocalizations& texts = AppLocalizations::active();
    // Created first because the dialog's title comes from its state. It has no parent until the
    // scroll view takes ownership of it.
    auto* form = new EntityEditorForm(options, texts);
    auto* dialog = new ui::DialogFrame({.title = form->state().title(texts),
                                        .cancelLabel = texts.entityEditorCancel(),
                                        .actionLabel = texts.save(),
                                        .objectName = QStringLiteral("entity-editor-dialog"),
                                        .cancelObjectName = QStringLiteral("entity-editor-cancel"),
                                        .actionObjectName = QStringLiteral("entity-editor-save")});
    // A short window scrolls the form; the buttons stay in view.
    auto* scroll = new FormScroll(form);
    dialog->setBody(scroll);

    // The callback is moved into the close handler, so the parameter must not be used after this
    // point.
    auto route = host->navigator().showDialog<EntityEditorResult>(
        dialog, [onClosed = std::move(onClosed)](std::optional<EntityEditorResult> result) {
            if (onClosed) onClosed(std::move(result));
        });
    // Connected after showing because the handler needs the route, which it keeps as its own copy.
    // With the form as context object, the connection ends when the form is destroyed, so the
    // captured pointer is never used after that.
    QObject::connect(dialog, &ui::DialogFrame::actionTriggered, form, [form, route] {
        // An empty name keeps the dialog open without a message.
        if (auto result = form->state().result()) route.finish(*result);
    });
    return route;
}

}  // namespace fenmor
