#pragma once
// The one add-and-edit dialog of wallets, owners (people and purposes) and
// categories. It only collects the values: the caller stores the result
// through the repository and reports success or failure itself.
//
//   showEntityEditorDialog(this, {.kind = EntityEditorKind::wallet, .color = "0xFF177E71", .icon = "wallet"},
//                          StillShown(this).bind([this](std::optional<EntityEditorResult> result) { ... }));
//
// The rules of the form live in EntityEditorState, which the dialog renders,
// so they are tested without widgets.

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "l10n/app_localizations.h"
#include "records/enums.h"
#include "records/ledger_records.h"
#include "ui/kit/navigator.h"

class QWidget;

namespace fenmor {

enum class EntityEditorKind { wallet, owner, category };

// What Save returns. Every field is filled whatever the kind; the caller reads
// the ones its record has (walletType for wallets, ownerKind for owners,
// parentId for categories).
struct EntityEditorResult {
    QString name;   // trimmed, never empty
    QString notes;  // trimmed
    QString color;
    QString icon;
    QString walletType;
    bool active = true;
    OwnerKind ownerKind = OwnerKind::person;
    std::optional<QString> parentId;

    bool operator==(const EntityEditorResult&) const = default;
};

// The starting values. New records start with an empty name and notes.
struct EntityEditorOptions {
    EntityEditorKind kind = EntityEditorKind::wallet;
    QString name{};
    QString notes{};
    QString color{};
    QString icon{};
    bool active = true;
    // Owners only: whether the person/purpose choice is offered.
    bool allowPurpose = true;
    // Categories only: the categories offered as parents, in this order.
    QList<Category> categories{};
    // Only changes the title.
    bool editing = false;
    OwnerKind ownerKind = OwnerKind::person;
    std::optional<QString> parentId{};
    QString walletType = QStringLiteral("cash");
};

// The form's values and rules.
class EntityEditorState {
public:
    explicit EntityEditorState(EntityEditorOptions options);

    const EntityEditorOptions& options() const { return options_; }

    QString title(const AppLocalizations& texts) const;
    bool showsWalletType() const { return options_.kind == EntityEditorKind::wallet; }
    bool showsOwnerKind() const { return options_.kind == EntityEditorKind::owner && options_.allowPurpose; }
    bool showsParent() const { return options_.kind == EntityEditorKind::category; }

    // The six wallet type keys in the order offered.
    static const QStringList& walletTypes();
    // "All" (none) first, then one item per offered category, with its shown name.
    std::vector<std::pair<std::optional<QString>, QString>> parentItems(const AppLocalizations& texts) const;

    void setName(const QString& name) { name_ = name; }
    void setNotes(const QString& notes) { notes_ = notes; }
    void setColor(const QString& color) { color_ = color; }
    void setIcon(const QString& icon) { icon_ = icon; }
    void setActive(bool active) { active_ = active; }
    // A choice without a value keeps the previous type.
    void setWalletType(const std::optional<QString>& type);
    // The icon follows the kind while it is the other kind's own icon (a
    // purpose does not keep the person's figure); a picked icon stays.
    void setOwnerKind(OwnerKind kind);
    // The icon an owner of `kind` starts with.
    static QString ownerKindIcon(OwnerKind kind);
    void setParentId(const std::optional<QString>& parentId) { parentId_ = parentId; }

    const QString& name() const { return name_; }
    const QString& notes() const { return notes_; }
    const QString& color() const { return color_; }
    const QString& icon() const { return icon_; }
    bool active() const { return active_; }
    const QString& walletType() const { return walletType_; }
    OwnerKind ownerKind() const { return ownerKind_; }
    const std::optional<QString>& parentId() const { return parentId_; }

    // What Save returns; none while the trimmed name is empty (Save then does nothing).
    std::optional<EntityEditorResult> result() const;

private:
    EntityEditorOptions options_;
    QString name_;
    QString notes_;
    QString color_;
    QString icon_;
    bool active_;
    QString walletType_;
    OwnerKind ownerKind_;
    std::optional<QString> parentId_;
};

using EntityEditorClosed = std::function<void(std::optional<EntityEditorResult> result)>;

// Shows the dialog over the page `context` lies in. Save with a name closes it
// with the result; Cancel, a click outside it and Escape close it with none.
// Outside an overlay host nothing opens and `onClosed` gets none at once.
ui::Route<EntityEditorResult> showEntityEditorDialog(QWidget* context, const EntityEditorOptions& options,
                                                     EntityEditorClosed onClosed);

}  // namespace fenmor
