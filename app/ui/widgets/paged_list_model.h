#pragma once
// A list model read a page at a time as its view (or the page holding it)
// scrolls down.

#include <QAbstractListModel>
#include <optional>

namespace fenmor {

// `Page` is what the repository hands out: rows and the cursor `next` after
// them, none at the end. The next page is read when the view reaches the last
// row; a page that comes back empty ends the list, and one that cannot be read
// leaves the rows shown as they are, for the next scroll to try again.
template <class Page>
class PagedListModel : public QAbstractListModel {
public:
    using Cursor = typename decltype(Page::next)::value_type;
    using QAbstractListModel::QAbstractListModel;

    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && viewReadsOn_ && hasMore();
    }

    void fetchMore(const QModelIndex& parent) override {
        if (!canFetchMore(parent)) return;
        readMore();
    }

    // Off for a view laid out at the full height of its rows inside a page
    // that scrolls as one: such a view always shows its last row, so it would
    // read on page after page to the end. The page calls readMore() as its
    // own scroll nears the last row instead.
    void setViewReadsOn(bool on) { viewReadsOn_ = on; }
    // Whether a page is left to read.
    bool hasMore() const { return canRead() && next_.has_value(); }
    // Reads the next page, if any, and adds its rows.
    void readMore() {
        if (!hasMore()) return;
        Page page;
        try {
            page = readAfter(*next_);
        } catch (...) {
            return;
        }
        const int count = rowsIn(page);
        if (count == 0) {
            next_.reset();
            return;
        }
        const int first = this->rowCount();
        this->beginInsertRows({}, first, first + count - 1);
        append(page);
        this->endInsertRows();
    }

protected:
    // Whether there is anything to read the pages from.
    virtual bool canRead() const = 0;
    // The page after `cursor`; throws when it cannot be read.
    virtual Page readAfter(const Cursor& cursor) const = 0;
    virtual int rowsIn(const Page& page) const = 0;
    // Adds the page's rows after the others and keeps its cursor in next_.
    virtual void append(const Page& page) = 0;

    std::optional<Cursor> next_;

private:
    bool viewReadsOn_ = true;
};

}  // namespace fenmor
