#include "ui/widgets/entry_list_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/widgets/entry_list.h"
#include "ui/widgets/page_components.h"

namespace fenmor {

ui::Route<bool> showEntryListSheet(QWidget* context, const FinanceRepository& repository,
                                   const FinanceRepository::EntryListFilter& filter,
                                   const EntryListSheetOptions& options) {
    ui::OverlayHost* host = ui::OverlayHost::of(context);
    if (!host || !ui::StillShown(context)) return {};
    QVBoxLayout* column = sheetColumn(options.contentName);
    QWidget* sheet = column->parentWidget();
    column->addWidget(sheetTitle(options.title, sheet));
    auto* list = new EntryList(false, sheet);
    list->setContentsMargins(8, 0, 8, 8);
    list->view().setObjectName(QStringLiteral("sheet-list"));
    list->setEmptyText(AppLocalizations::active().homeNoTransactionsYet());
    list->model().setCurrency(options.currency);
    // The first page is read as the sheet opens, further pages as the user
    // scrolls. A list that cannot be read opens no sheet: it would show its
    // loading state for ever.
    list->setFilter(&repository, filter);
    if (list->model().failed()) {
        delete sheet;
        return {};
    }
    column->addWidget(list, 1);
    return host->navigator().showSheet<bool>(
        sheet, {.objectName = options.objectName, .heightFraction = options.heightFraction});
}

}  // namespace fenmor
