#pragma once
// The searchable list behind every picker tile: a bottom sheet (65% of the
// window high) with a search field that has the focus at once, and the items
// whose label contains the typed text, compared in lower case, in their given
// order (all of them while the field is empty). The row of the selected value
// is highlighted. A click on a row (or Enter on it, or Enter in the search
// field when one row is left) closes the sheet with that value; closing it
// otherwise yields none.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/kit/navigator.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace fenmor::ui {

struct PickerItem {
    QString value{};  // the empty text is a value too ("no owner", "no category")
    QString label{};
};

struct SearchPickerOptions {
    QString label{};  // the search field's label (the picker's own label)
    QList<PickerItem> items{};
    std::optional<QString> selected{};  // the highlighted value, if any
    QString iconName = QStringLiteral("search");
    double heightFraction = 0.65;
    QString objectName{};        // "search-picker" when empty
    QString searchObjectName{};  // "search-picker-field" when empty
    QString listObjectName{};    // "search-picker-list" when empty
};

class SearchPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit SearchPickerSheet(const SearchPickerOptions& config, QWidget* parent = nullptr);

    // Whether a label is listed for the typed text.
    static bool matches(const QString& label, const QString& query);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The values of the rows now listed, in order.
    QStringList visibleValues() const;

signals:
    void chosen(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter(const QString& query);
    void choose(QListWidgetItem* item);

    QLineEdit* search_;
    QListWidget* list_;
};

Route<QString> showSearchPicker(Navigator& navigator, const SearchPickerOptions& config,
                                std::function<void(std::optional<QString>)> onResult);

}  // namespace fenmor::ui
