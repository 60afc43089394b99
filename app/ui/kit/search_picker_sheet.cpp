/*
 * Puts a search field above a list and narrows the list by hiding rows, so values and order stay
 * as they were given. Typing runs the filter, while clicks, activation and the keys caught in the
 * search field all lead to one method that emits the value of a listed row. The function at the
 * end ties that signal to the route of the sheet, which carries the value to the caller.
 */
#include "ui/kit/search_picker_sheet.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/kit/icon_font.h"
#include "ui/kit/kit_style.h"

namespace fenmor::ui {

namespace {
// Each row carries its value apart from its label: the label is what is shown and searched, the
// value is what a choice reports.
constexpr int kValueRole = Qt::UserRole + 1;
}  // namespace

SearchPickerSheet::SearchPickerSheet(const SearchPickerOptions& config, QWidget* parent) : QWidget(parent) {
    detail::setKey(this, config.objectName, "search-picker");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(8);

    search_ = new QLineEdit(this);
    detail::setKey(search_, config.searchObjectName, "search-picker-field");
    search_->setPlaceholderText(config.label);
    search_->setAccessibleName(config.label);
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(48);
    if (!config.iconName.isEmpty()) search_->addAction(IconFont::icon(config.iconName), QLineEdit::LeadingPosition);
    column->addWidget(search_);

    list_ = new QListWidget(this);
    detail::setKey(list_, config.listObjectName, "search-picker-list");
    list_->setFrameShape(QFrame::NoFrame);
    // Every row gets the same height hint below, so the view may measure one row and use that for
    // all.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    detail::styleSelection(list_);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    for (const PickerItem& entry : config.items) {
        auto* item = new QListWidgetItem(entry.label, list_);
        item->setData(kValueRole, entry.value);
        item->setSizeHint(QSize(0, 48));
        // A selection of empty text differs from no selection: it marks the row whose value is
        // empty. If several rows share the selected value, all turn bold and the last becomes the
        // current one.
        if (config.selected && *config.selected == entry.value) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            list_->setCurrentItem(item);
        }
    }
    column->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, &SearchPickerSheet::applyFilter);
    connect(list_, &QListWidget::itemClicked, this, &SearchPickerSheet::choose);
    // Activation brings in Enter on a row; the click signal above makes a single click enough
    // where the style activates only on a double click.
    connect(list_, &QListWidget::itemActivated, this, &SearchPickerSheet::choose);
    // Lets this sheet see the field's keys before the field handles them.
    search_->installEventFilter(this);
    setFocusProxy(search_);
}

bool SearchPickerSheet::matches(const QString& label, const QString& query) {
    // Matches anywhere in the label, not just at its start: "AN" finds "Bank", since "bank"
    // contains "an".
    return query.isEmpty() || label.toLower().contains(query.toLower());
}

QStringList SearchPickerSheet::visibleValues() const {
    QStringList values;
    for (int row = 0; row < list_->count(); ++row) {
        const QListWidgetItem* item = list_->item(row);
        if (!item->isHidden()) values << item->data(kValueRole).toString();
    }
    return values;
}

void SearchPickerSheet::applyFilter(const QString& query) {
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setHidden(!matches(item->text(), query));
    }
}

// A row can stay current after the filter has hidden it, so a hidden row is refused here, as is a
// null item.
void SearchPickerSheet::choose(QListWidgetItem* item) {
    if (item && !item->isHidden()) emit chosen(item->data(kValueRole).toString());
}

bool SearchPickerSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched != search_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Collects the rows left by the filter afresh on each key press; the first of them and their
    // number decide what Down and Enter do.
    QList<QListWidgetItem*> listed;
    for (int row = 0; row < list_->count(); ++row) {
        if (!list_->item(row)->isHidden()) listed.append(list_->item(row));
    }
    // Down from the search field moves into the list, on the first listed row.
    if (key == Qt::Key_Down && !listed.isEmpty()) {
        // Goes to the first listed row even when another was current, since that one may be hidden
        // by now. Returning true keeps the key from the search field.
        list_->setCurrentItem(listed.constFirst());
        list_->setFocus(Qt::TabFocusReason);
        return true;
    }
    // Enter takes the only row left by the search; with more (or none) it
    // would be a guess, so it does nothing.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && listed.size() == 1) {
        choose(listed.constFirst());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

Route<QString> showSearchPicker(Navigator& navigator, const SearchPickerOptions& config,
                                std::function<void(std::optional<QString>)> onResult) {
    auto* sheet = new SearchPickerSheet(config);
    auto route =
        navigator.showSheet<QString>(sheet, SheetOptions{.heightFraction = config.heightFraction}, std::move(onResult));
    // The sheet is also the context of the connection, so the connection ends with it. The lambda
    // holds its own copy of the route, as the local one is gone by the time a row is chosen.
    QObject::connect(sheet, &SearchPickerSheet::chosen, sheet, [route](const QString& value) { route.finish(value); });
    return route;
}

}  // namespace fenmor::ui
