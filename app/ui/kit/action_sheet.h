#pragma once
// The row-action sheet: a bottom sheet of rows, each closing it with its short
// action code ("post", "skip", "pause", "resume", "history", "delete"); the
// page then runs the action of that code. Closing it otherwise yields none.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/kit/navigator.h"

namespace fenmor::ui {

struct SheetAction {
    QString code{};
    QString label{};
    QString iconName{};    // a Material icon at the start of the row; none when empty
    QString objectName{};  // "action-" + code when empty
};

struct ActionSheetOptions {
    QString title{};  // a heading above the rows; none when empty
    QList<SheetAction> actions{};
    QString objectName{};  // "action-sheet" when empty
};

// One row of the sheet: icon and label from the start edge (mirrored in
// right-to-left), clickable and reachable with Tab, Space and Enter.
class ActionRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActionRow(const SheetAction& action, QWidget* parent = nullptr);
    const QString& code() const { return code_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString code_;
    QString iconName_;
    bool hovered_ = false;
};

class ActionSheet : public QWidget {
    Q_OBJECT
public:
    explicit ActionSheet(const ActionSheetOptions& config, QWidget* parent = nullptr);
    QList<ActionRow*> rows() const { return rows_; }

signals:
    void chosen(const QString& code);

private:
    QList<ActionRow*> rows_;
};

Route<QString> showActionSheet(Navigator& navigator, const ActionSheetOptions& config,
                               std::function<void(std::optional<QString>)> onResult);

}  // namespace fenmor::ui
