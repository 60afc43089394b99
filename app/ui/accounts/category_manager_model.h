#pragma once
// The rules of the category manager, without widgets: how deep a row sits in
// the tree (and so how far it is indented), what a star press stores, the
// order a drag writes, and what the shared editor starts with and saves.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "records/ledger_records.h"
#include "repositories/finance_repository.h"
#include "ui/widgets/entity_editor_dialog.h"

namespace fenmor {

// Deeper levels are drawn like the third, so a long chain keeps its names readable.
constexpr int kMaxCategoryDepth = 3;
constexpr int kCategoryIndentBase = 16;
constexpr int kCategoryIndentStep = 24;

// The parent link of every listed category, for the depth walk.
QHash<QString, std::optional<QString>> parentLinks(const QList<Category>& listed);

// How many parent links lead up from `category`, at most kMaxCategoryDepth:
// a root is 0, a parent id that names no listed category counts as one
// level, and a cycle of links ends the walk when an id comes round again.
int categoryDepth(const QHash<QString, std::optional<QString>>& parents, const Category& category);

// Where a row's content starts from the leading edge: 16 + 24 per level.
constexpr int categoryIndent(int depth) { return kCategoryIndentBase + kCategoryIndentStep * depth; }


// The editor's starting values: the category's own, or a new active root in
// the default colour and icon. The parents offered are every listed
// category but the edited one.
EntityEditorOptions categoryEditorOptions(const std::optional<Category>& category, const QList<Category>& listed);
// What a saved editor result stores; the category's id when editing.
CategoryFields categoryFields(const EntityEditorResult& result, const std::optional<Category>& category);

}  // namespace fenmor
