#pragma once
// The audit history: a read-only page listing the audit log newest first,
// one row per audited write (what happened to what, and when), and the
// detail dialog of one row. The list reads the log a page at a time as it
// scrolls, so opening it costs one page whatever the log's size; it is a
// snapshot of the log as it stood when opened (later rows come before its
// first page and are never read into it).
//
// Tests find the rows by their data: TitleRole and SubtitleRole hold the
// row's texts, RowRole the audit row itself.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVariantMap>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "repositories/finance_repository.h"
#include "ui/settings/audit_history_model.h"
#include "ui/widgets/paged_list_model.h"

namespace fenmor {

class AuditLogModel : public PagedListModel<FinanceRepository::AuditPage> {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubtitleRole,
        RowRole,  // the audit row's columns (QVariantMap)
    };
    static constexpr int kPageSize = 100;

    // Starts from `first`, the page already read; the rest is read from
    // `repository` as the view asks for it.
    AuditLogModel(const FinanceRepository* repository, FinanceRepository::AuditPage first, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QVariantMap& rowAt(int row) const { return rows_.at(std::size_t(row)).columns; }

private:
    struct Row {
        explicit Row(QVariantMap c) : columns(std::move(c)) {}
        QVariantMap columns;
        // Computed on the first paint of the row.
        mutable bool hasTexts = false;
        mutable QString title, subtitle;
    };
    bool canRead() const override { return repository_ != nullptr; }
    FinanceRepository::AuditPage readAfter(const FinanceRepository::AuditCursor& cursor) const override;
    int rowsIn(const FinanceRepository::AuditPage& page) const override { return int(page.rows.size()); }
    void append(const FinanceRepository::AuditPage& page) override;
    void ensureTexts(const Row& row) const;

    const FinanceRepository* repository_;
    std::vector<Row> rows_;
};

// Paints a row of AuditLogModel: the title over the time, on the reading side.
class AuditRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The page: the list alone (an empty log shows an empty page). A tap (click,
// Enter) opens the row's detail.
class AuditHistoryScreen : public QWidget {
    Q_OBJECT
public:
    AuditHistoryScreen(const FinanceRepository* repository, FinanceRepository::AuditPage first, AuditNames names,
                       QWidget* parent = nullptr);

    AuditLogModel& model() const { return *model_; }
    QListView& view() const { return *view_; }
    // Opens the detail dialog of the row.
    void openRow(int row);

private:
    AuditLogModel* model_;
    QListView* view_;
    AuditNames names_;
};

// The detail of one audit row: "Before" and "After" as readable fields with
// the postings' effect, then the raw JSON under a collapsed "Technical
// details".
class AuditDetailView : public QWidget {
    Q_OBJECT
public:
    AuditDetailView(const QVariantMap& row, const AuditNames& names, QWidget* parent = nullptr);
};

}  // namespace fenmor
