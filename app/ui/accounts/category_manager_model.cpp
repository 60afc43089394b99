/*
 * Works out a category's depth from parent links and converts between stored categories and the
 * shared editor's values. parentLinks() is built once per list and then handed to categoryDepth()
 * for each row, which saves searching the list at every step up. categoryEditorOptions() and
 * categoryFields() are the two ends of one edit and must be given the same category.
 */
#include "ui/accounts/category_manager_model.h"

#include <QSet>
#include <algorithm>


namespace fenmor {

namespace {

constexpr const char* kNewCategoryColor = "0xFF597888";
constexpr const char* kNewCategoryIcon = "category";

}  // namespace

// Should an id occur twice, the later entry's parent replaces the earlier one.
QHash<QString, std::optional<QString>> parentLinks(const QList<Category>& listed) {
    QHash<QString, std::optional<QString>> links;
    links.reserve(listed.size());
    for (const Category& category : listed) links.insert(category.id, category.parentId);
    return links;
}

// If C's parent is B, B's is A and A is a root, the walk from C counts B, then A, and returns 2.
int categoryDepth(const QHash<QString, std::optional<QString>>& parents, const Category& category) {
    int depth = 0;
    QSet<QString> visited;
    std::optional<QString> current = category.parentId;
    while (current && !current->isEmpty()) {
        // With A under B and B under A, the walk from A counts B and A, meets B again and stops at
        // 2.
        if (visited.contains(*current)) break;
        visited.insert(*current);
        ++depth;
        // Nothing is gained past the clamp, and a long chain need not be walked.
        if (depth >= kMaxCategoryDepth) break;
        const auto found = parents.constFind(*current);
        // An unlisted parent has already been counted, so the walk ends one level below it. An
        // empty parent id ends it like a missing one.
        current = found == parents.constEnd() ? std::nullopt : *found;
    }
    return std::min(depth, kMaxCategoryDepth);
}

EntityEditorOptions categoryEditorOptions(const std::optional<Category>& category, const QList<Category>& listed) {
    EntityEditorOptions options;
    options.kind = EntityEditorKind::category;
    options.active = category ? category->active : true;
    options.color = category ? category->color : QString::fromLatin1(kNewCategoryColor);
    options.icon = category ? category->icon : QString::fromLatin1(kNewCategoryIcon);
    options.name = category ? category->name : QString();
    options.notes = category ? category->notes : QString();
    options.parentId = category ? category->parentId : std::nullopt;
    options.editing = category.has_value();
    for (const Category& other : listed) {
        // Left out by id, so that a category cannot be chosen as its own parent.
        if (!category || other.id != category->id) options.categories.append(other);
    }
    return options;
}

// `active` and the other values come from the editor; only the id is taken from the category, and
// without one the fields describe a new record.
CategoryFields categoryFields(const EntityEditorResult& result, const std::optional<Category>& category) {
    return {.name = result.name,
            .parentId = result.parentId,
            .color = result.color,
            .icon = result.icon,
            .notes = result.notes,
            .active = result.active,
            .id = category ? std::optional<QString>(category->id) : std::nullopt};
}

}  // namespace fenmor
