#pragma once
// The bottom sheet of a list of entries: a title over the shared entry list,
// read a page at a time as the user scrolls, a tap on a row opening its
// details. It is a snapshot taken as it opens and does not follow later
// changes. The home page's card lists and the reports page's drill-downs are
// this one sheet.

#include <QString>

#include "repositories/finance_repository.h"
#include "ui/kit/navigator.h"

class QWidget;

namespace fenmor {

struct EntryListSheetOptions {
    QString title{};
    // The currency the amounts are written in.
    QString currency{};
    // The route's name ("history") and its content's ("history-sheet").
    QString objectName{};
    QString contentName{};
    // Of the window's height.
    double heightFraction = 0.7;
};

// Opens the entries of `filter` over the page `context` lies in. Nothing
// opens (the route is empty) when the page is no longer shown, has no overlay
// host, or the first page of the list cannot be read.
ui::Route<bool> showEntryListSheet(QWidget* context, const FinanceRepository& repository,
                                   const FinanceRepository::EntryListFilter& filter,
                                   const EntryListSheetOptions& options);

}  // namespace fenmor
